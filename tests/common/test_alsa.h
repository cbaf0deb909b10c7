// Included once by each test executable's entry point: the run takes the
// tests' own ALSA configuration (tests/common/alsa.conf, no audio device and
// no plugin), so the machine's sound cards and the distribution's ALSA
// plugins decide no test. With MELVORA_TEST_ALSA=system the run keeps the
// machine's configuration: ALSA's own, or one named in ALSA_CONFIG_PATH other
// than the tests' (which the test presets name).
#pragma once

#include <cstdlib>
#include <string_view>

namespace melvora::test {

inline void useTestsAlsaConfiguration()
{
    constexpr std::string_view Own = "/tests/common/alsa.conf";
    const char* choice = std::getenv("MELVORA_TEST_ALSA");
    if (choice && std::string_view(choice) == "system") {
        const char* named = std::getenv("ALSA_CONFIG_PATH");
        if (named && std::string_view(named).ends_with(Own)) ::unsetenv("ALSA_CONFIG_PATH");
        return;
    }
    ::setenv("ALSA_CONFIG_PATH", MELVORA_SOURCE_DIR "/tests/common/alsa.conf", 1);
}

} // namespace melvora::test

// Included once by each test executable's entry point. Under ThreadSanitizer
// the executable reads tests/tsan.supp and the options of the tsan test
// preset by itself, so a run outside that preset (the build's listing of its
// tests, a run by hand) passes over the same library reports as the preset's
// runs and no others. TSAN_OPTIONS, where set, is read after these and wins.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" MELVORA_SOURCE_DIR "/tests/tsan.supp:die_after_fork=0:history_size=7";
}
#endif

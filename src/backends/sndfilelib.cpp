/*
 * Fills one table of libsndfile's functions at run time and hands it to every caller. The first
 * lib() opens the library and binds each name; if either fails, a table of functions that do
 * nothing takes its place.
 */
#include "backends/sndfilelib.h"

#include "backends/lazylibrary.h"

#include <mutex>

namespace melvora::sndfile {

namespace {
constexpr const char* Consequence = "no sound file can be read or written";

// Without the library: nothing opens, so nothing else is ever called.
Library unavailable()
{
    // The pointers start null, so a function added to the header's list needs an entry here too.
    Library none;
    none.sf_open = [](const char*, int, SF_INFO*) -> SNDFILE* { return nullptr; };
    none.sf_open_fd = [](int, int, SF_INFO*, int) -> SNDFILE* { return nullptr; };
    none.sf_close = [](SNDFILE*) { return 0; };
    none.sf_readf_float = [](SNDFILE*, float*, sf_count_t) -> sf_count_t { return 0; };
    none.sf_readf_short = [](SNDFILE*, short*, sf_count_t) -> sf_count_t { return 0; };
    none.sf_writef_float = [](SNDFILE*, const float*, sf_count_t) -> sf_count_t { return 0; };
    // 0 would read as a successful seek to the first frame.
    none.sf_seek = [](SNDFILE*, sf_count_t, int) -> sf_count_t { return -1; };
    none.sf_command = [](SNDFILE*, int, void*, int) { return 0; };
    none.sf_strerror = [](SNDFILE*) { return "no sound file library"; };
    return none;
}

Library open()
{
    void* handle = openLibrary(MELVORA_SNDFILE_LIBRARY, Consequence);
    if (!handle) return unavailable();
    Library lib;
    // Shared by all the bindings, so one that fails gives up the whole table.
    bool complete = true;
#define MELVORA_SNDFILE_BIND(name) \
    MELVORA_BIND_FUNCTION(lib, handle, MELVORA_SNDFILE_LIBRARY, Consequence, complete, name)
    MELVORA_SNDFILE_FUNCTIONS(MELVORA_SNDFILE_BIND)
#undef MELVORA_SNDFILE_BIND
    return complete ? lib : unavailable();
}
} // namespace

const Library& lib()
{
    static std::once_flag once;
    static Library table;
    // Threads arriving during the first call wait here until the table is filled.
    std::call_once(once, [] { table = open(); });
    return table;
}

} // namespace melvora::sndfile

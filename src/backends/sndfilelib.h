// libsndfile, opened when a sound file is first read or written (see
// lazylibrary.h). The header gives the types and the functions' signatures;
// the functions are called through sndfile::lib(). Without the library every
// open fails (a file the program cannot read), as a damaged file's would.
#pragma once

#include <sndfile.h>

namespace melvora::sndfile {

#define MELVORA_SNDFILE_FUNCTIONS(X)                                                                               \
    X(sf_open) X(sf_open_fd) X(sf_close) X(sf_readf_float) X(sf_readf_short) X(sf_writef_float) X(sf_seek)       \
    X(sf_command) X(sf_strerror)

struct Library {
#define MELVORA_SNDFILE_POINTER(name) decltype(&::name) name = nullptr;
    MELVORA_SNDFILE_FUNCTIONS(MELVORA_SNDFILE_POINTER)
#undef MELVORA_SNDFILE_POINTER
};

// The library, opened on the first call (thread-safe).
const Library& lib();

} // namespace melvora::sndfile

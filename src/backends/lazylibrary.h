// Libraries opened on first use rather than linked. A library linked to the
// program is loaded, with everything it needs, before the first window can
// show; the sound libraries and what they bring (SDL, JACK, PulseAudio,
// libinstpatch, the codecs) cost the opener about a fifth of its start that
// way. Each is opened by the name of the ABI the program was built against,
// and its functions are reached through a table of pointers typed from the
// library's own header.
#pragma once

namespace melvora {

// Opens the shared library `soname` (its functions bound at once), or returns
// nullptr after a warning that says what stays unavailable (`consequence`).
void* openLibrary(const char* soname, const char* consequence);
// The function `name` of an opened library, or nullptr after a warning.
void* librarySymbol(void* handle, const char* soname, const char* name, const char* consequence);

} // namespace melvora

// Inside a function that fills `table` from `handle`: binds one function
// pointer member named as the library's function, clearing `complete` when
// the library lacks it.
#define MELVORA_BIND_FUNCTION(table, handle, soname, consequence, complete, name)                                \
    table.name = reinterpret_cast<decltype(table.name)>(librarySymbol(handle, soname, #name, consequence));      \
    if (!table.name) complete = false;

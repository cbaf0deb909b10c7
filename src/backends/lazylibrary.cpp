/*
 * Wraps dlopen and dlsym so that a failure logs what is lost and returns null for the caller to
 * handle.
 */
#include "backends/lazylibrary.h"

#include <QtGlobal>
#include <dlfcn.h>

namespace melvora {

void* openLibrary(const char* soname, const char* consequence)
{
    // RTLD_NOW makes unresolved functions fail here, not mid-use.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) qWarning("%s could not be opened (%s); %s", soname, dlerror(), consequence);
    return handle;
}

void* librarySymbol(void* handle, const char* soname, const char* name, const char* consequence)
{
    void* f = dlsym(handle, name);
    if (!f) qWarning("%s lacks %s; %s", soname, name, consequence);
    return f;
}

} // namespace melvora

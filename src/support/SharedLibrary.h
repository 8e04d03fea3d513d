#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace velmo::support {

// A library opened at its first use rather than when the program starts, which then loads fewer
// libraries before its window. Opened once and never closed; throws std::runtime_error naming the
// library or the function that is missing.
inline void* openSharedLibrary(const char* soname) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string(soname) + " could not be loaded: " + ::dlerror());
    return library;
}

template <class Function>
void resolveSharedFunction(void* library, const char* name, Function& function) {
    void* found = ::dlsym(library, name);
    if (!found) throw std::runtime_error(std::string("a loaded library lacks ") + name);
    function = reinterpret_cast<Function>(found);
}

}  // namespace velmo::support

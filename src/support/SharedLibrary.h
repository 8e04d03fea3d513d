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

// A table of such a library's functions, each member named as its function. List the functions once,
//     #define FOO_FUNCTIONS(F) F(foo_open) F(foo_close)
// declare the table with  struct Foo { FOO_FUNCTIONS(VELMO_SHARED_FUNCTION) };  and fill it where
// `library` is the opened library and `api` the table:  FOO_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
#define VELMO_SHARED_FUNCTION(name) decltype(&::name) name;
#define VELMO_RESOLVE_SHARED_FUNCTION(name) ::velmo::support::resolveSharedFunction(library, #name, api.name);

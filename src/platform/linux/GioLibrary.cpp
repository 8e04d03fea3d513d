#include "platform/linux/GioLibrary.h"

namespace velmo::platform::linux_impl {

// A failed load leaves the table unmade, so the next use tries again and throws again.
const GObjectFunctions& gobject() {
    static const GObjectFunctions loaded = [] {
        void* library = support::openSharedLibrary("libgobject-2.0.so.0");
        GObjectFunctions api{};
        VELMO_GOBJECT_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
        return api;
    }();
    return loaded;
}

const GioFunctions& gio() {
    static const GioFunctions loaded = [] {
        void* library = support::openSharedLibrary("libgio-2.0.so.0");
        GioFunctions api{};
        VELMO_GIO_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
        return api;
    }();
    return loaded;
}

}  // namespace velmo::platform::linux_impl

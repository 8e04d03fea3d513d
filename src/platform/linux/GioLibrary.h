#pragma once

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "support/SharedLibrary.h"

namespace velmo::platform::linux_impl {

// GObject and GIO are opened at their first use rather than at start: no window needs them. Only
// their headers are used at build time, so no call may go to them directly, nor through a header macro
// that expands to one (G_OBJECT(), G_TYPE_CHECK_*, g_clear_object, g_autoptr): call these tables.
#define VELMO_GOBJECT_FUNCTIONS(F) F(g_object_ref) F(g_object_unref)
#define VELMO_GIO_FUNCTIONS(F)                     \
    F(g_cancellable_new)                           \
    F(g_cancellable_cancel)                        \
    F(g_dbus_proxy_get_connection)                 \
    F(g_dbus_connection_set_exit_on_close)         \
    F(g_dbus_connection_is_closed)                 \
    F(g_settings_schema_source_new_from_directory) \
    F(g_settings_schema_source_lookup)             \
    F(g_settings_schema_source_unref)              \
    F(g_settings_schema_has_key)                   \
    F(g_settings_schema_unref)                     \
    F(g_keyfile_settings_backend_new)              \
    F(g_settings_new_full)                         \
    F(g_settings_get_boolean)                      \
    F(g_settings_is_writable)                      \
    F(g_settings_set_boolean)                      \
    F(g_settings_sync)

struct GObjectFunctions {
    VELMO_GOBJECT_FUNCTIONS(VELMO_SHARED_FUNCTION)
};
struct GioFunctions {
    VELMO_GIO_FUNCTIONS(VELMO_SHARED_FUNCTION)
};

// Each library is opened once and its functions looked up once, from any thread. Throws
// std::runtime_error naming the library (or the function) that is missing.
const GObjectFunctions& gobject();
const GioFunctions& gio();

}  // namespace velmo::platform::linux_impl

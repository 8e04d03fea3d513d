/*
 * Reads and writes the file choosers' hidden-files key through GSettings, with the library
 * functions reached through gio() and gobject(). Each call starts afresh: it checks the libraries,
 * chains the schema folders into a source, looks the schema up and opens a Settings for one
 * operation. Reading goes by the GTK 4 schema alone, while writing carries the value on to GTK 3.
 */
#include "platform/linux/GSettingsHiddenFiles.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/GioLibrary.h"

namespace velmo::platform::linux_impl {

namespace {

constexpr const char* gtk4Schema = "org.gtk.gtk4.Settings.FileChooser";
constexpr const char* gtk3Schema = "org.gtk.Settings.FileChooser";
constexpr const char* hiddenKey = "show-hidden";

struct SourceRelease {
    void operator()(GSettingsSchemaSource* source) const { gio().g_settings_schema_source_unref(source); }
};
struct SchemaRelease {
    void operator()(GSettingsSchema* schema) const { gio().g_settings_schema_unref(schema); }
};
using SourcePtr = std::unique_ptr<GSettingsSchemaSource, SourceRelease>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaRelease>;

// Empty parts are dropped: "/a::/b" gives "/a" and "/b".
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ':');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The schema folders as GLib reads them, the first taking precedence, read from the environment now
// rather than from GLib's cache of it.
SourcePtr schemaSource() {
    std::vector<std::string> folders;
    if (const char* dir = std::getenv("GSETTINGS_SCHEMA_DIR")) folders = split(dir);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome && *dataHome)
        folders.push_back(std::string(dataHome) + "/glib-2.0/schemas");
    else if (home && *home)
        folders.push_back(std::string(home) + "/.local/share/glib-2.0/schemas");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    for (const auto& dir : split(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share"))
        folders.push_back(dir + "/glib-2.0/schemas");

    GSettingsSchemaSource* source = nullptr;
    // Built from the last folder to the first, because each new source takes the previous one as
    // its parent and is searched before it. With folders A and B, B is opened first and A on top
    // of it, so A wins.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        GError* error = nullptr;
        GSettingsSchemaSource* next =
            gio().g_settings_schema_source_new_from_directory(it->c_str(), source, FALSE, &error);
        if (next) {
            // The new source holds its own reference to its parent, so ours can go.
            if (source) gio().g_settings_schema_source_unref(source);
            source = next;
        } else {
            // A folder without compiled schemas is passed over, and the chain built so far stays
            // in use.
            g_clear_error(&error);
        }
    }
    return SourcePtr(source);
}

// TRUE extends the search to the parent sources. The key is checked as well, since GLib aborts the
// process when a key is read that the schema lacks.
SchemaPtr lookup(GSettingsSchemaSource* source, const char* id) {
    if (!source) return nullptr;
    SchemaPtr schema(gio().g_settings_schema_source_lookup(source, id, TRUE));
    if (schema && !gio().g_settings_schema_has_key(schema.get(), hiddenKey)) return nullptr;
    return schema;
}

// The file choosers' settings on the chosen backend.
class Settings {
public:
    // Without a key file the backend stays null, which makes GLib take its default one. The
    // backend must be initialised before the settings that use it, so the order of the two fields
    // matters.
    Settings(GSettingsSchema* schema, const std::optional<std::filesystem::path>& keyFile)
        : backend_(keyFile ? gio().g_keyfile_settings_backend_new(keyFile->c_str(), "/", nullptr) : nullptr),
          settings_(gio().g_settings_new_full(schema, backend_, nullptr)) {}
    ~Settings() {
        // A write may return before it is stored; this waits until the default backend has
        // finished its pending ones.
        gio().g_settings_sync();
        gobject().g_object_unref(settings_);
        if (backend_) gobject().g_object_unref(backend_);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Gives the schema's default when the user has set no value.
    bool shown() const { return gio().g_settings_get_boolean(settings_, hiddenKey); }
    bool set(bool shown) {
        return gio().g_settings_is_writable(settings_, hiddenKey) &&
               gio().g_settings_set_boolean(settings_, hiddenKey, shown);
    }

private:
    GSettingsBackend* backend_;
    GSettings* settings_;
};

// Whether GObject and GIO could be opened; once they are, the calls above no longer throw.
bool librariesLoaded() {
    // Must succeed before a SourcePtr or SchemaPtr is made: their deleters call gio() too, and an
    // exception leaving a destructor would end the program.
    try {
        gobject();
        gio();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace

std::optional<bool> GSettingsHiddenFiles::shown() {
    if (!librariesLoaded()) return std::nullopt;
    const auto source = schemaSource();
    const auto schema = lookup(source.get(), gtk4Schema);
    if (!schema) return std::nullopt;
    // The temporary lives until the value is read and goes before the schema and source it was
    // opened from.
    return Settings(schema.get(), keyFile_).shown();
}

bool GSettingsHiddenFiles::setShown(bool shown) {
    if (!librariesLoaded()) return false;
    const auto source = schemaSource();
    const auto schema = lookup(source.get(), gtk4Schema);
    // The GTK 4 write alone decides the result; when it fails, GTK 3 is left untouched.
    if (!schema || !Settings(schema.get(), keyFile_).set(shown)) return false;
    // The GTK 3 choosers follow where their schema is installed; their failure changes nothing.
    if (const auto older = lookup(source.get(), gtk3Schema)) Settings(older.get(), keyFile_).set(shown);
    return true;
}

}  // namespace velmo::platform::linux_impl

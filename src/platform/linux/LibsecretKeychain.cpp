#include "platform/linux/LibsecretKeychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/linux/GioLibrary.h"

namespace velmo::platform::linux_impl {

// libsecret is opened at the first call, not at start: only its header is used at build time.
#define VELMO_SECRET_FUNCTIONS(F)       \
    F(secret_service_get_sync)          \
    F(secret_service_disconnect)        \
    F(secret_service_search_sync)       \
    F(secret_collection_for_alias_sync) \
    F(secret_collection_create)         \
    F(secret_collection_create_finish)  \
    F(secret_collection_get_locked)     \
    F(secret_item_create_sync)          \
    F(secret_item_delete_sync)          \
    F(secret_item_get_locked)           \
    F(secret_item_get_secret)           \
    F(secret_value_new)                 \
    F(secret_value_get)                 \
    F(secret_value_unref)

struct LibsecretKeychain::Functions {
    VELMO_SECRET_FUNCTIONS(VELMO_SHARED_FUNCTION)
};

namespace {

using Functions = LibsecretKeychain::Functions;

// Items match on these two attributes alone, so that secret-tool and other programs find them too.
const SecretSchema* schema() {
    static const SecretSchema instance = [] {
        SecretSchema made{};
        made.name = "com.quintel.Velmo.Keychain";
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &instance;
}

struct GObjectRelease {
    void operator()(gpointer object) const { gobject().g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectRelease>;

struct Attributes {
    Attributes(std::string_view service, std::string_view account) : service_(service), account_(account) {
        table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table, const_cast<char*>("account"), account_.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table = nullptr;

private:
    std::string service_, account_;
};

// A connection with an open session, so that secrets can travel; nothing when the keyring does not
// answer.
GPtr<SecretService> openService(const Functions& api) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        GError* error = nullptr;
        GPtr<SecretService> service(
            api.secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (error) g_error_free(error);
        if (!service) return nullptr;
        // A secret service is a D-Bus proxy (its first member); cast unchecked, as no type check of
        // GObject's may be linked in.
        GDBusConnection* connection = gio().g_dbus_proxy_get_connection(&service->parent);
        // A lost session bus makes the keyring unavailable; it does not end the program, as GLib's
        // shared connection would.
        gio().g_dbus_connection_set_exit_on_close(connection, FALSE);
        if (!gio().g_dbus_connection_is_closed(connection)) return service;
        // The shared proxy outlived its bus: drop it and connect afresh.
        service.reset();
        api.secret_service_disconnect();
    }
    return nullptr;
}

// The matching items, unlocked ones with their secrets loaded; nothing on a service error.
std::optional<GList*> search(const Functions& api, SecretService* service, std::string_view serviceName,
                             std::string_view account, SecretSearchFlags flags) {
    Attributes attributes(serviceName, account);
    GError* error = nullptr;
    GList* items =
        api.secret_service_search_sync(service, schema(), attributes.table, flags, nullptr, &error);
    if (error) {
        g_error_free(error);
        g_list_free_full(items, gobject().g_object_unref);
        return std::nullopt;
    }
    return items;
}

// The default keyring, made through the service's prompt; nothing when the user dismissed it, it was
// cancelled, or the service failed. Waits on a main context of this thread's own rather than inside
// libsecret's synchronous call, so that a cancel from another thread can reach the prompt: it is
// handed to this context, where libsecret then dismisses the prompt with the calls it made here.
GPtr<SecretCollection> createDefaultCollection(const Functions& api, SecretService* service,
                                               const support::CancellationFlag& cancellation) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = gio().g_cancellable_new();
    GAsyncResult* result = nullptr;
    api.secret_collection_create(
        service, "Default keyring", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, cancellable,
        [](GObject*, GAsyncResult* done, gpointer slot) {
            // The call's parentheses keep GLib's typed g_object_ref macro out.
            *static_cast<GAsyncResult**>(slot) = static_cast<GAsyncResult*>((gobject().g_object_ref)(done));
        },
        &result);
    cancellation.setHandler([context, cancellable] {
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer c) {
                gio().g_cancellable_cancel(static_cast<GCancellable*>(c));
                return G_SOURCE_REMOVE;
            },
            (gobject().g_object_ref)(cancellable), gobject().g_object_unref);
    });
    while (!result) g_main_context_iteration(context, TRUE);
    cancellation.clearHandler();
    GError* error = nullptr;
    GPtr<SecretCollection> collection(api.secret_collection_create_finish(result, &error));
    if (error) g_error_free(error);
    gobject().g_object_unref(result);
    // What the prompt left to do here (its dismissal's answer) ends with the context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    gobject().g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return collection;
}

}  // namespace

LibsecretKeychain::LibsecretKeychain(Logger logger, std::string library)
    : logger_(std::move(logger)), library_(std::move(library)) {}

LibsecretKeychain::~LibsecretKeychain() = default;

const LibsecretKeychain::Functions* LibsecretKeychain::functions() {
    std::call_once(loaded_, [this] {
        try {
            void* library = support::openSharedLibrary(library_.c_str());
            // What it needs of GObject and GIO, so that their calls below cannot fail any more.
            gobject();
            gio();
            Functions api{};
            VELMO_SECRET_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
            functions_ = std::make_unique<const Functions>(api);
        } catch (const std::runtime_error& error) {
            logger_.error(std::string("The keyring is unavailable: ") + error.what() + ".");
        }
    });
    return functions_.get();
}

KeychainLookup LibsecretKeychain::find(std::string_view serviceName, std::string_view account) {
    const Functions* api = functions();
    if (!api) return {KeychainLookup::Status::unavailable, {}};
    const auto service = openService(*api);
    if (!service) return {KeychainLookup::Status::unavailable, {}};
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked and no prompt appears.
    const auto items = search(*api, service.get(), serviceName, account,
                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS));
    if (!items) return {KeychainLookup::Status::unavailable, {}};
    KeychainLookup result{KeychainLookup::Status::noKey, {}};
    for (GList* node = *items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (api->secret_item_get_locked(item)) {
            result.status = KeychainLookup::Status::unavailable;
            continue;
        }
        SecretValue* value = api->secret_item_get_secret(item);
        if (!value) {
            result.status = KeychainLookup::Status::unavailable;
            continue;
        }
        gsize length = 0;
        const gchar* bytes = api->secret_value_get(value, &length);
        result = {KeychainLookup::Status::found,
                  SecretBytes(reinterpret_cast<const unsigned char*>(bytes), static_cast<std::size_t>(length))};
        api->secret_value_unref(value);
        break;
    }
    g_list_free_full(*items, gobject().g_object_unref);
    return result;
}

KeychainAddResult LibsecretKeychain::add(std::string_view serviceName, std::string_view account,
                                         const SecretBytes& secret, const KeychainPrompting& prompting) {
    const Functions* api = functions();
    if (!api) return KeychainAddResult::unavailable;
    const auto service = openService(*api);
    if (!service) return KeychainAddResult::unavailable;
    GError* error = nullptr;
    // Looked up without unlocking: storing into a locked collection would ask the user to unlock it.
    GPtr<SecretCollection> collection(api->secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) {
        g_error_free(error);
        return KeychainAddResult::unavailable;
    }
    if (!collection) {
        // No default keyring yet (the daemon's first run): made as secret-tool and libsecret's own store
        // make it, through the service's prompt, which asks the user for the new keyring's password.
        if (!prompting.mayCreateKeyring || prompting.cancellation.isCancelled())
            return KeychainAddResult::noKeyring;
        if (prompting.willPrompt) prompting.willPrompt();
        collection = createDefaultCollection(*api, service.get(), prompting.cancellation);
        if (!collection) return KeychainAddResult::noKeyring;  // dismissed
    }
    if (api->secret_collection_get_locked(collection.get())) return KeychainAddResult::unavailable;
    // An item that exists already is not replaced.
    const auto existing = search(*api, service.get(), serviceName, account, SECRET_SEARCH_ALL);
    if (!existing) return KeychainAddResult::unavailable;
    const bool exists = *existing != nullptr;
    g_list_free_full(*existing, gobject().g_object_unref);
    if (exists) return KeychainAddResult::unavailable;

    Attributes attributes(serviceName, account);
    SecretValue* value =
        api->secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                              static_cast<gssize>(secret.size()), "application/octet-stream");
    const std::string label = std::string(serviceName) + " (" + std::string(account) + ")";
    GPtr<SecretItem> item(api->secret_item_create_sync(collection.get(), schema(), attributes.table,
                                                       label.c_str(), value, SECRET_ITEM_CREATE_NONE, nullptr,
                                                       &error));
    api->secret_value_unref(value);
    if (error) {
        g_error_free(error);
        return KeychainAddResult::unavailable;
    }
    return item ? KeychainAddResult::added : KeychainAddResult::unavailable;
}

void LibsecretKeychain::remove(std::string_view serviceName, std::string_view account) {
    const Functions* api = functions();
    if (!api) return;
    const auto service = openService(*api);
    if (!service) return;
    const auto items = search(*api, service.get(), serviceName, account, SECRET_SEARCH_ALL);
    if (!items) return;
    for (GList* node = *items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (api->secret_item_get_locked(item)) continue;  // deleting it would need an unlock
        GError* error = nullptr;
        api->secret_item_delete_sync(item, nullptr, &error);
        if (error) g_error_free(error);
    }
    g_list_free_full(*items, gobject().g_object_unref);
}

}  // namespace velmo::platform::linux_impl

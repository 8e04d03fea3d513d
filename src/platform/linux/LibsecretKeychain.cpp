#include "platform/linux/LibsecretKeychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <string>

namespace velmo::platform::linux_impl {

namespace {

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
    void operator()(gpointer object) const { g_object_unref(object); }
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
GPtr<SecretService> openService() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        GError* error = nullptr;
        GPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (error) g_error_free(error);
        if (!service) return nullptr;
        GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get()));
        // A lost session bus makes the keyring unavailable; it does not end the program, as GLib's
        // shared connection would.
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        if (!g_dbus_connection_is_closed(connection)) return service;
        // The shared proxy outlived its bus: drop it and connect afresh.
        service.reset();
        secret_service_disconnect();
    }
    return nullptr;
}

// The matching items, unlocked ones with their secrets loaded; nothing on a service error.
std::optional<GList*> search(SecretService* service, std::string_view serviceName, std::string_view account,
                             SecretSearchFlags flags) {
    Attributes attributes(serviceName, account);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, schema(), attributes.table, flags, nullptr, &error);
    if (error) {
        g_error_free(error);
        g_list_free_full(items, g_object_unref);
        return std::nullopt;
    }
    return items;
}

// The default keyring, made through the service's prompt; nothing when the user dismissed it, it was
// cancelled, or the service failed. Waits on a main context of this thread's own rather than inside
// libsecret's synchronous call, so that a cancel from another thread can reach the prompt: it is
// handed to this context, where libsecret then dismisses the prompt with the calls it made here.
GPtr<SecretCollection> createDefaultCollection(SecretService* service,
                                               const support::CancellationFlag& cancellation) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    GAsyncResult* result = nullptr;
    secret_collection_create(
        service, "Default keyring", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, cancellable,
        [](GObject*, GAsyncResult* done, gpointer slot) {
            *static_cast<GAsyncResult**>(slot) = G_ASYNC_RESULT(g_object_ref(done));
        },
        &result);
    cancellation.setHandler([context, cancellable] {
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer c) {
                g_cancellable_cancel(G_CANCELLABLE(c));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(cancellable), g_object_unref);
    });
    while (!result) g_main_context_iteration(context, TRUE);
    cancellation.clearHandler();
    GError* error = nullptr;
    GPtr<SecretCollection> collection(secret_collection_create_finish(result, &error));
    if (error) g_error_free(error);
    g_object_unref(result);
    // What the prompt left to do here (its dismissal's answer) ends with the context.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return collection;
}

}  // namespace

KeychainLookup LibsecretKeychain::find(std::string_view serviceName, std::string_view account) {
    const auto service = openService();
    if (!service) return {KeychainLookup::Status::unavailable, {}};
    // No SECRET_SEARCH_UNLOCK: a locked item stays locked and no prompt appears.
    const auto items = search(service.get(), serviceName, account,
                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS));
    if (!items) return {KeychainLookup::Status::unavailable, {}};
    KeychainLookup result{KeychainLookup::Status::noKey, {}};
    for (GList* node = *items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            result.status = KeychainLookup::Status::unavailable;
            continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (!value) {
            result.status = KeychainLookup::Status::unavailable;
            continue;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        result = {KeychainLookup::Status::found,
                  SecretBytes(reinterpret_cast<const unsigned char*>(bytes), static_cast<std::size_t>(length))};
        secret_value_unref(value);
        break;
    }
    g_list_free_full(*items, g_object_unref);
    return result;
}

KeychainAddResult LibsecretKeychain::add(std::string_view serviceName, std::string_view account,
                                         const SecretBytes& secret, const KeychainPrompting& prompting) {
    const auto service = openService();
    if (!service) return KeychainAddResult::unavailable;
    GError* error = nullptr;
    // Looked up without unlocking: storing into a locked collection would ask the user to unlock it.
    GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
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
        collection = createDefaultCollection(service.get(), prompting.cancellation);
        if (!collection) return KeychainAddResult::noKeyring;  // dismissed
    }
    if (secret_collection_get_locked(collection.get())) return KeychainAddResult::unavailable;
    // An item that exists already is not replaced.
    const auto existing = search(service.get(), serviceName, account, SECRET_SEARCH_ALL);
    if (!existing) return KeychainAddResult::unavailable;
    const bool exists = *existing != nullptr;
    g_list_free_full(*existing, g_object_unref);
    if (exists) return KeychainAddResult::unavailable;

    Attributes attributes(serviceName, account);
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "application/octet-stream");
    const std::string label = std::string(serviceName) + " (" + std::string(account) + ")";
    GPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes.table, label.c_str(), value,
                                                  SECRET_ITEM_CREATE_NONE, nullptr, &error));
    secret_value_unref(value);
    if (error) {
        g_error_free(error);
        return KeychainAddResult::unavailable;
    }
    return item ? KeychainAddResult::added : KeychainAddResult::unavailable;
}

void LibsecretKeychain::remove(std::string_view serviceName, std::string_view account) {
    const auto service = openService();
    if (!service) return;
    const auto items = search(service.get(), serviceName, account, SECRET_SEARCH_ALL);
    if (!items) return;
    for (GList* node = *items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) continue;  // deleting it would need an unlock
        GError* error = nullptr;
        secret_item_delete_sync(item, nullptr, &error);
        if (error) g_error_free(error);
    }
    g_list_free_full(*items, g_object_unref);
}

}  // namespace velmo::platform::linux_impl

// zorvelin-keyring: asks the desktop keyring for the token's key and prints it, as Base64 on
// one line, for the program that started it (platform/keyring_linux.hpp says why it is a
// program of its own).
//
//   zorvelin-keyring find             the key the keyring holds
//   zorvelin-keyring find-or-create   the same; when it holds none, a new one stored there
//
// Exit status 0 with the key printed; 1 with nothing printed when there is no key to give
// (no keyring answers within the time limit, it is locked, or it holds none); 2 for a usage
// error. Never prompts: a locked keyring, or one that gives no answer, counts as none.
#include <libsecret/secret.h>
#include <sodium.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
using KeyText = std::array<char, sodium_base64_ENCODED_LEN(crypto_secretbox_KEYBYTES,
                                                           sodium_base64_VARIANT_ORIGINAL)>;

// Less than the program waits for the answer, so a slow keyring ends here, not by a kill.
constexpr auto kKeyringTimeout = std::chrono::seconds(5);

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.ardvik.zorvelin.TokenKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "application";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Cancels `cancellable` unless finished before `timeout`.
class Deadline {
  public:
    Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : thread_([this, cancellable, timeout] {
              std::unique_lock lock(mu_);
              if (!cv_.wait_for(lock, timeout, [this] { return done_; })) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}
    ~Deadline() {
        {
            std::lock_guard lock(mu_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mu_;  // guards done_; nothing else is locked under it
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Takes ownership of a GLib object or structure and frees it on scope exit.
template <class T>
struct Owned {
    T* p = nullptr;
    std::function<void(T*)> free;
    ~Owned() {
        if (p)
            free(p);
    }
};

std::optional<Key> keyFromSecret(SecretValue* value) {
    gsize length = 0;
    const gchar* text = secret_value_get(value, &length);
    Key key;
    size_t decoded = 0;
    if (sodium_base642bin(key.data(), key.size(), text, length, nullptr, &decoded, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decoded != key.size()) {
        return std::nullopt;
    }
    return key;
}

// The key held in the desktop keyring; when there is none and `create` is set, a new one
// stored there.
std::optional<Key> keyringKey(bool create) {
    Owned<GCancellable> cancellable{g_cancellable_new(),
                                    [](GCancellable* c) { g_object_unref(c); }};
    Deadline deadline(cancellable.p, kKeyringTimeout);

    Owned<SecretService> service{
        secret_service_get_sync(SECRET_SERVICE_NONE, cancellable.p, nullptr),
        [](SecretService* s) { g_object_unref(s); }};
    if (!service.p)
        return std::nullopt;

    Owned<GHashTable> attributes{
        secret_attributes_build(keySchema(), "application", "zorvelin", nullptr),
        [](GHashTable* h) { g_hash_table_unref(h); }};
    Owned<GList> items{
        secret_service_search_sync(service.p, keySchema(), attributes.p, SECRET_SEARCH_LOAD_SECRETS,
                                   cancellable.p, nullptr),
        [](GList* l) { g_list_free_full(l, g_object_unref); }};
    if (g_cancellable_is_cancelled(cancellable.p))
        return std::nullopt;
    for (GList* it = items.p; it != nullptr; it = it->next) {
        auto* item = static_cast<SecretItem*>(it->data);
        if (secret_item_get_locked(item))
            return std::nullopt;  // there is one, out of reach
        Owned<SecretValue> secret{secret_item_get_secret(item),
                                  [](SecretValue* v) { secret_value_unref(v); }};
        if (secret.p) {
            if (auto key = keyFromSecret(secret.p))
                return key;
        }
    }
    if (!create)
        return std::nullopt;

    // Store only into an existing, unlocked default collection: anything else would ask the
    // user for a password.
    Owned<SecretCollection> collection{
        secret_collection_for_alias_sync(service.p, "default", SECRET_COLLECTION_NONE,
                                         cancellable.p, nullptr),
        [](SecretCollection* c) { g_object_unref(c); }};
    if (!collection.p || secret_collection_get_locked(collection.p))
        return std::nullopt;

    Key key;
    crypto_secretbox_keygen(key.data());
    KeyText text{};
    sodium_bin2base64(text.data(), text.size(), key.data(), key.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    Owned<SecretValue> value{secret_value_new(text.data(), -1, "text/plain"),
                             [](SecretValue* v) { secret_value_unref(v); }};
    const bool stored =
        secret_service_store_sync(service.p, keySchema(), attributes.p, SECRET_COLLECTION_DEFAULT,
                                  "Zorvelin token key", value.p, cancellable.p, nullptr);
    sodium_memzero(text.data(), text.size());
    if (!stored)
        return std::nullopt;
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view ask = argc == 2 ? argv[1] : "";
    if (ask != "find" && ask != "find-or-create") {
        std::fputs("usage: zorvelin-keyring find | find-or-create\n", stderr);
        return 2;
    }
    if (sodium_init() < 0)
        return 1;
    auto key = keyringKey(ask == "find-or-create");
    if (!key)
        return 1;
    KeyText text{};
    sodium_bin2base64(text.data(), text.size(), key->data(), key->size(),
                      sodium_base64_VARIANT_ORIGINAL);
    sodium_memzero(key->data(), key->size());
    const bool told = std::printf("%s\n", text.data()) > 0 && std::fflush(stdout) == 0;
    sodium_memzero(text.data(), text.size());
    return told ? 0 : 1;
}

/*
 * Keeps the clipboard history as one encrypted file whose key lives in the keychain. Saving looks
 * up the key, checks whether the present file opens with it, makes a key if there is none, then
 * encodes, seals and writes the list; loading reads, opens, decodes and prunes. The file and the
 * keychain item belong together, since either one alone yields no history. Plaintext buffers are
 * wiped once they have been sealed or decoded.
 */
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"


#include <sys/stat.h>

#include <climits>
#include <ctime>
#include <memory>
#include <system_error>

#include "support/LibCrypto.h"
#include "support/SafeFile.h"
#include "utilities/clipboard_history/ClipboardHistoryPolicy.h"

namespace velmo {

namespace {

using platform::KeychainLookup;
using platform::SecretBytes;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// 100 entries of at most 256 KiB of text and 256 KiB of paths, each byte escaped as \uXXXX at worst.
constexpr std::size_t kMaximumFileBytes = 100 * 2 * 262144 * 6 + 1024 * 1024;

// Encrypts the payload into one string laid out as nonce, ciphertext, tag. GCM ciphertext is as
// long as its plaintext, so a 5-byte payload gives 12 + 5 + 16 = 33 bytes with the tag at offset
// 17. The INT_MAX check is needed because OpenSSL takes the length as an int.
std::optional<std::string> seal(std::string_view payload, const SecretBytes& key) {
    if (key.size() != SecureClipboardHistoryStore::kKeyBytes || payload.size() > INT_MAX) return std::nullopt;
    constexpr std::size_t nonceBytes = SecureClipboardHistoryStore::kNonceBytes;
    constexpr std::size_t tagBytes = SecureClipboardHistoryStore::kTagBytes;
    std::string sealed(nonceBytes + payload.size() + tagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce for each seal: GCM loses its protection if a nonce is used twice with
    // the same key. It is written straight into the front of the output, where open() finds it
    // again.
    if (support::libcrypto().RAND_bytes(out, nonceBytes) != 1) return std::nullopt;
    CipherContext context(support::libcrypto().EVP_CIPHER_CTX_new(), support::libcrypto().EVP_CIPHER_CTX_free);
    int length = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce given, because the length must be known when the nonce is read. The tag exists
    // only after the final step, so it is fetched last. Any step that does not return 1 ends the
    // chain.
    if (!context || support::libcrypto().EVP_EncryptInit_ex(context.get(), support::libcrypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        support::libcrypto().EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) != 1 ||
        support::libcrypto().EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), out) != 1 ||
        support::libcrypto().EVP_EncryptUpdate(context.get(), out + nonceBytes, &length,
                          reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size())) != 1 ||
        support::libcrypto().EVP_EncryptFinal_ex(context.get(), out + nonceBytes + length, &length) != 1 ||
        support::libcrypto().EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, out + nonceBytes + payload.size()) != 1)
        return std::nullopt;
    return sealed;
}

// Reverses seal(), and gives nothing for a wrong key, a changed byte or a truncated file. Input
// under 28 bytes (nonce plus tag) is refused first, which also keeps the subtraction for
// `cipherBytes` from wrapping around; exactly 28 bytes means an empty payload.
std::optional<std::string> open(std::string_view sealed, const SecretBytes& key) {
    constexpr std::size_t nonceBytes = SecureClipboardHistoryStore::kNonceBytes;
    constexpr std::size_t tagBytes = SecureClipboardHistoryStore::kTagBytes;
    if (key.size() != SecureClipboardHistoryStore::kKeyBytes || sealed.size() < nonceBytes + tagBytes ||
        sealed.size() > INT_MAX)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t cipherBytes = sealed.size() - nonceBytes - tagBytes;
    std::string payload(cipherBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(payload.data());
    CipherContext context(support::libcrypto().EVP_CIPHER_CTX_new(), support::libcrypto().EVP_CIPHER_CTX_free);
    int length = 0;
    unsigned char tag[tagBytes];
    // The tag is copied out because the OpenSSL control call takes a non-const pointer, while the
    // sealed input is read-only.
    std::copy(in + nonceBytes + cipherBytes, in + sealed.size(), tag);
    // DecryptUpdate writes plaintext before anything has been verified; only DecryptFinal compares
    // the tag, so the tag must be set before it. The payload may be used only when this whole
    // chain succeeds.
    if (!context || support::libcrypto().EVP_DecryptInit_ex(context.get(), support::libcrypto().EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        support::libcrypto().EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceBytes, nullptr) != 1 ||
        support::libcrypto().EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), in) != 1 ||
        support::libcrypto().EVP_DecryptUpdate(context.get(), out, &length, in + nonceBytes, static_cast<int>(cipherBytes)) != 1 ||
        support::libcrypto().EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, tag) != 1 ||
        support::libcrypto().EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1) {
        // Part of the plaintext may already be in the buffer when a later step fails, so it is
        // wiped before being given up.
        support::libcrypto().OPENSSL_cleanse(payload.data(), payload.size());
        return std::nullopt;
    }
    return payload;
}

}  // namespace

SecureClipboardHistoryStore::SecureClipboardHistoryStore(std::shared_ptr<platform::Keychain> keychain,
                                                         const platform::Locations& locations, Clock now,
                                                         platform::Logger logger, std::string service,
                                                         std::string account)
    : keychain_(std::move(keychain)),
      file_(locations.applicationSupport() / "Velmo" / "ClipboardHistory.bin"),
      now_(std::move(now)),
      logger_(std::move(logger)),
      service_(std::move(service)),
      account_(std::move(account)) {}

KeychainLookup SecureClipboardHistoryStore::encryptionKey() { return keychain_->find(service_, account_); }

// Makes a random key and stores it in the keychain before handing it out, so nothing gets sealed
// with a key that was not accepted there. `key` is assigned only on `added`; with any other result
// the caller's value is unchanged.
ClipboardHistoryKeyring SecureClipboardHistoryStore::makeKey(const platform::KeychainPrompting& prompting,
                                                             SecretBytes& key) {
    SecretBytes made(kKeyBytes);
    if (support::libcrypto().RAND_bytes(made.data(), static_cast<int>(made.size())) != 1)
        return ClipboardHistoryKeyring::unavailable;
    switch (keychain_->add(service_, account_, made, prompting)) {
        case platform::KeychainAddResult::added:
            key = std::move(made);
            return ClipboardHistoryKeyring::ready;
        case platform::KeychainAddResult::noKeyring:
            logger_.notice("The clipboard history is not stored: there is no keyring for its key");
            return ClipboardHistoryKeyring::noKeyring;
        case platform::KeychainAddResult::unavailable:
            // Leaves the switch for the shared error log below, which the other two results skip
            // by returning.
            break;
    }
    logger_.error("The clipboard history key could not be stored in the keyring");
    return ClipboardHistoryKeyring::unavailable;
}

ClipboardHistoryLoad SecureClipboardHistoryStore::load() {
    const auto sealed = support::readFile(file_, kMaximumFileBytes);
    // Without a readable file the keychain is not asked at all, so a first launch does not touch
    // the keyring.
    if (!sealed) return {};
    const KeychainLookup key = encryptionKey();
    // Kept apart from a missing key: the caller learns that a history exists and can load again
    // once the keyring answers.
    if (key.status == KeychainLookup::Status::unavailable) {
        logger_.notice("The clipboard history stays unread: the keyring is locked or unreachable");
        return {{}, true};
    }
    if (key.status != KeychainLookup::Status::found) return {};
    auto payload = open(*sealed, key.bytes);
    if (!payload) {
        logger_.notice("The clipboard history file could not be opened");
        return {};
    }
    // Only what is kept is built: a long history costs its check, not its copies.
    const auto now = now_();
    // The cutoff handed to the decoder is the current time minus the retention period, in seconds
    // since the reference date. The same `now` serves the pruning below, so both steps judge age
    // by one moment.
    auto entries = decodeClipboardHistory(*payload, ClipboardHistoryPolicy::kMaximumEntries,
                                          now.secondsSinceReferenceDate - ClipboardHistoryPolicy::kRetentionSeconds);
    // Wiped before the result is checked, so a payload that fails to decode is cleared too.
    support::libcrypto().OPENSSL_cleanse(payload->data(), payload->size());
    if (!entries) return {};
    return {ClipboardHistoryPolicy::pruned(std::move(*entries), now), false};
}

ClipboardHistoryKeyring SecureClipboardHistoryStore::save(const std::vector<ClipboardHistoryEntry>& entries,
                                                          const platform::KeychainPrompting& prompting) {
    // An empty list is not written as an empty file: the file and its key are both removed, and
    // the next save with entries makes a new key.
    if (entries.empty()) {
        deleteAll();
        return ClipboardHistoryKeyring::ready;
    }
    KeychainLookup key = encryptionKey();
    // Returns before the file is touched, so a locked keyring leaves the stored history as it was.
    if (key.status == KeychainLookup::Status::unavailable) return ClipboardHistoryKeyring::unavailable;
    // A stored history that this key does not open is kept: a keyring that hides a locked item answers
    // "no key" for a key that exists, and the new key made now must not cost that history.
    bool keepAside = false;
    struct stat st {};
    // lstat looks at the path itself without following a link, so even a dangling symbolic link
    // counts as something present to be kept aside.
    if (::lstat(file_.c_str(), &st) == 0) {
        const auto sealed = support::readFile(file_, kMaximumFileBytes);
        // Assumes the worst until proven otherwise: a file that cannot be read, is over the size
        // limit, has no key or fails its tag stays marked. Only a successful open() clears the
        // mark.
        keepAside = true;
        if (sealed && key.status == KeychainLookup::Status::found) {
            auto payload = open(*sealed, key.bytes);
            if (payload) {
                support::libcrypto().OPENSSL_cleanse(payload->data(), payload->size());
                keepAside = false;
            }
        }
    }
    // A key is made only for `noKey`, and before anything on disk changes. If that fails, the save
    // ends here with the old file still in its place.
    if (key.status == KeychainLookup::Status::noKey) {
        const auto made = makeKey(prompting, key.bytes);
        if (made != ClipboardHistoryKeyring::ready) return made;
    }

    std::string payload = encodeClipboardHistory(entries);
    const std::optional<std::string> sealed = seal(payload, key.bytes);
    support::libcrypto().OPENSSL_cleanse(payload.data(), payload.size());
    if (!sealed) return ClipboardHistoryKeyring::ready;
    if (support::ensureOwnerOnlyDirectory(file_.parent_path())) return ClipboardHistoryKeyring::ready;
    if (keepAside) {
        // Moving the old file must come before the write below, which would replace it. The new
        // name looks like "ClipboardHistory.bin.unreadable-20250102T030405Z", in the same folder.
        // If the move fails, the new list is not written, so the old file survives.
        const auto aside = support::moveAside(file_, file_.filename().string() + ".unreadable-" + stamp());
        if (!aside) {
            logger_.error("The clipboard history that cannot be opened could not be moved aside; it is kept");
            return ClipboardHistoryKeyring::ready;
        }
        logger_.notice("A clipboard history that cannot be opened was kept as " + aside->filename().string());
    }
    // Mode 0600 lets only the owner read and write the file. The write is atomic, so an
    // interrupted save does not leave a half-written history.
    if (const auto error = support::writeFileAtomically(file_, *sealed, 0600))
        logger_.error("The clipboard history could not be written: " + error.message());
    return ClipboardHistoryKeyring::ready;
}

// Formats the injected clock rather than the system time, so a fixed clock gives a fixed name. 2
// January 2025, 03:04:05 UTC becomes "20250102T030405Z": 16 characters, well within the buffer,
// and free of colons and spaces.
std::string SecureClipboardHistoryStore::stamp() const {
    const std::time_t time = std::chrono::system_clock::to_time_t(now_().timePoint());
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

void SecureClipboardHistoryStore::deleteAll() {
    std::error_code ignored;
    // The error_code overload does not throw for a file system error, and a file that is already
    // gone is no error, so the key is removed in either case.
    std::filesystem::remove(file_, ignored);
    keychain_->remove(service_, account_);
}

}  // namespace velmo

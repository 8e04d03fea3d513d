#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Keychain.h"
#include "platform/Locations.h"
#include "platform/Log.h"
#include "utilities/clipboard_history/ClipboardHistoryStoring.h"

namespace velmo {

// The clipboard history on disk, sealed with AES-256-GCM: one file, nonce (12 bytes) + ciphertext +
// tag (16 bytes), no header. The 32-byte key is made on the first save and kept in the keychain only.
// Every call works on the file and the keychain afresh; nothing is kept in memory.
//
// A keychain that cannot be read at the moment is not taken for a missing key: no key is made, no
// file is written, and load() says the key was unavailable. A stored file that the key at hand does not
// open (another key, a damaged file) is never overwritten: the next save moves it aside first, as
// "ClipboardHistory.bin.unreadable-<UTC time>". Every call waits for the keyring: never on the main
// thread.
class SecureClipboardHistoryStore : public ClipboardHistoryStoring {
public:
    static constexpr char kService[] = "com.quintel.Velmo.clipboard-history";
    static constexpr char kAccount[] = "local-encryption-key";
    static constexpr std::size_t kKeyBytes = 32;
    static constexpr std::size_t kNonceBytes = 12;
    static constexpr std::size_t kTagBytes = 16;

    using Clock = std::function<support::ReferenceDate()>;

    SecureClipboardHistoryStore(std::shared_ptr<platform::Keychain> keychain, const platform::Locations& locations,
                                Clock now, platform::Logger logger = {}, std::string service = kService,
                                std::string account = kAccount);

    ClipboardHistoryLoad load() override;
    ClipboardHistoryKeyring save(const std::vector<ClipboardHistoryEntry>& entries,
                                 const platform::KeychainPrompting& prompting = {}) override;
    void deleteAll() override;
    bool mayBlock() const override { return true; }

    // Application Support/Velmo/ClipboardHistory.bin
    const std::filesystem::path& storageURL() const { return file_; }

private:
    platform::KeychainLookup encryptionKey();
    // A new key, stored in the keychain; none unless `ready`.
    ClipboardHistoryKeyring makeKey(const platform::KeychainPrompting& prompting, platform::SecretBytes& key);
    // The store's clock as a UTC time for file names.
    std::string stamp() const;

    std::shared_ptr<platform::Keychain> keychain_;
    std::filesystem::path file_;
    Clock now_;
    platform::Logger logger_;
    std::string service_;
    std::string account_;
};

}  // namespace velmo

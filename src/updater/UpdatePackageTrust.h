#pragma once

#include <string>

namespace velmo {

// What a downloaded package must match to be installed. The program uses official(), fixed in the
// build; nothing at run time changes it. Tests pass their own.
struct UpdatePackageTrust {
    // The release key: the DER form of an Ed25519 public key. Empty: no key, every package is refused.
    std::string publicKey;
    // SHA-256 of the two install scripts, 64 lower-case hexadecimal characters each.
    std::string preinstallDigest;
    std::string postinstallDigest;
    // The text the release's requirement file must hold (trimmed), 117 characters.
    std::string designatedRequirement;

    static UpdatePackageTrust official();
    // The DER key from its base64 text (the middle line of a PEM public key); empty when the text is
    // not base64.
    static std::string publicKeyFromBase64(const std::string& text);
};

}  // namespace velmo

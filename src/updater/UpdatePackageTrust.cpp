/*
 * Builds the values a package is checked against from the build's constants, decoding the base64
 * key to raw DER; key text that fails to decode leaves the key empty, so the verifier refuses
 * every package.
 */
#include "updater/UpdatePackageTrust.h"


#include <climits>
#include <vector>

#include "support/LibCrypto.h"
#include "updater/UpdatePackageTrustValues.h"

namespace velmo {

UpdatePackageTrust UpdatePackageTrust::official() {
    return UpdatePackageTrust{
        .publicKey = publicKeyFromBase64(kVelmoUpdatePublicKey),
        .preinstallDigest = kVelmoUpdatePreinstallDigest,
        .postinstallDigest = kVelmoUpdatePostinstallDigest,
        .designatedRequirement = kVelmoUpdateRequirement,
    };
}

std::string UpdatePackageTrust::publicKeyFromBase64(const std::string& text) {
    // Base64 comes in groups of four characters, and the size cap keeps the cast to int below in
    // range.
    if (text.empty() || text.size() % 4 != 0 || text.size() > INT_MAX / 2) return {};
    std::vector<unsigned char> decoded(text.size() / 4 * 3);
    const int length = support::libcrypto().EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return {};
    // EVP_DecodeBlock counts the bytes that the padding stands for.
    std::size_t padding = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) ++padding;
    // A 44-byte Ed25519 key is 60 characters ending in one '=': 45 counted bytes less 1.
    return std::string(reinterpret_cast<const char*>(decoded.data()),
                       static_cast<std::size_t>(length) - padding);
}

}  // namespace velmo

/*
 * Computes SHA-256 digests as lower-case hex text through libcrypto and makes random UUID text.
 * The constructor readies a context, update adds bytes in order, and hexDigest finishes it, after
 * which the object takes no more input. The static helpers run that sequence for a string or an
 * open file.
 */
#include "updater/Sha256Hasher.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "support/LibCrypto.h"

namespace velmo {

struct Sha256Hasher::Context {
    EVP_MD_CTX* md = nullptr;
    // Freeing null does nothing, so this also holds when the allocation failed.
    ~Context() { support::libcrypto().EVP_MD_CTX_free(md); }
};

Sha256Hasher::Sha256Hasher() : context_(std::make_unique<Context>()) {
    context_->md = support::libcrypto().EVP_MD_CTX_new();
    if (!context_->md) throw std::bad_alloc();
    if (support::libcrypto().EVP_DigestInit_ex(context_->md, support::libcrypto().EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::string_view bytes) {
    if (support::libcrypto().EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256Hasher::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (support::libcrypto().EVP_DigestFinal_ex(context_->md, digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0xf]);
    }
    return text;
}

std::string Sha256Hasher::hex(std::string_view bytes) {
    Sha256Hasher hasher;
    hasher.update(bytes);
    return hasher.hexDigest();
}

// Reads from the descriptor's current offset to the end and leaves it open. A failed read gives
// nullopt, while a libcrypto failure throws.
std::optional<std::string> Sha256Hasher::hexOfFile(int fd) {
    Sha256Hasher hasher;
    // On the stack: the digest of a small file (a bundle holds many) costs no more than its bytes.
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        hasher.update(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return hasher.hexDigest();
}

std::string randomUuidText() {
    std::array<unsigned char, 16> bytes{};
    if (support::libcrypto().RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a UUID");
    // Keeps the low four bits: 0x3C becomes 0x4C, so the third group starts with 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    // Keeps the low six bits: 0xFF becomes 0xBF, so the fourth group starts with 8, 9, A or B.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // 32 digits, 4 hyphens and the final null.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace velmo

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// SHA-256 of bytes given in pieces, as 64 lower-case hexadecimal characters.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(std::string_view bytes);
    // The digest of everything given; the hasher is spent afterwards.
    std::string hexDigest();

    static std::string hex(std::string_view bytes);
    // The digest of what the descriptor reads from its position to the end, read in pieces;
    // nothing on a read error.
    static std::optional<std::string> hexOfFile(int fd);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// A fresh random UUID in its standard upper-case text form.
std::string randomUuidText();

}  // namespace velmo

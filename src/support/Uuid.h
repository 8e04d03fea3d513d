#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::support {

// A random (version 4) UUID. The project's one generator of identifiers: its bytes come from the
// kernel's random source.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    static Uuid random();
    // The standard text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in either case; anything else
    // gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    // The standard text form, upper-case.
    std::string text() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const Uuid&) const = default;

private:
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}
    Bytes bytes_{};
};

}  // namespace velmo::support

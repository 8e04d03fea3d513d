#pragma once

#include <string>
#include <string_view>

namespace velmo {

// Reads version texts and orders them.
struct UpdateVersionPolicy {
    // Surrounding white space removed, then one leading "v" or "V".
    static std::string normalized(std::string_view text);
};

}  // namespace velmo

#include "updater/UpdateVersionPolicy.h"

#include <cctype>

namespace velmo {

std::string UpdateVersionPolicy::normalized(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    return std::string(text);
}

}  // namespace velmo

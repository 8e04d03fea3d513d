#include "updater/ContainedLinks.h"

#include <algorithm>

namespace velmo {

namespace {
// As many links as the kernel follows in one path.
constexpr int kMaximumHops = 40;
}  // namespace

std::vector<std::string_view> ContainedLinks::components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto part = path.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

bool ContainedLinks::staysInside(const std::string& name) const {
    const auto found = links_.find(name);
    if (found == links_.end()) return false;
    std::vector<std::string> at;
    for (const auto part : components(name)) at.emplace_back(part);
    if (at.empty()) return false;
    at.pop_back();
    int hops = 0;
    return resolve(found->second, at, hops);
}

bool ContainedLinks::allStayInside() const {
    return std::all_of(links_.begin(), links_.end(),
                       [this](const auto& link) { return staysInside(link.first); });
}

// `at` is where the walk has really led (no link in it): ".." goes one up from there, and a
// component that is a link is replaced by where its own target leads from the link's folder.
bool ContainedLinks::resolve(std::string_view target, std::vector<std::string>& at, int& hops) const {
    if (target.empty() || target.front() == '/' || target.size() > kMaximumTargetBytes) return false;
    for (const auto part : components(target)) {
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.emplace_back(part);
        std::string path;
        for (const auto& piece : at) path += (path.empty() ? "" : "/") + piece;
        const auto link = links_.find(path);
        if (link == links_.end()) continue;
        if (++hops > kMaximumHops) return false;
        at.pop_back();
        if (!resolve(link->second, at, hops)) return false;
    }
    return true;
}

}  // namespace velmo

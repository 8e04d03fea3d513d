#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// The symbolic links of one folder tree, by their names relative to its top, judged by where they
// really lead: each link is followed as the kernel would follow it, through the other links of the
// tree ("x/y -> .." makes "z -> x/y/.." leave the tree).
class ContainedLinks {
public:
    static constexpr std::size_t kMaximumTargetBytes = 1024;

    void add(const std::string& name, const std::string& target) { links_[name] = target; }
    // Whether the link, followed through the links known now, stays inside the tree. Absolute and
    // over-long targets, loops and any step above the top are refused.
    bool staysInside(const std::string& name) const;
    bool allStayInside() const;

    // The path's non-empty components other than ".".
    static std::vector<std::string_view> components(std::string_view path);

private:
    bool resolve(std::string_view target, std::vector<std::string>& at, int& hops) const;

    std::map<std::string, std::string> links_;
};

}  // namespace velmo

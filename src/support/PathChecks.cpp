/*
 * Path checks that work on normalized text, and on the file system where links or file types
 * matter.
 */
#include "support/PathChecks.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmo::support {

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    // Normalizing keeps a trailing slash: "/a/b/../c/" becomes "/a/c/", then "/a/c". The root
    // keeps its only one.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::vector<std::string> pathComponents(const std::filesystem::path& path) {
    std::vector<std::string> out;
    for (const auto& part : standardizedPath(path)) out.push_back(part.string());
    return out;
}

bool isStrictlyBelow(const std::filesystem::path& candidate, const std::filesystem::path& base) {
    const std::string c = standardizedPath(candidate).string();
    std::string b = standardizedPath(base).string();
    if (c == b) return false;
    // The added slash keeps "/a/bc" from counting as below "/a/b"; the root already ends in one.
    if (b != "/") b += '/';
    return c.compare(0, b.size(), b) == 0;
}

bool hasNoSymbolicLink(const std::filesystem::path& base, const std::filesystem::path& target) {
    const auto b = pathComponents(base);
    const auto t = pathComponents(target);
    if (t.size() < b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (t[i] != b[i]) return false;

    std::filesystem::path current = standardizedPath(base);
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Checks each component below base in turn, target included. A missing one also gives false,
    // and the folders above base are not examined.
    for (std::size_t i = b.size(); i < t.size(); ++i) {
        current /= t[i];
        if (::lstat(current.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    }
    return true;
}

bool isExecutableFile(const std::filesystem::path& path) {
    // stat() follows links, so a link to an executable regular file counts.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace velmo::support

#include "optimizer/MountTable.h"

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "support/PathChecks.h"

namespace velmo::optimizer {

namespace {

namespace fs = std::filesystem;

// Both tables write blanks, tabs, newlines and backslashes as three octal digits ("\040").
std::string unescapedMountPath(std::string_view text) {
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            out +=
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The field (counted from 1) of a line of blank-separated fields; empty when the line is shorter.
std::string field(const std::string& line, int wanted) {
    std::istringstream fields(line);
    std::string text;
    for (int read = 0; read < wanted; ++read)
        if (!(fields >> text)) return {};
    return text;
}

}  // namespace

std::optional<std::vector<fs::path>> MountTable::mounted(const fs::path& mountInfo) {
    std::ifstream table(mountInfo);
    if (!table) return std::nullopt;
    std::vector<fs::path> points;
    std::string line;
    // ID, parent ID, major:minor, root, mount point, ...
    while (std::getline(table, line))
        if (const auto point = field(line, 5); !point.empty())
            points.push_back(support::standardizedPath(unescapedMountPath(point)));
    if (!table.eof()) return std::nullopt;
    return points;
}

std::vector<fs::path> MountTable::declared(const fs::path& fileSystemTable) {
    std::ifstream table(fileSystemTable);
    std::vector<fs::path> points;
    std::string line;
    // device, mount point, type, options, ...
    while (std::getline(table, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const auto point = unescapedMountPath(field(line, 2));
        if (point.starts_with('/')) points.push_back(support::standardizedPath(point));
    }
    return points;
}

}  // namespace velmo::optimizer

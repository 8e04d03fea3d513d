#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::support {

// A systemd unit file: "[Section]" headers, key=value lines, comments starting with "#" or ";", and
// lines ending in a backslash continued on the next line. Nothing is read from a file that is no
// UTF-8, has a setting before the first section, or a line that is none of these.
class UnitFile {
public:
    struct Setting {
        std::string section;
        std::string key;
        std::string value;
    };

    static std::optional<UnitFile> parse(std::string_view text);

    // Every value of the key in the section, in file order (a key may be given more than once).
    std::vector<std::string> values(const std::string& section, const std::string& key) const;
    const std::vector<Setting>& settings() const { return settings_; }

private:
    std::vector<Setting> settings_;
};

}  // namespace velmo::support

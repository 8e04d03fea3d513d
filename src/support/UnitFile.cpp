/*
 * Turns sectioned "key=value" text into a flat list of settings in file order, which values then
 * searches. parse goes line by line, gathering a setting in `pending` while backslashes continue
 * it, and splits it into key and value once complete. One malformed line makes the whole text
 * fail.
 */
#include "support/UnitFile.h"

#include "support/Utf8Validation.h"

namespace velmo::support {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

}  // namespace

std::optional<UnitFile> UnitFile::parse(std::string_view text) {
    if (!isValidUtf8(text)) return std::nullopt;
    UnitFile unit;
    std::optional<std::string> section;
    std::string pending;  // a setting continued over several lines
    bool continuing = false;
    std::size_t position = 0;
    while (position < text.size() || continuing) {
        std::string_view line;
        if (position < text.size()) {
            auto end = text.find('\n', position);
            if (end == std::string_view::npos) end = text.size();
            line = text.substr(position, end - position);
            position = end + 1;
        }
        const bool atEnd = position >= text.size();
        std::string_view content = trimmed(line);

        if (continuing) {
            // Comment lines inside a continued setting are left out of it.
            if (!content.empty() && (content.front() == '#' || content.front() == ';')) {
                // A comment on the last line still has to end the setting, so it counts as an
                // empty line and the setting is stored below.
                if (!atEnd) continue;
                content = {};
            }
            const bool more = !content.empty() && content.back() == '\\' && !atEnd;
            if (!content.empty() && content.back() == '\\') content.remove_suffix(1);
            // "Key=a\" followed by "b" becomes "Key=a b": the backslash goes and a space joins the
            // parts.
            pending += ' ';
            pending += content;
            if (more) continue;
            continuing = false;
        } else {
            if (content.empty() || content.front() == '#' || content.front() == ';') continue;
            if (content.front() == '[') {
                // Fewer than three characters leaves no room for a name, so "[]" is refused.
                if (content.back() != ']' || content.size() < 3) return std::nullopt;
                section = std::string(content.substr(1, content.size() - 2));
                continue;
            }
            // Refuses a setting ahead of the first section header as well as a line without an
            // equals sign.
            if (!section || content.find('=') == std::string_view::npos) return std::nullopt;
            pending = std::string(content);
            if (pending.back() == '\\') {
                pending.pop_back();
                if (!atEnd) {
                    continuing = true;
                    continue;
                }
            }
        }

        // Only the first equals sign splits, so "Key=a=b" has the value "a=b".
        const auto equals = pending.find('=');
        const std::string key(trimmed(std::string_view(pending).substr(0, equals)));
        if (key.empty() || key.find_first_of(" \t") != std::string::npos) return std::nullopt;
        unit.settings_.push_back(
            {*section, key, std::string(trimmed(std::string_view(pending).substr(equals + 1)))});
        pending.clear();
    }
    return unit;
}

// A repeated key gives one value for each time it was set, also across sections of the same name;
// "Key=" gives an empty string, an absent key an empty list.
std::vector<std::string> UnitFile::values(const std::string& section, const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& setting : settings_)
        if (setting.section == section && setting.key == key) out.push_back(setting.value);
    return out;
}

}  // namespace velmo::support

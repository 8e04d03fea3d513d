/*
 * Edits one key of Dolphin's configuration as text, so that a change touches only the bytes it
 * must. The getter and the setter both begin by asking dolphinrc whether the common view
 * properties are in use, and give up if not. They then look up the key in the common file with
 * findKey, whose byte offsets let the setter overwrite a value, insert a line under an existing
 * group or append the group. Nothing is cached: each call reads the files again.
 */
#include "platform/linux/DolphinHiddenFiles.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "support/SafeFile.h"

namespace velmo::platform::linux_impl {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestFile = 1024 * 1024;

// The result is a view into the caller's text, not a copy; findKey subtracts pointers and depends
// on that. The casts are needed because std::isspace is undefined for negative values, which bytes
// above 0x7f can be.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Where a key of a KDE configuration file is: the end of its group's first header line, and the bytes
// of the key's value, white space around it left out.
struct KeyPlace {
    std::optional<std::size_t> groupBody;
    std::optional<std::pair<std::size_t, std::size_t>> value;
};

// The first match wins for both the group header and the value. In
// "[Settings]\nHiddenFilesShown=true\n" groupBody is 11, just past the header's line end, and
// value is {28, 32}.
KeyPlace findKey(std::string_view text, std::string_view group, std::string_view key) {
    KeyPlace place;
    std::string_view current;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t lineEnd = std::min(text.find('\n', pos), text.size());
        const std::size_t next = lineEnd == text.size() ? lineEnd : lineEnd + 1;
        const std::string_view line = trimmed(text.substr(pos, lineEnd - pos));
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            if (current == group && !place.groupBody) place.groupBody = next;
        } else if (current == group && !place.value) {
            const std::size_t equals = line.find('=');
            if (equals != std::string_view::npos && trimmed(line.substr(0, equals)) == key) {
                const std::string_view value = trimmed(line.substr(equals + 1));
                // An empty value gets an empty span at the end of the trimmed line, right after
                // the "=", so a replacement there acts as an insertion.
                const std::size_t begin =
                    value.empty() ? static_cast<std::size_t>(line.data() - text.data()) + line.size()
                                  : static_cast<std::size_t>(value.data() - text.data());
                place.value = {begin, begin + value.size()};
            }
        }
        pos = next;
    }
    return place;
}

// KDE's reading of a boolean.
bool isTrue(std::string_view value) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower == "true" || lower == "on" || lower == "yes" || lower == "1";
}

std::optional<std::string> valueOf(const std::string& text, std::string_view group, std::string_view key) {
    const auto place = findKey(text, group, key);
    if (!place.value) return std::nullopt;
    return text.substr(place.value->first, place.value->second - place.value->first);
}

}  // namespace

fs::path DolphinHiddenFiles::viewPropertiesPath() const {
    return dataHome_ / "dolphin" / "view_properties" / "global" / ".directory";
}

bool DolphinHiddenFiles::usesCommonViewProperties() const {
    const auto settings = support::readFile(configHome_ / "dolphinrc", kLargestFile);
    const auto value = settings ? valueOf(*settings, "General", "GlobalViewProps") : std::nullopt;
    return value && isTrue(*value);
}

std::optional<bool> DolphinHiddenFiles::shown() {
    if (!usesCommonViewProperties()) return std::nullopt;
    std::error_code error;
    // The status is that of the entry itself: a link whose target is gone still exists here and
    // goes on to the read below.
    if (!fs::exists(fs::symlink_status(viewPropertiesPath(), error))) return false;  // Dolphin's default
    const auto properties = support::readFile(viewPropertiesPath(), kLargestFile);
    if (!properties) return std::nullopt;
    const auto value = valueOf(*properties, "Settings", "HiddenFilesShown");
    return value && isTrue(*value);
}

bool DolphinHiddenFiles::setShown(bool shown) {
    if (!usesCommonViewProperties()) return false;
    const fs::path file = viewPropertiesPath();
    std::error_code error;
    const bool exists = fs::exists(fs::symlink_status(file, error));
    // A missing file starts as empty text. One that exists but cannot be read gives nothing, and
    // the call ends before its content could be replaced.
    auto text = exists ? support::readFile(file, kLargestFile) : std::optional<std::string>("");
    if (!text) return false;
    const std::string value = shown ? "true" : "false";
    const auto place = findKey(*text, "Settings", "HiddenFilesShown");
    if (place.value) {
        text->replace(place.value->first, place.value->second - place.value->first, value);
    } else if (place.groupBody) {
        const std::size_t at = *place.groupBody;
        // The header can be the last line with no line end after it; the new key then needs a line
        // break first, or it would join the header.
        const bool lineEnded = at > 0 && (*text)[at - 1] == '\n';
        text->insert(at, std::string(lineEnded ? "" : "\n") + "HiddenFilesShown=" + value + "\n");
    } else {
        if (!text->empty() && text->back() != '\n') *text += '\n';
        if (!text->empty()) *text += '\n';
        *text += "[Settings]\nHiddenFilesShown=" + value + "\n";
    }
    // The write returns an error that is false on success, hence the negation.
    return !support::writeFileAtomically(file, *text, 0600);
}

}  // namespace velmo::platform::linux_impl

#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::support {

// A freedesktop desktop entry (".desktop" file): groups of key=value lines. Nothing is read from a
// file that is no UTF-8, whose first group is not "[Desktop Entry]", or that has a line that is no
// comment, group header or key=value.
class DesktopEntry {
public:
    static constexpr const char* kMainGroup = "Desktop Entry";

    static std::optional<DesktopEntry> parse(std::string_view text);

    // The raw value (escapes left as written) of a key, "Name[de]" included as its own key.
    std::optional<std::string> rawValue(const std::string& group, const std::string& key) const;
    // A string value with its escapes (\s \n \t \r \\) resolved.
    std::optional<std::string> value(const std::string& key, const std::string& group = kMainGroup) const;
    // The value of `key[locale]` that best suits a locale such as "de_AT.UTF-8@euro": lang_COUNTRY@MODIFIER,
    // lang_COUNTRY, lang@MODIFIER, lang, then the key itself.
    std::optional<std::string> localizedValue(const std::string& key, const std::string& locale,
                                              const std::string& group = kMainGroup) const;
    // A boolean key: true only for "true"; nothing when missing or neither "true" nor "false".
    std::optional<bool> boolean(const std::string& key, const std::string& group = kMainGroup) const;

    // The Exec key as a program and its arguments: split at unquoted blanks, double quotes and their
    // backslash escapes removed, "%%" made "%" and field codes (%f, %U, %i…) dropped. Nothing when the
    // key is missing or its quoting is broken; the first word is the program.
    std::optional<std::vector<std::string>> execArguments() const;

    // The absolute paths the entry names, standardized: its program (the first word of Exec), TryExec,
    // working folder (Path) and icon.
    std::vector<std::filesystem::path> absolutePaths() const;

    // Splits an Exec value whose string escapes were already resolved.
    static std::optional<std::vector<std::string>> splitExec(std::string_view exec);

    const std::vector<std::string>& groups() const { return groupOrder_; }

private:
    std::vector<std::string> groupOrder_;
    std::map<std::string, std::map<std::string, std::string>> groups_;
};

}  // namespace velmo::support

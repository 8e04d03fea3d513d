/*
 * Turns the text of a desktop entry into groups of raw values and answers lookups on them. parse()
 * goes line by line and gives up on the whole text at the first malformed line, so no half-read
 * entry is handed out. Escapes stay in the stored values until value() resolves them. An Exec
 * value passes through two layers in a fixed order: string escapes first, then splitExec(), which
 * handles quotes and field codes. absolutePaths() builds on that result.
 */
#include "support/DesktopEntry.h"

#include "support/PathChecks.h"
#include "support/Utf8Validation.h"

namespace velmo::support {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    // A text of blanks alone has to leave here, since substr() throws on a start of npos.
    if (start == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// "Name", or "Name[locale]" with a locale of printable characters other than brackets.
bool isValidKey(std::string_view key) {
    const auto bracket = key.find('[');
    // Without a bracket, find() gives npos and the whole key becomes the base.
    const std::string_view base = key.substr(0, bracket);
    if (base.empty()) return false;
    for (char c : base)
        if (!isKeyCharacter(c)) return false;
    if (bracket == std::string_view::npos) return true;
    const std::string_view locale = key.substr(bracket + 1);
    // The closing bracket is still in locale here: "Name[de]" leaves "de]", while "Name[]" leaves
    // "]" and fails the length test.
    if (locale.size() < 2 || locale.back() != ']') return false;
    // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from falling below
    // the bound.
    for (char c : locale.substr(0, locale.size() - 1))
        if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x21) return false;
    return true;
}

std::string unescaped(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            // An unknown escape keeps its backslash, so that \" or \$ in an Exec value reaches
            // splitExec() intact.
            default:
                out += '\\';
                out += raw[i];
        }
    }
    return out;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    if (!isValidUtf8(text)) return std::nullopt;
    DesktopEntry entry;
    // Points into entry.groups_ and stays valid as groups are added, because a std::map never
    // moves its elements.
    std::map<std::string, std::string>* current = nullptr;
    std::size_t position = 0;
    while (position < text.size()) {
        auto end = text.find('\n', position);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(position, end - position);
        // After a last line without a newline this lies one past the size, which ends the loop.
        position = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        if (content.front() == '[') {
            if (content.back() != ']' || content.size() < 3) return std::nullopt;
            const std::string name(content.substr(1, content.size() - 2));
            if (name.find_first_of("[]") != std::string::npos) return std::nullopt;
            // Comments and blank lines may come before the main group, but no other group may.
            if (entry.groupOrder_.empty() && name != kMainGroup) return std::nullopt;
            if (entry.groups_.contains(name)) return std::nullopt;
            entry.groupOrder_.push_back(name);
            current = &entry.groups_[name];
            continue;
        }
        const auto equals = content.find('=');
        if (equals == std::string_view::npos || !current) return std::nullopt;
        // Only the first '=' splits the line: "Exec=env A=1 app" gives the key "Exec" and the
        // value "env A=1 app".
        const std::string key(trimmed(content.substr(0, equals)));
        if (!isValidKey(key)) return std::nullopt;
        // A repeated key keeps its first value.
        current->emplace(key, std::string(trimmed(line.substr(line.find('=') + 1))));
    }
    // Reached with no group when the text is empty or holds only comments and blank lines.
    if (entry.groupOrder_.empty()) return std::nullopt;
    return entry;
}

std::optional<std::string> DesktopEntry::rawValue(const std::string& group, const std::string& key) const {
    const auto g = groups_.find(group);
    if (g == groups_.end()) return std::nullopt;
    const auto k = g->second.find(key);
    if (k == g->second.end()) return std::nullopt;
    return k->second;
}

std::optional<std::string> DesktopEntry::value(const std::string& key, const std::string& group) const {
    const auto raw = rawValue(group, key);
    if (!raw) return std::nullopt;
    return unescaped(*raw);
}

std::optional<std::string> DesktopEntry::localizedValue(const std::string& key, const std::string& locale,
                                                        const std::string& group) const {
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding never takes part in the match.
    std::string_view rest = locale;
    std::string modifier;
    // The modifier is taken before the encoding is cut, as cutting at the dot drops all that
    // follows it. "de_AT.UTF-8@euro" leaves "de_AT.UTF-8", then "de_AT", then "de" with the
    // country "AT".
    if (const auto at = rest.find('@'); at != std::string_view::npos) {
        modifier = std::string(rest.substr(at + 1));
        rest = rest.substr(0, at);
    }
    if (const auto dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
    std::string country;
    if (const auto underscore = rest.find('_'); underscore != std::string_view::npos) {
        country = std::string(rest.substr(underscore + 1));
        rest = rest.substr(0, underscore);
    }
    const std::string lang(rest);

    std::vector<std::string> candidates;
    // For these locales the list stays empty and the lookup goes straight to the plain key.
    if (!lang.empty() && lang != "C" && lang != "POSIX") {
        if (!country.empty() && !modifier.empty())
            candidates.push_back(lang + "_" + country + "@" + modifier);
        if (!country.empty()) candidates.push_back(lang + "_" + country);
        if (!modifier.empty()) candidates.push_back(lang + "@" + modifier);
        candidates.push_back(lang);
    }
    for (const auto& candidate : candidates)
        if (auto found = value(key + "[" + candidate + "]", group)) return found;
    return value(key, group);
}

std::optional<bool> DesktopEntry::boolean(const std::string& key, const std::string& group) const {
    // Compared as written, so "True" and "1" give nothing.
    const auto raw = rawValue(group, key);
    if (!raw) return std::nullopt;
    if (*raw == "true") return true;
    if (*raw == "false") return false;
    return std::nullopt;
}

std::optional<std::vector<std::string>> DesktopEntry::execArguments() const {
    const auto exec = value("Exec");
    if (!exec) return std::nullopt;
    return splitExec(*exec);
}

std::vector<std::filesystem::path> DesktopEntry::absolutePaths() const {
    std::vector<std::filesystem::path> paths;
    // Skips a missing value and a relative one, such as a program named without its folder.
    // Duplicates are kept.
    const auto add = [&](const std::optional<std::string>& given) {
        if (given && std::filesystem::path(*given).is_absolute()) paths.push_back(standardizedPath(*given));
    };
    if (const auto arguments = execArguments(); arguments && !arguments->empty()) add(arguments->front());
    for (const char* key : {"TryExec", "Path", "Icon"}) add(value(key));
    return paths;
}

// Builds one word at a time and hands it to finish() at each unquoted blank. For example, app
// --title "My App" %U gives the three words app, --title and My App.
std::optional<std::vector<std::string>> DesktopEntry::splitExec(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;     // the word holds a quoted part, so "" is a word of its own
    bool fieldCode = false;  // the word is a lone field code such as %f
    const auto finish = [&] {
        // An empty word is kept if it was quoted, but a lone field code leaves no argument behind.
        if (inWord && !(fieldCode && !quoted)) words.push_back(word);
        word.clear();
        inWord = quoted = fieldCode = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
            // Blanks are consumed here as part of the word. A backslash goes only before the four
            // characters tested below; before others it stays.
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;  // no closing quote
                if (exec[i] == '"') break;
                if (exec[i] == '\\' && i + 1 < exec.size()) {
                    const char next = exec[i + 1];
                    if (next == '"' || next == '`' || next == '$' || next == '\\') {
                        word += next;
                        ++i;
                        continue;
                    }
                }
                word += exec[i];
            }
            // The closing quote does not end the word: a"b c"d becomes the single word ab cd.
            continue;
        }
        // A '%' that ends the text has no code after it and is added as an ordinary character.
        if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                word += '%';
            } else if (word.empty() && !quoted &&
                       (i + 1 == exec.size() || exec[i + 1] == ' ' || exec[i + 1] == '\t')) {
                fieldCode = true;  // a field code standing alone is dropped with its word
            }
            // A field code inside a word expands to nothing here.
            continue;
        }
        word += c;
    }
    // The last word has no blank after it to finish it.
    finish();
    return words;
}

}  // namespace velmo::support

/*
 * Splits a URL reference into its parts, checks the characters of each part, and builds file URLs
 * from paths. Url::parse() cuts pieces off a shrinking view in a fixed order: scheme, fragment,
 * query, authority; what is left is the path. A failed check anywhere gives no URL, so no
 * half-filled object gets out. Parts are stored as written, and decodedPath() decodes escapes only
 * on request, relying on the checks parse() made.
 */
#include "support/Url.h"

#include "support/AsciiText.h"

#include <cctype>
#include <cstring>

namespace velmo::support {

namespace {

// The cast matters here and below: the <cctype> functions are undefined for negative values, which
// a plain char can hold for bytes above 0x7F.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isUnreserved(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}
// strchr() also finds the terminating null of its string, so a null character has to be ruled out
// first or it would count as a delimiter.
bool isSubDelim(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }

// Every character is unreserved, a sub-delimiter, one of `extra` or part of a percent escape.
bool isEncodedText(std::string_view text, const char* extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: for "%4" the size is 2 and i + 2 is 2, so it
            // is refused before anything past the end is read.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !(c != '\0' && std::strchr(extra, c))) {
            return false;
        }
    }
    return true;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// Checks the brackets and the characters between them, not whether the groups form an address. At
// least one character is needed inside, so "[]" is refused.
bool isIpLiteral(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    for (char c : text.substr(1, text.size() - 2))
        if (!isHex(c) && c != ':' && c != '.' && !isUnreserved(c) && !isSubDelim(c)) return false;
    return true;
}

// The caller must pass a hex digit, as nothing is checked here: 'F' is folded to 'f' and gives 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return asciiLower(c) - 'a' + 10;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Url url;
    url.text_ = std::string(text);
    std::string_view rest = text;

    // A colon ends a scheme only when it comes before any "/", "?" or "#". In "a/b:c" the slash is
    // found first, so the text has no scheme.
    if (const auto end = rest.find_first_of(":/?#"); end != std::string_view::npos && rest[end] == ':') {
        if (!isScheme(rest.substr(0, end))) return std::nullopt;
        url.scheme_ = std::string(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }

    // The fragment goes before the query because it may itself hold "?": in "p#a?b" the fragment
    // is "a?b" and there is no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        const auto fragment = rest.substr(hash + 1);
        if (!isEncodedText(fragment, ":@/?")) return std::nullopt;
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        if (!isEncodedText(query, ":@/?")) return std::nullopt;
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.rfind("//", 0) == 0) {
        rest.remove_prefix(2);
        // Query and fragment are gone by now, so only a slash can end the authority. "//h:80/p"
        // gives the authority "h:80" and leaves "/p", slash included, as the path.
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // Splitting at the last "@" leaves any earlier one in the user information, where the
        // check refuses it. The user information is not stored as a part of its own.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            if (!isEncodedText(authority.substr(0, at), ":")) return std::nullopt;
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        const auto bracket = authority.rfind(']');
        const auto colon = authority.rfind(':');
        // A colon before the closing bracket belongs to the address. In "[::1]" the last colon is
        // at 2 and the bracket at 4, so there is no port; in "[::1]:80" the colon at 5 starts one.
        // The port may be empty.
        if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
            for (char c : authority.substr(colon + 1))
                if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            host = authority.substr(0, colon);
        }
        if (!host.empty() && host.front() == '[') {
            if (!isIpLiteral(host)) return std::nullopt;
        } else if (!isEncodedText(host, "")) {
            return std::nullopt;
        }
        if (!host.empty()) url.host_ = std::string(host);
    } else if (!url.scheme_ && rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
        return std::nullopt;  // a relative path whose first segment holds ":" would read as a scheme
    }

    if (!isEncodedText(rest, ":@/")) return std::nullopt;
    url.path_ = std::string(rest);
    return url;
}

std::string Url::decodedPath() const {
    std::string decoded;
    decoded.reserve(path_.size());
    for (std::size_t i = 0; i < path_.size(); ++i) {
        // parse() let "%" through only with two hex digits after it, which hexValue() needs. "%41"
        // gives 4 * 16 + 1 = 65, the letter "A". "%2F" becomes a plain slash, so segments can no
        // longer be told apart in the result.
        if (path_[i] == '%' && i + 2 < path_.size()) {
            decoded.push_back(static_cast<char>(hexValue(path_[i + 1]) * 16 + hexValue(path_[i + 2])));
            i += 2;
        } else {
            decoded.push_back(path_[i]);
        }
    }
    return decoded;
}

std::string fileUrlString(const std::filesystem::path& path, bool isDirectory) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (const char c : path.string()) {
        if (isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || c == '/') {
            text += c;
        } else {
            // The byte must be unsigned before the shift, or a negative char would give a negative
            // index. 0xC3 becomes "%C3". A "%" in the path is itself escaped, as "%25", so
            // decoding gives back the same bytes.
            const auto byte = static_cast<unsigned char>(c);
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0x0F];
        }
    }
    if (isDirectory && text.back() != '/') text += '/';
    return text;
}

}  // namespace velmo::support

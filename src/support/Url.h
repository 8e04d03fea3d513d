#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::support {

// A URL reference read by the generic syntax of RFC 3986. Parsing checks every character against
// the grammar (no spaces, no raw non-ASCII, well-formed percent escapes) but resolves nothing and
// changes no case: the parts are returned as written. The empty text is not a URL.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);

    const std::string& text() const { return text_; }
    const std::optional<std::string>& scheme() const { return scheme_; }
    // Absent without an authority or when the authority names no host.
    const std::optional<std::string>& host() const { return host_; }
    // The path as written, percent escapes included.
    const std::string& path() const { return path_; }
    // The path with its percent escapes decoded.
    std::string decodedPath() const;
    // Present whenever the URL has "?" or "#", even with nothing after it.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::optional<std::string> scheme_, host_, query_, fragment_;
    std::string path_;
};

// The "file://" URL of an absolute path: every byte outside the path characters of RFC 3986
// percent-escaped, and a folder's URL ending in "/".
std::string fileUrlString(const std::filesystem::path& path, bool isDirectory);

}  // namespace velmo::support

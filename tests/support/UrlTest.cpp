/*
 * Checks the splitting of URL text into parts, the refusal of malformed text, and the writing of
 * file URLs from paths. Parsing keeps each part exactly as written, with letter case and escapes
 * untouched; decoding is a separate step on the path. The last test joins both directions: a
 * written file URL is parsed and decoded back to its path.
 */
#include "support/Url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using velmo::support::Url;

namespace {

TEST(Url, ReadsThePartsAsWritten) {
    // An absent part and an empty one differ: "/a?" has an empty query, "/a" has none.
    struct Case {
        std::string text;
        std::optional<std::string> scheme, host;
        std::string path;
        std::optional<std::string> query, fragment;
    };
    const std::vector<Case> cases = {
        {"https://release.test/a/b.pkg", "https", "release.test", "/a/b.pkg", {}, {}},
        {"HTTPS://Release.Test:8443/a?x=1&y=%20#top", "HTTPS", "Release.Test", "/a", "x=1&y=%20", "top"},
        {"https://release.test/a?", "https", "release.test", "/a", "", {}},
        {"https://release.test/a#", "https", "release.test", "/a", {}, ""},
        {"https://user:pw@release.test", "https", "release.test", "", {}, {}},
        {"https://[::1]:443/x", "https", "[::1]", "/x", {}, {}},
        {"https:///no-host", "https", {}, "/no-host", {}, {}},
        {"/relative/path", {}, {}, "/relative/path", {}, {}},
        {"mailto:someone@release.test", "mailto", {}, "someone@release.test", {}, {}},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->text(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        // The host comes without user information and port, but an IPv6 address keeps its
        // brackets.
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
}

TEST(Url, DecodesPercentEscapesInThePath) {
    // An escaped slash becomes a plain one, so the decoded path no longer tells it from a
    // separator. The three bytes E2 9C 93 are the UTF-8 form of U+2713.
    EXPECT_EQ(Url::parse("https://h/a%2Fb/c%2epkg/%E2%9C%93")->decodedPath(), "/a/b/c.pkg/\u2713");
}

TEST(Url, RefusesTextOutsideTheGrammar) {
    for (const std::string text : {"", "https://h/a b", "https://h/a%2", "https://h/a%zz", "https://h/\u00e9",
                                   "https://h/<x>", "https://h/a\"b", "https://h:80x/", "https://h/a|b",
                                   "1https://h/", "https://h/a\\b", "https://h/a{b}", ":a/b", "b:c/d"}) {
        // Only the last text is valid, with scheme "b" and path "c/d". It stands beside ":a/b",
        // whose scheme is empty.
        EXPECT_EQ(Url::parse(text).has_value(), text == "b:c/d") << text;
    }
}

}  // namespace

namespace velmo {
namespace {

TEST(FileUrlString, EscapesWhatIsNoPathCharacterAndEndsAFolderInASlash) {
    // The folder flag adds a final slash only where none is there yet. Bytes outside ASCII are
    // escaped one by one, so C3 A9 becomes %C3%A9, and a percent sign becomes %25 so that it is
    // not read as an escape.
    const struct {
        const char* path;
        bool folder;
        const char* url;
    } rows[] = {
        {"/tmp/a b.txt", false, "file:///tmp/a%20b.txt"},
        {"/tmp/x/", true, "file:///tmp/x/"},
        {"/tmp/x", true, "file:///tmp/x/"},
        {"/a:b@c!$&'()*+,;=-._~", false, "file:///a:b@c!$&'()*+,;=-._~"},
        {"/50%?#[]\"<>\\^`{|}", false, "file:///50%25%3F%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/caf\xC3\xA9\nx", false, "file:///caf%C3%A9%0Ax"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(support::fileUrlString(row.path, row.folder), row.url) << row.path;
        // What is written reads back as the same path.
        const auto parsed = support::Url::parse(support::fileUrlString(row.path, false));
        ASSERT_TRUE(parsed) << row.path;
        // The URL is written with the folder flag off here, as an added slash would make "/tmp/x"
        // come back as "/tmp/x/".
        EXPECT_EQ(parsed->decodedPath(), row.path);
    }
}

}  // namespace
}  // namespace velmo

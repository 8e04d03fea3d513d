/*
 * Checks path comparisons that work on text alone, a walk that looks at the disk for symbolic
 * links, and a UTF-8 validator. The lexical tests use paths that need not exist, while the link
 * test builds a small tree in a temporary directory. The walk takes a base and a path, and answers
 * true only when the path is the base or lies below it, exists, and passes through no link.
 */
#include "support/PathChecks.h"
#include "support/Utf8Validation.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

using namespace velmo::support;
namespace fs = std::filesystem;

TEST(PathChecks, StandardizesLexicallyWithoutResolvingLinks) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A trailing slash goes away, and a parent step at the root stays at the root: /a/../../b uses
    // up a, ignores the second step and gives /b.
    const Case cases[] = {
        {"/a/./b/../c/", "/a/c"}, {"/a//b///c", "/a/b/c"}, {"/a/b/..", "/a"}, {"/..", "/"}, {"/", "/"},
        {"/a/b/.", "/a/b"},       {"/a/../../b", "/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(standardizedPath(c.in).string(), c.out) << c.in;
    EXPECT_EQ(pathComponents("/a//b/./c"), (std::vector<std::string>{"/", "a", "b", "c"}));
}

TEST(PathChecks, StrictlyBelowComparesWholeComponents) {
    EXPECT_TRUE(isStrictlyBelow("/h/Caches/x", "/h/Caches"));
    EXPECT_TRUE(isStrictlyBelow("/h/Caches/x", "/h/Caches/"));
    EXPECT_TRUE(isStrictlyBelow("/h/Other/../Caches/x", "/h/Caches"));
    // As plain text /h/CachesOld starts with /h/Caches, so a prefix test would wrongly accept it.
    EXPECT_FALSE(isStrictlyBelow("/h/CachesOld/x", "/h/Caches"));
    EXPECT_FALSE(isStrictlyBelow("/h/Caches", "/h/Caches"));
    EXPECT_FALSE(isStrictlyBelow("/h/Caches/.", "/h/Caches"));
    // The parent step is applied first, leaving /h/x, which is outside the base.
    EXPECT_FALSE(isStrictlyBelow("/h/Caches/../x", "/h/Caches"));
    EXPECT_TRUE(isStrictlyBelow("/x", "/"));
    EXPECT_FALSE(isStrictlyBelow("/", "/"));
}

TEST(PathChecks, TheNoLinkWalkRefusesALinkAtAnyStep) {
    velmo::testkit::TempDir dir;
    fs::create_directories(dir / "base/a/b");
    velmo::testkit::writeFile(dir / "base/a/b/file");
    fs::create_symlink(dir / "base/a", dir / "base/alias");
    fs::create_symlink(dir / "base", dir / "baselink");
    EXPECT_TRUE(hasNoSymbolicLink(dir / "base", dir / "base/a/b/file"));
    EXPECT_TRUE(hasNoSymbolicLink(dir / "base", dir / "base"));
    // base/a/x does not exist, yet the walk succeeds: x/.. is removed before the disk is asked.
    EXPECT_TRUE(hasNoSymbolicLink(dir / "base/", dir / "base/a/x/../b"));
    EXPECT_FALSE(hasNoSymbolicLink(dir / "base", dir / "base/alias/b/file"));
    EXPECT_FALSE(hasNoSymbolicLink(dir / "base", dir / "base/alias"));
    // The base itself is checked too, not just the steps below it.
    EXPECT_FALSE(hasNoSymbolicLink(dir / "baselink", dir / "baselink/a"));
    EXPECT_FALSE(hasNoSymbolicLink(dir / "base", dir / "base/a/missing"));
    // This path exists and holds no link; it is refused because it lies above the base.
    EXPECT_FALSE(hasNoSymbolicLink(dir / "base/a", dir / "base"));
    EXPECT_FALSE(hasNoSymbolicLink(dir / "base/a", dir / "base/ab"));
}

TEST(Utf8Validation, AcceptsWellFormedTextOnly) {
    // The text with a NUL is built with an explicit length, since a plain literal would end at the
    // NUL. The bad rows include sequences with the right bit pattern whose value is not allowed,
    // so checking lead and continuation bytes alone is not enough.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac", true},      // euro sign
        {"\xf0\x9f\x98\x80", true},  // emoji
        {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
        {std::string("a\0b", 3), true},
        {"caf\xc3", false},  // cut short
        {"\xff", false},
        {"\x80", false},              // stray continuation
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong
        {"\xed\xa0\x80", false},      // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xf0\x9f\x98", false},
        {"\xe2\x28\xa1", false},
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(isValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}

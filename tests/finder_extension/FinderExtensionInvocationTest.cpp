/*
 * Checks how command line arguments become a menu invocation, without opening a menu or needing
 * the files to exist. The parser returns a variant: either a complete invocation or a one-line
 * text saying what was wrong. Two tables cover the accepted and the refused forms against the
 * fixed working folder "/work/here", and a last test leaves that folder out.
 */
#include <gtest/gtest.h>

#include "finder_extension/FinderExtensionInvocation.h"

using namespace velmo;
using Kind = platform::FinderMenuKind;
using Mode = FinderExtensionInvocation::Mode;
namespace fs = std::filesystem;

TEST(FinderExtensionInvocationTest, ReadsEveryFormTheFileManagersUse) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        Kind kind;
        Mode mode;
        std::optional<ContextAction> action;
        std::vector<fs::path> selection;
        fs::path target;
    };
    // Without --target, the expected target is the folder of the first item: "a.txt" gives
    // "/work/here", although the second item lies in "/work/b". The root is its own parent. For a
    // container or sidebar, the one folder becomes the target and the selection stays empty. Paths
    // are normalized, so the final slash of "/tmp/x/" goes and its parent is "/tmp". Escapes are
    // decoded to bytes: %C3%A9 is the UTF-8 form of é.
    const std::vector<Row> rows = {
        {"one absolute item, popup", {"/home/u/a.txt"}, Kind::contextualMenuForItems, Mode::popup, {},
         {"/home/u/a.txt"}, "/home/u"},
        {"relative items against the working folder", {"a.txt", "../b/./c.png"}, Kind::contextualMenuForItems,
         Mode::popup, {}, {"/work/here/a.txt", "/work/b/c.png"}, "/work/here"},
        {"an explicit target", {"--target", "/srv", "--list", "/home/u/a"}, Kind::contextualMenuForItems,
         Mode::list, {}, {"/home/u/a"}, "/srv"},
        {"a file URI with escapes", {"file:///home/u/My%20File.txt"}, Kind::contextualMenuForItems, Mode::popup,
         {}, {"/home/u/My File.txt"}, "/home/u"},
        {"a file URI naming localhost", {"FILE://localhost/tmp/x/"}, Kind::contextualMenuForItems, Mode::popup,
         {}, {"/tmp/x"}, "/tmp"},
        {"a container folder with an action", {"--kind", "container", "--action", "newMarkdownFile", "/p"},
         Kind::contextualMenuForContainer, Mode::action, ContextAction::newMarkdownFile, {}, "/p"},
        {"a sidebar folder as a URI", {"--kind", "sidebar", "file:///mnt/d%C3%A9j%C3%A0"},
         Kind::contextualMenuForSidebar, Mode::popup, {}, {}, "/mnt/déjà"},
        {"names beginning with - after --", {"--action", "copyPath", "--", "-n", "--list"},
         Kind::contextualMenuForItems, Mode::action, ContextAction::copyPath,
         {"/work/here/-n", "/work/here/--list"}, "/work/here"},
        {"options after items", {"/x/a", "--list"}, Kind::contextualMenuForItems, Mode::list, {}, {"/x/a"}, "/x"},
        {"the root itself", {"--list", "/"}, Kind::contextualMenuForItems, Mode::list, {}, {"/"}, "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto parsed = parseFinderExtensionInvocation(row.arguments, "/work/here");
        // The message calls std::get for the error text, which would throw on a successful parse.
        // That does no harm, because GoogleTest evaluates the streamed part only when the
        // assertion fails.
        ASSERT_TRUE(std::holds_alternative<FinderExtensionInvocation>(parsed)) << std::get<std::string>(parsed);
        const auto& invocation = std::get<FinderExtensionInvocation>(parsed);
        EXPECT_EQ(invocation.kind, row.kind);
        EXPECT_EQ(invocation.mode, row.mode);
        EXPECT_EQ(invocation.action, row.action);
        EXPECT_EQ(invocation.selection, row.selection);
        EXPECT_EQ(invocation.target, row.target);
    }
}

TEST(FinderExtensionInvocationTest, RefusesWhatItCannotReadWithOneLineSayingWhy) {
    struct Row {
        std::vector<std::string> arguments;
        std::string says;
    };
    // A repeated option is refused even when both values agree, as with --kind items twice. The
    // mode may be chosen only once, so a second --list gets the same answer as --list with
    // --action. A file URI needs an absolute path with no query, raw space or encoded null byte;
    // the last would end the path early in C interfaces. A host other than localhost is another
    // machine.
    const std::vector<Row> rows = {
        {{}, "no items"},
        {{"--list"}, "no items"},
        {{"--action", "launchRockets", "/a"}, "unknown action: launchRockets"},
        {{"--action"}, "--action needs a value"},
        {{"--kind", "toolbar", "/a"}, "unknown kind: toolbar"},
        {{"--kind", "items", "--kind", "items", "/a"}, "--kind given twice"},
        {{"--list", "--action", "copyPath", "/a"}, "exclude each other"},
        {{"--list", "--list", "/a"}, "exclude each other"},
        {{"-n", "/a"}, "unknown option: -n"},
        {{"--kind", "container", "/a", "/b"}, "exactly one folder"},
        {{"--kind", "sidebar"}, "exactly one folder"},
        {{"--kind", "container", "--target", "/t", "/a"}, "--target belongs to --kind items"},
        {{"--target", "/t", "--target", "/u", "/a"}, "--target given twice"},
        {{""}, "an empty item"},
        {{"file://server/share/a"}, "not a file of this machine"},
        {{"file:relative"}, "not a file URI"},
        {{"file:///a?x=1"}, "not a file URI"},
        {{"file:///a b"}, "not a file URI"},
        {{"file:///a%00b"}, "not a file URI"},
    };
    for (const auto& row : rows) {
        const auto parsed = parseFinderExtensionInvocation(row.arguments, "/work/here");
        // Prints the expected text on failure, because there is no problem text to show if the
        // arguments were accepted.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << row.says;
        const auto& problem = std::get<std::string>(parsed);
        // Looks for a part of the message only, so the wording around it may change; the check for
        // a newline keeps it to one line.
        EXPECT_NE(problem.find(row.says), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

// An empty working folder means there is nothing to resolve "a.txt" against, so it is refused
// rather than passed on as relative. "/a.txt" does not need the folder and still parses.
TEST(FinderExtensionInvocationTest, RelativeItemsNeedAWorkingFolder) {
    const auto parsed = parseFinderExtensionInvocation({"a.txt"}, fs::path());
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_TRUE(std::holds_alternative<FinderExtensionInvocation>(parseFinderExtensionInvocation({"/a.txt"}, {})));
}

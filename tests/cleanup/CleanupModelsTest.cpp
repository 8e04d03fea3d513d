/*
 * Checks the values a cleanup plan is made of: how a path and its label become a category, how
 * categories turn into raw strings and back, how files and external actions add up to summaries,
 * and how the file list returns what was put into it. The tests build plain values with small
 * helpers and mostly compare whole lists, so a changed order fails as well as a changed value. The
 * paths are made-up text, and the tests create none of them. One test starts a thread, to see a
 * cancel made there from outside.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cleanup/CleanupCancellationToken.h"
#include "cleanup/CleanupCategory.h"
#include "cleanup/CleanupModels.h"

using namespace velmo::cleanup;
using C = CleanupCategory;

TEST(CleanupCategory, ClassifiesByTheFirstKeywordOfTheTableBelowTheHomeAndTemporaryFolders) {
    // The home folder comes first and the temporary folder second. The third member, the Trash
    // folder, keeps its default here and is set in the next test.
    const ClassificationBases bases{"/Users/ana", "/var/folders/xy/T"};
    struct Case {
        const char* path;
        const char* label;
        CleanupCategory expected;
    };
    // The order in which keywords are tried decides, not where they stand. "Developer" alone gives
    // developerCaches, yet "developer video" gives creativeCaches, because the row with "video" is
    // tried earlier although the word comes later in the label.
    const Case cases[] = {
        // One case per row, and the fallback.
        {"/Users/ana/.Trash", "Trash", C::trash},
        {"/Users/ana/Library/Caches/Firefox/Profiles", "Firefox cache", C::browserCaches},
        {"/Users/ana/Library/Caches/com.blackmagic", "DaVinci Resolve cache", C::creativeCaches},
        {"/Users/ana/Library/Developer/Xcode/DerivedData", "Xcode build products", C::developerCaches},
        {"/Users/ana/Library/Caches/Homebrew", "Downloads", C::packageManagerCaches},
        {"/Users/ana/Library/Logs", "Old logs", C::temporaryAndLogs},
        {"/Users/ana/Library/Caches/com.example.Notes", "Notes cache", C::applicationCaches},
        // Earlier rows win, whatever the position in the text.
        {"/Users/ana/Library/Caches/adobe", "Browser cache", C::browserCaches},
        {"/Users/ana/Library/Caches/x", "developer video", C::creativeCaches},
        {"/Users/ana/Library/Caches/nix-edge", "", C::browserCaches},
        {"/Users/ana/Library/Caches/gradle", "temporary", C::developerCaches},
        // Case does not matter; the path and the label are searched together.
        {"/Users/ana/Library/Caches/com.apple.FinalCutPro", "Final Cut Pro cache", C::creativeCaches},
        {"/Users/ana/Library/Caches/CHROME", "", C::browserCaches},
        {"/Users/ana/Library/Caches/App", "Developer", C::developerCaches},
        // Keywords match inside longer words.
        {"/Users/ana/Library/Caches/pipeline", "App cache", C::packageManagerCaches},
        {"/Users/ana/Library/Caches/x", "unix tools", C::packageManagerCaches},
        {"/Users/ana/Library/Caches/x", "Diagnostic reports", C::temporaryAndLogs},
        // "trash" without the leading "/." is no Trash.
        {"/Users/ana/Library/Caches/x", "Old trash", C::applicationCaches},
        {"/Users/ana/Library/Caches/x", "", C::applicationCaches},
        // The user's temporary folder: its own path takes no part either.
        {"/var/folders/xy/T/com.example.Tool", "Temporary files", C::temporaryAndLogs},
        // Every Chromium-family browser is a browser; Opera only as a word of its own.
        {"/Users/ana/.config/chromium/Default/Cache", "Chromium profile cache", C::browserCaches},
        {"/Users/ana/.config/vivaldi/Default/Cache", "Vivaldi profile cache", C::browserCaches},
        {"/Users/ana/.config/opera/Cache", "Opera profile cache", C::browserCaches},
        {"/Users/ana/.var/app/com.opera.Opera/config/x", "", C::browserCaches},
        {"/Users/ana/Projects/operations/.next/cache", "project build cache", C::developerCaches},
        {"/Users/ana/.cache/cooperative", "", C::applicationCaches},
        // A path below neither base counts whole.
        {"/opt/chrome/cache", "Cache", C::browserCaches},
        // Standardized first.
        {"/Users/ana/Library/../.Trash/", "", C::trash},
    };
    for (const auto& c : cases) {
        // Several rows share the path /Users/ana/Library/Caches/x, so the label goes into the
        // trace too; the path alone would not tell which row failed.
        SCOPED_TRACE(std::string(c.path) + " | " + c.label);
        EXPECT_EQ(classify(c.path, c.label, bases), c.expected);
    }
}

TEST(CleanupCategory, AHomeOrTemporaryFolderNamedAfterAKeywordDoesNotDecide) {
    struct Case {
        ClassificationBases bases;
        const char* path;
        const char* label;
        CleanupCategory expected;
    };
    // The first row shows what is at stake: with /home/edge cut off, "/.cache/thumbnails" holds no
    // keyword and falls back to applicationCaches. Were the home folder searched as well, its
    // "edge" would turn everything this user owns into browserCaches.
    const Case cases[] = {
        {{"/home/edge", "/tmp"}, "/home/edge/.cache/thumbnails", "Thumbnails", C::applicationCaches},
        {{"/home/nix", "/tmp"}, "/home/nix/.cache/com.example", "App cache", C::applicationCaches},
        {{"/Users/video", "/tmp"}, "/Users/video/Library/Caches/App", "App cache", C::applicationCaches},
        {{"/home/pip", "/tmp"}, "/home/pip/.Trash", "Trash", C::trash},
        {{"/home/ana", "/var/tmp/edge-ana"}, "/var/tmp/edge-ana/session", "Session", C::applicationCaches},
        // A temporary folder inside the home folder: the deeper base is cut off.
        {{"/home/ana", "/home/ana/video-tmp"}, "/home/ana/video-tmp/x", "", C::applicationCaches},
        // The keyword still counts where it lies below the base.
        {{"/home/edge", "/tmp"}, "/home/edge/.cache/mozilla/firefox", "", C::browserCaches},
        // The freedesktop Trash reads as the home's Trash, inside the home folder or elsewhere.
        {{"/home/ana", "/tmp", "/home/ana/.local/share/Trash"}, "/home/ana/.local/share/Trash", "Trash",
         C::trash},
        {{"/home/ana", "/tmp", "/data/ana/Trash"}, "/data/ana/Trash", "Trash", C::trash},
        {{"/home/ana", "/tmp", "/data/ana/Trash/"}, "/data/ana/Trash/files/x", "", C::trash},
        {{"/home/ana", "/tmp", "/home/ana/.local/share/Trash"}, "/home/ana/.local/share/TrashOld", "",
         C::applicationCaches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The Trash folder has to match by whole path components. TrashOld begins with the same
        // letters as Trash but is a folder of its own, so it ends up in applicationCaches, while a
        // trailing slash on the Trash base changes nothing.
        EXPECT_EQ(classify(c.path, c.label, c.bases), c.expected);
    }
}

TEST(CleanupCategory, RawValuesGoBothWaysInDeclarationOrder) {
    // The strings are written out here instead of being taken from the code, so that renaming or
    // reordering a category fails this test.
    const char* expected[] = {"applicationCaches",    "browserCaches",    "creativeCaches", "developerCaches",
                              "packageManagerCaches", "temporaryAndLogs", "trash"};
    // The loop uses one index for both arrays. A difference in size must stop the test here, or
    // the loop could read past the end of the shorter one.
    ASSERT_EQ(allCleanupCategories.size(), std::size(expected));
    for (std::size_t i = 0; i < allCleanupCategories.size(); ++i) {
        EXPECT_EQ(rawValue(allCleanupCategories[i]), expected[i]);
        EXPECT_EQ(cleanupCategoryFromRawValue(expected[i]), allCleanupCategories[i]);
    }
    // Raw values are matched exactly, case included. Unknown text gives no value rather than some
    // fallback category, so a caller can tell it from a real one.
    EXPECT_EQ(cleanupCategoryFromRawValue("Trash"), std::nullopt);
    EXPECT_EQ(cleanupCategoryFromRawValue(""), std::nullopt);
}

namespace {

// The files made here share one url and one root. Summaries count entries and not distinct paths,
// so two such files in a category are two items.
CleanupFile file(CleanupCategory category, std::int64_t size) {
    CleanupFile f;
    f.url = "/h/x";
    f.allowedRoot = "/h";
    f.category = category;
    f.allocatedSize = size;
    return f;
}

// The category is a parameter apart from the kind, so that a test can file an npm action under
// browserCaches and see that the summary follows the stored category, not the tool.
CleanupExternalAction action(CleanupExternalAction::Kind kind, std::int64_t bytes,
                             CleanupCategory category = C::packageManagerCaches) {
    CleanupExternalAction a;
    a.kind = kind;
    a.estimatedBytes = bytes;
    a.category = category;
    return a;
}

}  // namespace

TEST(CleanupPlan, SummarisesNonEmptyCategoriesInDeclarationOrder) {
    // An empty plan gives no summaries at all, not one of zero bytes for each category.
    EXPECT_TRUE(CleanupPlan{}.categorySummaries().empty());

    CleanupPlan plan;
    plan.files = {file(C::trash, 10), file(C::trash, 5), file(C::browserCaches, 7)};
    plan.externalActions = {
        action(CleanupExternalAction::Kind::homebrewCleanup(), 100),
        action(CleanupExternalAction::Kind::toolCache(CleanupExternalAction::ToolCache::npm), 20),
        action(CleanupExternalAction::Kind::toolCache(CleanupExternalAction::ToolCache::npm), 3,
               C::browserCaches)};
    // Files and actions of a category are added together: browserCaches is the file of 7 plus the
    // action of 3, which makes 10 bytes in 2 items, and packageManagerCaches is 100 + 20. Trash
    // comes last although its files were put in first.
    EXPECT_EQ(plan.categorySummaries(), (std::vector<CleanupCategorySummary>{
                                            {C::browserCaches, 10, 2},
                                            {C::packageManagerCaches, 120, 2},
                                            {C::trash, 15, 2},
                                        }));

    // An action that is expected to free nothing is still an item.
    CleanupPlan nix;
    nix.externalActions = {
        action(CleanupExternalAction::Kind::toolCache(CleanupExternalAction::ToolCache::nix), 0)};
    // Whether a category gets a summary depends on its having items, not bytes. Dropping sums of
    // zero would hide the Nix action from the plan.
    EXPECT_EQ(nix.categorySummaries(),
              (std::vector<CleanupCategorySummary>{{C::packageManagerCaches, 0, 1}}));
}

TEST(CleanupPlan, SummedBytesStopAtTheLargestValue) {
    CleanupPlan plan;
    // The largest value plus 1 would overflow a signed integer, which is undefined behavior in
    // C++. The sum is expected to stay at the largest value instead of turning negative.
    plan.files = {file(C::trash, std::numeric_limits<std::int64_t>::max()), file(C::trash, 1)};
    EXPECT_EQ(plan.categorySummaries().at(0).bytes, std::numeric_limits<std::int64_t>::max());
}

TEST(CleanupExternalAction, KindsCompareByCaseAndTool) {
    using K = CleanupExternalAction::Kind;
    using T = CleanupExternalAction::ToolCache;
    EXPECT_EQ(K::homebrewCleanup(), K::homebrewCleanup());
    EXPECT_EQ(K::toolCache(T::pip), K::toolCache(T::pip));
    EXPECT_NE(K::toolCache(T::pip), K::toolCache(T::pnpm));
    EXPECT_NE(K::toolCache(T::npm), K::homebrewCleanup());
    EXPECT_EQ(K::toolCache(T::mise).tool(), T::mise);
    EXPECT_TRUE(K::homebrewCleanup().isHomebrewCleanup());
    // The order counts too: the package manager tests expect their actions in this same order.
    EXPECT_EQ(CleanupExternalAction::allToolCaches,
              (std::array<T, 5>{T::npm, T::pnpm, T::pip, T::mise, T::nix}));
}

TEST(CleanupCancellationToken, ACancelOnOneThreadIsSeenOnAnother) {
    auto token = std::make_shared<CleanupCancellationToken>();
    EXPECT_FALSE(token->isCancelled());
    // The lambda holds a shared pointer of its own to the token. The join has to come before the
    // check, so that the result does not depend on timing, and before the temporary thread object
    // goes away, as destroying a joinable thread ends the program.
    std::thread([worker = token] { worker->cancel(); }).join();
    EXPECT_TRUE(token->isCancelled());
}

namespace {

// Size and date are derived from the inode, so files that get mixed up in the list differ in more
// than their path. Inode 3 gives 1536 bytes and a date 3 ns after the base.
CleanupFile stored(std::string url, std::string root, std::uint64_t device, std::uint64_t inode,
                   CleanupCategory category = C::developerCaches, SharedNames owners = {},
                   SharedNames processes = {}) {
    CleanupFile f;
    f.url = std::move(url);
    f.allowedRoot = std::move(root);
    f.device = device;
    f.inode = inode;
    // The largest inode used below converts to -1, which gives a size of -512 and a date 1 ns
    // before the base. The list has to return such values unchanged as well.
    f.allocatedSize = static_cast<std::int64_t>(inode) * 512;
    f.ownerBundleIdentifiers = std::move(owners);
    f.ownerProcessNames = std::move(processes);
    f.modificationDate =
        Date(std::chrono::nanoseconds(1'700'000'000'123'456'789LL + static_cast<long long>(inode)));
    f.category = category;
    return f;
}

// Going through the list gives entries with accessors; value() turns an entry back into a full
// CleanupFile, so that the result can be compared with the vector that was put in.
std::vector<CleanupFile> valuesOf(const CleanupFiles& files) {
    std::vector<CleanupFile> out;
    for (const auto file : files) out.push_back(file.value());
    return out;
}

}  // namespace

TEST(CleanupFiles, GiveBackEveryFileAsItWasAdded) {
    const std::string zig = "/h/.cache/zig";
    const std::vector<CleanupFile> added = {
        stored(zig + "/a/b/f1", zig, 7, 1),
        stored(zig + "/f2", zig, 7, 2),
        stored(zig + "/a/b/f3", zig, 9, 3),  // the same folder on another device
        stored(zig + "/a/b/f4", zig, 7, 4),  // back in a folder met before
        stored("/elsewhere/x", zig, 7, 5),   // outside its root: kept as it is, the run refuses it
        stored("/h/.cache/zigzag/y", zig, 7, 6),
        stored(zig, zig, 7, 7),
        stored(zig + "/", zig, 7, 8),
        stored("x", "", 7, 9),
        stored("", "", 7, 10),
        stored("/h/.cache/ruff/r", "/h/.cache/ruff", 7, 11, C::applicationCaches, {"org.ruff"}, {"ruff"}),
        stored(zig + "/a/b/f5", zig, 7, 12, C::trash),  // the same root path in another category
        stored(zig + "/a/b/f6", zig, 7, std::numeric_limits<std::uint64_t>::max()),
    };
    CleanupFiles files;
    // The order of adding matters: f4 returns to the folder of f1 after f3 has used the same path
    // on another device, so an entry must not simply take over the folder of the one before it.
    for (const auto& file : added) files.push_back(file);
    ASSERT_EQ(files.size(), added.size());
    EXPECT_EQ(valuesOf(files), added);
    EXPECT_EQ(files[0].url(), zig + "/a/b/f1");

    // A copy is a plan of its own.
    CleanupFiles copy = files;
    // The new file lies below a root that the list already knows. If the copy shared its storage
    // with the original, this would show up in the original's files.
    copy.push_back(stored(zig + "/later", zig, 7, 13));
    EXPECT_EQ(valuesOf(files), added);
    EXPECT_EQ(copy.size(), added.size() + 1);
    EXPECT_EQ(copy[added.size()].url(), zig + "/later");
}

TEST(CleanupFiles, KeepLongNamesAcrossTheirBlocksOfText) {
    // Names of every length up to the longest a file system takes, many times over a block of text.
    CleanupFiles files;
    std::vector<CleanupFile> added;
    const std::string root = "/h/.cache/zig";
    // Consecutive files lie in different folders, and the number at the end keeps the names apart.
    // The runs of "n" go from 0 to 255 characters and add up to about 376,000.
    for (std::uint64_t i = 0; i < 3000; ++i) {
        added.push_back(
            stored(root + "/d" + std::to_string(i % 7) + "/" + std::string(i % 256, 'n') + std::to_string(i),
                   root, 7, i));
        files.push_back(added.back());
    }
    EXPECT_EQ(valuesOf(files), added);
    // The scan's own way in, for a file it found below a root.
    const auto scanned = files.addRoot("/h/.cache/ruff", {}, {"ruff"}, C::developerCaches);
    // A root has to be added first, because add takes what addRoot returned. The path is passed
    // whole, not relative to the root, and both ways of adding work on one list: these calls
    // follow 3000 uses of push_back.
    files.add(scanned, "/h/.cache/ruff/deep/er/file", 3, 4, 4096, kDistantPast);
    const auto last = files[files.size() - 1];
    EXPECT_EQ(last.url(), "/h/.cache/ruff/deep/er/file");
    EXPECT_EQ(last.allowedRoot(), "/h/.cache/ruff");
    EXPECT_EQ(last.ownerProcessNames(), SharedNames({"ruff"}));
    EXPECT_EQ(last.modificationDate(), kDistantPast);
    EXPECT_EQ(last.device(), 3u);
    EXPECT_EQ(last.allocatedSize(), 4096);

    // A name of 70,000 characters is refused with an exception instead of being cut short, since a
    // shortened path would name another file.
    EXPECT_THROW(files.push_back(stored(root + "/" + std::string(70000, 'n'), root, 7, 1)),
                 std::length_error);
}

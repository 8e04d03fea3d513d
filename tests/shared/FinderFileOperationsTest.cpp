/*
 * Checks what can be done with files and folders from a folder's point of view: listing a tree as
 * text, creating numbered files and documents, toggling locks, and copying images without their
 * metadata. Trees and new files use the real file system inside a temporary directory, apart from
 * one listing of the system root. Locks and image coding go through simulated SimFileLocks and
 * SimImageCodec, which can be told to fail at a chosen step. Many tests therefore check both the
 * failure raised and that nothing was left changed behind it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "platform/sim/SimFileLocks.h"
#include "platform/sim/SimImageCodec.h"
#include "shared/FinderFileOperations.h"
#include "shared/TestFileErrors.h"
#include "testkit/TempDir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using platform::ImageProperties;
using platform::PixelSize;
using platform::sim::SimFileLocks;
using platform::sim::SimImageCodec;
using testing::RaisedFailure;
using testing::SteppingClock;
using testing::TestFileErrors;
using testkit::TempDir;
using testkit::writeFile;

// getline removes the line ends, and a final newline adds no empty line, so the size of the result
// is the number of lines shown.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A directory iterator gives no fixed order, so the names are sorted to make two listings
// comparable.
std::vector<std::string> entriesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Catches only RaisedFailure. A filesystem_error passes through and fails the test, so the two
// kinds of error cannot be mistaken for one another.
template <typename Action>
FileFailure failureOf(Action&& action) {
    try {
        action();
    } catch (const RaisedFailure& raised) {
        return raised.failure;
    }
    ADD_FAILURE() << "no failure raised";
    return FileFailure::notRegularFile;
}

class FinderFileOperationsTest : public ::testing::Test {
protected:
    TempDir dir;
    TestFileErrors errors;
    // Must stay below dir and errors: members are initialised in the order they are declared, and
    // this one uses both.
    FinderFileOperations operations{errors, dir / "resources"};
};

TEST_F(FinderFileOperationsTest, TreeListsHiddenItemsAndPackagesButNotTheirInsidesOrLinkTargets) {
    const fs::path root = dir / "root";
    writeFile(root / "a" / "b.txt");
    writeFile(root / ".hidden");
    writeFile(root / "Tool.app" / "Contents" / "Info.plist");
    fs::create_directories(root / "a" / "c");
    // Points at a sibling that has contents. If links were followed, b.txt would be listed twice
    // and the link would end in a slash like a folder.
    fs::create_directory_symlink(root / "a", root / "link");

    const auto lines = linesOf(operations.folderTree(root));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "root/");
    std::vector<std::string> entries(lines.begin() + 1, lines.end());
    // Only a sorted copy can be compared as a whole, because the listing follows the unspecified
    // order of the folder. The nested lines come first here since the bytes of │ sort before those
    // of ├.
    std::vector<std::string> sorted = entries;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"│   ├── b.txt", "│   ├── c/", "├── .hidden", "├── Tool.app/",
                                                "├── a/", "├── link"}));
    // Each item follows its folder, in the order the folder lists them.
    const auto at = [&](const std::string& line) { return std::find(entries.begin(), entries.end(), line); };
    EXPECT_LT(at("├── a/"), at("│   ├── b.txt"));
    // The root's name is its last component, also when the path ends in a slash.
    EXPECT_EQ(linesOf(operations.folderTree(root.string() + "/")).front(), "root/");
}

TEST_F(FinderFileOperationsTest, TreeStopsAfterFiveThousandEntries) {
    for (std::size_t count : {std::size_t(5000), std::size_t(5001)}) {
        const fs::path root = dir / ("root" + std::to_string(count));
        fs::create_directories(root / "sub");
        // Starts at 1 because the folder "sub" is itself an entry: for 5000 that makes one folder
        // and 4999 files.
        for (std::size_t i = 1; i < count; ++i) {
            const int fd =
                ::open((root / "sub" / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        const auto lines = linesOf(operations.folderTree(root));
        if (count == 5000) {
            // The root line is not counted as an entry, so exactly 5000 entries give 5001 lines
            // and no closing notice.
            EXPECT_EQ(lines.size(), 5001u);
            EXPECT_NE(lines.back(), "└── … (dibatasi 5.000 item)");
        } else {
            // One entry too many: the root line, the first 5000 entries and the notice.
            EXPECT_EQ(lines.size(), 5002u);
            EXPECT_EQ(lines.back(), "└── … (dibatasi 5.000 item)");
        }
    }
}

// Each level being listed holds a descriptor: deeper folders are listed but not entered, the rest of
// the tree goes on, and one line at the end says so.
TEST_F(FinderFileOperationsTest, TreeEntersAtMostAHundredLevelsAndSaysSo) {
    // Folders "d" nested the given number of levels below the folder, made one level at a time.
    const auto nest = [](const fs::path& folder, std::size_t levels) {
        fs::create_directories(folder);
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Works relative to the folder just made, so the paths passed to the system stay one name
        // long however deep the chain gets.
        for (std::size_t level = 0; level < levels && fd >= 0; ++level) {
            // A failed ASSERT inside a lambda leaves only the lambda; the test itself carries on.
            ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
            const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = child;
        }
        ASSERT_GE(fd, 0);
        ::close(fd);
    };
    // Removed from the bottom through one descriptor per level: a walk over long paths takes seconds.
    const auto unnest = [](const fs::path& folder) {
        std::vector<int> levels{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        // The innermost folder has no "d", so openat fails there and ends the descent.
        for (int child; levels.back() >= 0 &&
                        (child = ::openat(levels.back(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;)
            levels.push_back(child);
        // A folder can be removed only when it is empty, so this runs from the deepest level up.
        // With three levels, index 2 is only closed, index 1 then removes the folder of index 2,
        // and index 0 that of index 1.
        for (std::size_t i = levels.size(); i-- > 0;) {
            if (levels[i] < 0) continue;
            if (i + 1 < levels.size()) ::unlinkat(levels[i], "d", AT_REMOVEDIR);
            ::close(levels[i]);
        }
    };
    const fs::path root = dir / "root";
    nest(root, 1124);
    // Sits beside the deep chain, to show that the listing goes on with other items after it has
    // stopped descending.
    writeFile(root / "file");
    const auto lines = linesOf(operations.folderTree(root));
    // The root line, one folder for each permitted level, the file beside them and the notice: 1 +
    // 100 + 1 + 1 = 103.
    ASSERT_EQ(lines.size(), 1u + FinderFileOperations::treeDepthLimit + 1u + 1u);
    EXPECT_EQ(lines.back(), "└── … (dibatasi 100 tingkat folder)");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "├── file"), 1);
    std::string innermost;
    // An entry directly in the root has no bar, so the folder at level 100 has 99 of them; hence
    // the loop starts at 1.
    for (std::size_t i = 1; i < FinderFileOperations::treeDepthLimit; ++i) innermost += "│   ";
    EXPECT_NE(std::find(lines.begin(), lines.end(), innermost + "├── d/"), lines.end());

    // Exactly at the limit nothing is left out.
    const fs::path fits = dir / "fits";
    nest(fits, FinderFileOperations::treeDepthLimit);
    const auto fitting = linesOf(operations.folderTree(fits));
    EXPECT_EQ(fitting.size(), 1u + FinderFileOperations::treeDepthLimit);
    EXPECT_EQ(fitting.back(), innermost + "├── d/");
    unnest(root);
    EXPECT_FALSE(fs::exists(root / "d"));
}

TEST_F(FinderFileOperationsTest, TreeStopsAfterTwentySecondsBeforeTheEntryLimit) {
    const fs::path root = dir / "root";
    for (int i = 0; i < 30; ++i) writeFile(root / std::to_string(i));
    // One second per reading: the deadline is read at 0 s, items are checked at 1 s, 2 s, … 20 s.
    SteppingClock clock(std::chrono::seconds(1));
    // A separate instance, because the one in the fixture is built without a simulated clock.
    FinderFileOperations timed(errors, std::nullopt, clock.clock());
    const auto lines = linesOf(timed.folderTree(root));
    // The checks at 1 s to 19 s each let an item through and the one at 20 s stops the listing, so
    // reaching the limit exactly counts as time up. The remaining 11 items show that the time
    // ended it, not the end of the folder.
    EXPECT_EQ(lines.size(), 1u + 19u + 1u);
    EXPECT_EQ(lines.back(), "└── … (dihentikan setelah 20 detik)");
}

TEST_F(FinderFileOperationsTest, TreeOfSomethingThatIsNoReadableFolderFails) {
    writeFile(dir / "file");
    EXPECT_EQ(failureOf([&] { operations.folderTree(dir / "missing"); }), FileFailure::unreadableFolder);
    // A plain file is reported just like a missing path, not as a tree with a single line.
    EXPECT_EQ(failureOf([&] { operations.folderTree(dir / "file"); }), FileFailure::unreadableFolder);
}

TEST_F(FinderFileOperationsTest, TreeDepthOfTheFileSystemRootComesFromThePathBelowIt) {
    // A step of zero rules out the time limit on a real file system of unknown size; the limits on
    // entries and depth still end the listing.
    SteppingClock clock(std::chrono::seconds(0));
    FinderFileOperations fromRoot(errors, std::nullopt, clock.clock());
    const auto lines = linesOf(fromRoot.folderTree("/"));
    ASSERT_GE(lines.size(), 2u);
    // The root's name is itself "/", and the slash that marks a folder is added to it.
    EXPECT_EQ(lines[0], "//");
    // The first entry must have no bars before it. The root path already ends in its separator, so
    // a depth taken wrongly from it would indent this line.
    EXPECT_TRUE(lines[1].starts_with("├── ")) << lines[1];
}

TEST_F(FinderFileOperationsTest, NewFilesTakeTheFirstFreeNameAndNumberEachExtensionOnItsOwn) {
    const fs::path folder = dir / "folder";
    writeFile(folder / "Untitled.txt", "keep");
    writeFile(folder / "Untitled 2.txt", "keep");
    // A dangling link holds its name too: it is neither followed nor replaced.
    fs::create_symlink(dir / "nowhere", folder / "Untitled.md");

    // The first name has no number and counting starts at 2, so with both of those taken the next
    // is 3.
    EXPECT_EQ(operations.createTextFile(folder, "txt"), folder / "Untitled 3.txt");
    // Only the link holds a name with this extension; the two text files do not push the number
    // on.
    EXPECT_EQ(operations.createTextFile(folder, "md"), folder / "Untitled 2.md");
    writeFile(dir / "plain" / "Untitled.txt");
    EXPECT_EQ(operations.createTextFile(dir / "plain", "md"), dir / "plain" / "Untitled.md");
    // A missing folder is an error and is not created along the way.
    EXPECT_THROW(operations.createTextFile(dir / "missing", "txt"), fs::filesystem_error);
}

TEST_F(FinderFileOperationsTest, NewFilesAreEmptyAndNothingIsReplaced) {
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    const fs::path file = operations.createTextFile(folder, "txt");
    EXPECT_EQ(file, folder / "Untitled.txt");
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(entriesIn(folder), (std::vector<std::string>{"Untitled.txt"}));
}

TEST_F(FinderFileOperationsTest, DocumentsAreByteCopiesOfTheirTemplate) {
    // The length is given because construction from the literal alone would stop at the zero byte.
    // That byte and 0xFF would both show up a copy that treats the contents as text.
    const std::string contents("PK\x03\x04 template bytes \x00\xFF", 22);
    writeFile(dir / "resources" / "Blank.docx", contents);
    const fs::path folder = dir / "folder";
    writeFile(folder / "Untitled.docx", "older");

    const fs::path created = operations.createOfficeDocument(folder, "Blank", "docx");
    // The name is taken by the older document, so documents are numbered in the same way as text
    // files.
    EXPECT_EQ(created, folder / "Untitled 2.docx");
    EXPECT_EQ(testkit::readText(created), contents);
    EXPECT_EQ(testkit::readText(folder / "Untitled.docx"), "older");
}

TEST_F(FinderFileOperationsTest, AMissingTemplateFailsAndCreatesNothing) {
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    writeFile(dir / "resources" / "Blank.docx", "doc");
    // A Blank template exists, but with another extension: both parts of the name have to match.
    EXPECT_EQ(failureOf([&] { operations.createOfficeDocument(folder, "Blank", "xlsx"); }),
              FileFailure::templateMissing);
    FinderFileOperations withoutResources(errors, std::nullopt);
    EXPECT_EQ(failureOf([&] { withoutResources.createOfficeDocument(folder, "Blank", "docx"); }),
              FileFailure::templateMissing);
    // Checked after both failures, so the template must be found before a file is created in the
    // folder.
    EXPECT_TRUE(entriesIn(folder).empty());
    EXPECT_THROW(operations.createOfficeDocument(dir / "missing", "Blank", "docx"), fs::filesystem_error);
}

TEST_F(FinderFileOperationsTest, TheFirstItemDecidesTheLockStateOfAll) {
    using Rule = FinderFileOperations::LockRule;
    const struct {
        const char* title;
        Rule rule;
        // A nullopt stands for an item without a lock flag, which both rules treat as unlocked.
        std::vector<std::optional<bool>> flags;
        bool target;
    } rows[] = {
        {"first unlocked", Rule::firstItemDecides, {false, true, false}, true},
        {"first without a flag", Rule::firstItemDecides, {std::nullopt, true}, true},
        {"first locked", Rule::firstItemDecides, {true, false, true}, false},
        {"all locked", Rule::lockUnlessAllLocked, {true, true}, false},
        {"one unlocked", Rule::lockUnlessAllLocked, {true, false}, true},
        {"one without a flag", Rule::lockUnlessAllLocked, {true, std::nullopt}, true},
    };
    for (const auto& row : rows) {
        // New for each row, so flags set by one row cannot influence the next.
        SimFileLocks locks;
        std::vector<fs::path> items;
        for (std::size_t i = 0; i < row.flags.size(); ++i) {
            items.push_back("/item" + std::to_string(i));
            locks.setFlag(items.back(), row.flags[i]);
        }
        // The return value is the state applied to all items, including those that already had it.
        EXPECT_EQ(operations.toggleLock(items, locks, row.rule), row.target) << row.title;
        for (const auto& item : items)
            EXPECT_EQ(locks.isLocked(item), row.target) << row.title << " " << item;
    }
}

TEST_F(FinderFileOperationsTest, ALockThatCannotBeSetRestoresTheItemsChangedBeforeIt) {
    SimFileLocks locks;
    const std::vector<fs::path> items = {"/a", "/b", "/c"};
    locks.setFlag("/a", false);
    locks.setFlag("/b", true);
    // The third item fails after two have been set, which leaves two changes to undo.
    locks.failSetting("/c");
    EXPECT_THROW(operations.toggleLock(items, locks), fs::filesystem_error);
    EXPECT_EQ(locks.isLocked("/a"), false);
    // Restoring means going back to the remembered state, not to the opposite of the target: /b
    // was locked before and has to stay locked.
    EXPECT_EQ(locks.isLocked("/b"), true);
    // Set in order, restored last changed first.
    using Set = std::pair<fs::path, bool>;
    // The first item is unlocked, so the target is locked. /b is set although it already has that
    // state, and the refused attempt on /c is not in the list.
    EXPECT_EQ(locks.sets(), (std::vector<Set>{{"/a", true}, {"/b", true}, {"/b", true}, {"/a", false}}));
}

TEST_F(FinderFileOperationsTest, AFlagThatCannotBeReadFailsBeforeAnythingChanges) {
    SimFileLocks locks;
    locks.failReading("/b");
    EXPECT_THROW(operations.toggleLock({"/a", "/b"}, locks), fs::filesystem_error);
    // Tried in both orders, because the first item also decides the target while later ones are
    // read only to be remembered.
    EXPECT_THROW(operations.toggleLock({"/b", "/a"}, locks), fs::filesystem_error);
    // Under the other rule an unreadable flag only means "lock"; remembering it still fails.
    EXPECT_THROW(
        operations.toggleLock({"/a", "/b"}, locks, FinderFileOperations::LockRule::lockUnlessAllLocked),
        fs::filesystem_error);
    // No set at all in three attempts shows that every flag is read before the first one is
    // changed.
    EXPECT_TRUE(locks.sets().empty());
}

class ImageCopyTest : public FinderFileOperationsTest {
protected:
    SimImageCodec codec;
    const ImageProperties kept{6, 300.0, 300.0, "RGB", "sRGB IEC61966-2.1"};

    // Writes a simulated image file that carries its type, number of images, size and the kept
    // properties, and returns its path. Type and count can be varied to get files that must be
    // refused.
    fs::path image(const std::string& name, const std::string& type, int count = 1) {
        writeFile(dir / "photos" / name, SimImageCodec::fileContents(type, count, {640, 480}, kept));
        return dir / "photos" / name;
    }
};

TEST_F(ImageCopyTest, CopiesBesideTheSourceWithTheKeptPropertiesAndNumbersLaterCopies) {
    const fs::path source = image("IMG_1.jpg", "jpeg");
    const std::string original = testkit::readText(source);

    const fs::path first = operations.removeImageMetadata(source, codec);
    EXPECT_EQ(first, dir / "photos" / "meta-removed-IMG_1.jpg");
    // Reads the copy back through the codec, so the checks below concern what was really saved.
    const auto copy = codec.read(first);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->type, "jpeg");
    EXPECT_EQ(copy->properties, kept);
    EXPECT_EQ(copy->firstImage->pixelSize(), (PixelSize{640, 480}));

    // The number goes before the extension, and the first copy is left as it is.
    EXPECT_EQ(operations.removeImageMetadata(source, codec), dir / "photos" / "meta-removed-IMG_1-2.jpg");
    // Without an extension the name is simply prefixed. The type comes from the contents, not from
    // the name.
    EXPECT_EQ(operations.removeImageMetadata(image("scan", "png"), codec),
              dir / "photos" / "meta-removed-scan");
    EXPECT_EQ(testkit::readText(source), original);
}

TEST_F(ImageCopyTest, FailuresLeaveNoCopyBehind) {
    const fs::path photo = image("IMG_1.jpg", "jpeg");
    writeFile(dir / "photos" / "notes.txt", "not an image");
    const auto sources = entriesIn(dir / "photos");

    // The image files in the rows are all written while this array is built, before the loop takes
    // its first listing, so they do not appear as changes.
    const struct {
        const char* title;
        fs::path source;
        std::function<void()> arrange;
        FileFailure failure;
    } rows[] = {
        {"animated", image("anim.gif", "gif", 3), [] {}, FileFailure::unsupportedImage},
        {"no image", image("empty.tiff", "tiff", 0), [] {}, FileFailure::unsupportedImage},
        {"no type", image("untyped.img", "-"), [] {}, FileFailure::unsupportedImage},
        {"not an image", dir / "photos" / "notes.txt", [] {}, FileFailure::unsupportedImage},
        {"missing", dir / "photos" / "gone.jpg", [] {}, FileFailure::unsupportedImage},
        {"type not writable", image("still.gif", "gif"), [] {}, FileFailure::imageNotCreated},
        {"encoding fails", photo, [&] { codec.failEncoding(true); }, FileFailure::imageNotSaved},
        {"reads back other dimensions", photo,
         [&] {
             // The setting from the row before is still active, since all rows share one codec.
             // Without this reset the encoding would fail again and the check of the dimensions
             // would never be reached. The order of the rows therefore matters.
             codec.failEncoding(false);
             codec.narrowOnEncoding(true);
         },
         FileFailure::imageNotVerified},
    };
    for (const auto& row : rows) {
        row.arrange();
        // Taken anew for each row and compared after the failure, so a partly written or rejected
        // copy would show as an extra name.
        const auto before = entriesIn(dir / "photos");
        EXPECT_EQ(failureOf([&] { operations.removeImageMetadata(row.source, codec); }), row.failure)
            << row.title;
        EXPECT_EQ(entriesIn(dir / "photos"), before) << row.title;
    }
}

}  // namespace
}  // namespace velmo

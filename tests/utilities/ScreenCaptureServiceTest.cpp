// Screenshots taken by a stand-in capture tool (a shell script) through the real launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimMainLoop.h"
#include "platform/sim/SimScreenCapturer.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "utilities/ScreenCaptureService.h"
#include "utilities/UtilityError.h"

using velmo::ScreenCaptureMode;
using velmo::ScreenCaptureService;
using velmo::SystemCommandContext;
using velmo::UtilityError;
using velmo::platform::Locations;
using velmo::platform::linux_impl::PosixProcessLauncher;
using velmo::platform::sim::SimMainLoop;
using velmo::testkit::readText;
using velmo::testkit::ScopedEnvironment;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;
namespace fs = std::filesystem;

// No capture tool here (X11), or no screenshots from the desktop (Wayland): not a cancel, and each
// names what is missing where it is missing.
const std::string kNoScreenshots = "Screenshot nggak tersedia di komputer ini. Pasang scrot dulu, ya.";
const std::string kNoDesktopScreenshots =
    "Nggak bisa di sesi desktop ini: desktop-nya nggak punya portal Screenshot buat ambil gambar layar.";

namespace {

// Records its arguments, then does what BEHAVIOUR says with the file named by its last argument.
constexpr const char* kTool = R"(#!/bin/sh
for file; do :; done
printf '%s\n' "$@" > "$RECORD"
case "$BEHAVIOUR" in
  ok) printf 'PNG' > "$file"; exit 0 ;;
  killed) printf 'PNG' > "$file"; kill -KILL $$ ;;
  fail-with-file) printf 'x' > "$file"; exit 2 ;;
  fail) exit 1 ;;
  empty) : > "$file"; exit 0 ;;
  none) exit 0 ;;
esac
exit 99
)";

// What a capture ended with: nothing, or the error's case (if a utility error) and text.
struct Ending {
    // Set on success and failure alike, so that a test can wait for the end without knowing which
    // it will be.
    bool done = false;
    bool failed = false;
    // Stays empty for an error that is not a UtilityError, which is how the tests tell a system
    // error passed through from one the service worded itself.
    std::optional<UtilityError::Case> errorCase;
    std::string text;
};

// A completion that notes the ending.
ScreenCaptureService::Completion endInto(Ending& ending) {
    // The lambda keeps a reference, so the Ending must outlive the capture; callers run the loop
    // until done is set before they let it go.
    return [&ending](std::exception_ptr error) {
        ending.done = true;
        if (!error) return;
        ending.failed = true;
        try {
            // The type inside an exception_ptr can only be learned by rethrowing it. UtilityError
            // is tried first to keep its case; other standard exceptions leave just their text.
            std::rethrow_exception(error);
        } catch (const UtilityError& e) {
            ending.errorCase = e.errorCase();
            ending.text = e.what();
        } catch (const std::exception& e) {
            ending.text = e.what();
        }
    };
}

// A temporary home with the script as its capture tool. The paths are built from home, so home has
// to be declared first. The Desktop folder is deliberately only named, not created.
struct Capture {
    TempDir home;
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    fs::path tool = home / "tool.sh";
    fs::path record = home / "record";
    fs::path desktop = home / "Desktop";

    Capture() {
        writeFile(tool, kTool);
        // The launcher starts the script as a program, so it needs the execute permission besides
        // its #! line.
        fs::permissions(tool, fs::perms::owner_all);
    }

    // Builds a new service for each call, so only the files in home and the loop carry over from
    // one run to the next. An empty executable selects the script.
    Ending run(ScreenCaptureMode mode, const std::string& behaviour, std::string executable = {}) {
        SystemCommandContext context{
            std::make_shared<PosixProcessLauncher>(),
            loop,
            {{"PATH", "/usr/bin:/bin"}, {"RECORD", record.string()}, {"BEHAVIOUR", behaviour}}};
        ScreenCaptureService service(context, Locations::fromMap({{"HOME", home.path().string()}}),
                                     executable.empty() ? tool.string() : executable);
        Ending ending;
        service.capture(mode, endInto(ending));
        // The ending is a local that the completion writes to, so the loop has to run until it is
        // done. EXPECT is used because a fatal ASSERT cannot return from a function with a result.
        EXPECT_TRUE(loop->runUntil([&] { return ending.done; }));
        return ending;
    }

    std::vector<std::string> desktopFiles() const {
        std::vector<std::string> names;
        // A Desktop that was never made counts as an empty one, so failing captures can simply
        // expect zero files.
        if (fs::exists(desktop))
            for (const auto& entry : fs::directory_iterator(desktop))
                names.push_back(entry.path().filename());
        // Directory iteration has no fixed order. In the sorted list " 2.png" comes before ".png",
        // because a space sorts before a dot.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST(ScreenCaptureService, NamesFollowTheLocalTimeWhateverTheLocale) {
    // POSIX zone strings count westward, so "XYZ-7" is seven hours ahead of UTC: midnight UTC on 1
    // January becomes 07-00-00. The zone is made up, so no time zone database is needed.
    ScopedEnvironment zone("TZ", "XYZ-7");
    ScopedEnvironment locale("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(ScreenCaptureService::baseName(
                  std::chrono::system_clock::from_time_t(SimMainLoop::kDefaultWallSeconds)),
              "Screenshot from 2026-01-01 07-00-00");
    // 1781400000 is 01:20 UTC on 14 June 2026, and seven hours more give 08-20-00. The minutes and
    // the two-digit month and day show that each field is placed and padded properly.
    EXPECT_EQ(ScreenCaptureService::baseName(std::chrono::system_clock::from_time_t(1781400000)),
              "Screenshot from 2026-06-14 08-20-00");
}

TEST(ScreenCaptureService, CapturesInOneSecondGetTwoAndThreeNeverOne) {
    ScopedEnvironment zone("TZ", "XYZ-7");
    Capture capture;
    // The runs share one home and their names fall in the same second, so each has to step past
    // the files already there: the plain name first, then " 2", then " 3".
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(capture.run(ScreenCaptureMode::fullScreen, "ok").failed);
    EXPECT_EQ(capture.desktopFiles(), (std::vector<std::string>{"Screenshot from 2026-01-01 07-00-00 2.png",
                                                                "Screenshot from 2026-01-01 07-00-00 3.png",
                                                                "Screenshot from 2026-01-01 07-00-00.png"}));
    // The Desktop folder did not exist: it was made for the user alone.
    EXPECT_EQ(fs::status(capture.desktop).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ScreenCaptureService, EachModeHasItsArguments) {
    ScopedEnvironment zone("TZ", "XYZ-7");
    Capture capture;
    const std::string file = (capture.desktop / "Screenshot from 2026-01-01 07-00-00.png").string();
    const struct {
        ScreenCaptureMode mode;
        std::string arguments;
    } cases[] = {
        {ScreenCaptureMode::area, "-s\n" + file + "\n"},
        {ScreenCaptureMode::window, "-s\n-b\n" + file + "\n"},
        {ScreenCaptureMode::fullScreen, file + "\n"},
    };
    for (const auto& c : cases) {
        // The "none" behaviour writes no file, so the plain name is still free for the next mode;
        // with "ok" the second run would be given " 2". The captures fail, but the arguments were
        // recorded before that.
        capture.run(c.mode, "none");
        EXPECT_EQ(readText(capture.record), c.arguments);
    }
}

// The tool reads "%" (date), "$" (its own codes) and "\\" (escapes) in the name it is given.
TEST(ScreenCaptureService, TheToolIsToldEachCharacterOfTheNameAsItStands) {
    // In C++ source "\\n" is a backslash and an n. Each percent sign, dollar sign and backslash
    // comes out doubled, so the one backslash becomes two, written as four here; the other
    // characters pass unchanged.
    EXPECT_EQ(ScreenCaptureService::toolFileName("/home/100%d/$w\\n/Screenshot.png"),
              "/home/100%%d/$$w\\\\n/Screenshot.png");
    // The argument list applies the same doubling to its file name, so callers pass the plain path
    // and must not escape it beforehand.
    EXPECT_EQ(ScreenCaptureService::arguments(ScreenCaptureMode::area, "/home/50%/a.png"),
              (std::vector<std::string>{"-s", "/home/50%%/a.png"}));
}

TEST(ScreenCaptureService, TheToolsEndDecidesTheOutcome) {
    const std::string cancelled = "Screenshot dibatalin atau belum bisa disimpan.";
    // Exit status and file are judged together. A failing exit without a file reads as a cancel,
    // but with a file as a failed command. A clean exit still needs a file with content, and an
    // empty one is removed. Death by a signal has its own text and leaves the file in place.
    const struct {
        std::string behaviour;
        std::optional<UtilityError::Case> errorCase;
        std::string text;
        bool fileLeft;
    } cases[] = {
        {"ok", std::nullopt, "", true},
        {"killed", UtilityError::Case::unavailable, "Screenshot berhenti sebelum beres.", true},
        {"fail-with-file", UtilityError::Case::commandFailed, "Screenshot belum berhasil dibikin.", true},
        {"fail", UtilityError::Case::unavailable, cancelled, false},
        {"empty", UtilityError::Case::unavailable, "File screenshot belum berhasil dibuat.", false},
        {"none", UtilityError::Case::unavailable, "File screenshot belum berhasil dibuat.", false},
    };
    for (const auto& c : cases) {
        // A new home for each case, so the file count at the end belongs to that case alone.
        Capture capture;
        const auto ending = capture.run(ScreenCaptureMode::area, c.behaviour);
        EXPECT_EQ(ending.failed, c.errorCase.has_value()) << c.behaviour;
        EXPECT_EQ(ending.errorCase, c.errorCase) << c.behaviour;
        EXPECT_EQ(ending.text, c.text) << c.behaviour;
        EXPECT_EQ(capture.desktopFiles().size(), c.fileLeft ? 1u : 0u) << c.behaviour;
    }
}

TEST(ScreenCaptureService, AMissingToolSaysSoAndAToolThatCannotStartPassesTheSystemErrorThrough) {
    Capture capture;
    // No capture tool on this machine: not a cancel, and not the system's words.
    auto ending = capture.run(ScreenCaptureMode::area, "ok", (capture.home / "missing").string());
    EXPECT_EQ(ending.errorCase, UtilityError::Case::unavailable);
    EXPECT_EQ(ending.text, kNoScreenshots);

    const auto unusable = capture.home / "unusable";
    writeFile(unusable, "#!/bin/sh\n");
    // The file exists but has no execute bit, so starting it fails with EACCES. Unlike a missing
    // tool, this is not reworded: the error has no utility case and carries the system's own text.
    fs::permissions(unusable, fs::perms::owner_read | fs::perms::owner_write);
    ending = capture.run(ScreenCaptureMode::fullScreen, "ok", unusable.string());
    EXPECT_TRUE(ending.failed);
    EXPECT_FALSE(ending.errorCase.has_value());
    EXPECT_EQ(ending.text, std::generic_category().message(EACCES));
}

// Where the desktop takes the screenshot itself, it writes the file in a place of its own and the
// service moves it to the Desktop.
namespace {

using velmo::platform::ScreenCapturer;
using velmo::platform::sim::SimScreenCapturer;

// Unlike Capture, this keeps one service for all its runs, next to a simulated capturer that the
// test answers by hand. The service is declared last because its initializer needs home, loop and
// capturer.
struct DesktopCapture {
    TempDir home;
    fs::path desktop = home / "Desktop";
    fs::path portalPlace = home / "portal";
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    std::shared_ptr<SimScreenCapturer> capturer = std::make_shared<SimScreenCapturer>();
    ScreenCaptureService service{
        SystemCommandContext{std::make_shared<PosixProcessLauncher>(), loop, {}},
        Locations::fromMap({{"HOME", home.path().string()}}), ScreenCaptureService::kCaptureTool, capturer};

    DesktopCapture() { fs::create_directories(portalPlace); }

    // Starts a capture and answers it as the desktop would; the ending once the service is done.
    Ending run(ScreenCaptureMode mode, ScreenCapturer::Outcome answer) {
        Ending ending;
        service.capture(mode, endInto(ending));
        // The answer has to follow the request, so it is given between starting the capture and
        // waiting for its end. It holds either a file path or a Failure.
        capturer->answer(std::move(answer));
        EXPECT_TRUE(loop->runUntil([&] { return ending.done; }));
        return ending;
    }
    // Writes a file as the desktop would leave it, in the portal's folder unless another is named,
    // and returns the path to answer with.
    fs::path written(const std::string& name, const std::string& contents, const fs::path& folder = {}) {
        const auto file = (folder.empty() ? portalPlace : folder) / name;
        writeFile(file, contents);
        return file;
    }
};

}  // namespace

TEST(ScreenCaptureService, TheDesktopsScreenshotIsMovedToTheNextFreeDesktopName) {
    ScopedEnvironment zone("TZ", "XYZ-7");
    DesktopCapture capture;
    const auto first = capture.written("a.png", "PNG1");
    EXPECT_FALSE(capture.run(ScreenCaptureMode::fullScreen, first).failed);
    // Full screen is taken at once; area and window open the desktop's dialog.
    capture.run(ScreenCaptureMode::area, capture.written("b.png", "PNG2"));
    capture.run(ScreenCaptureMode::window, capture.written("c.png", "PNG3"));
    // One flag per request, in order: false for the full screen, true for the area and the window,
    // which need the user to choose.
    EXPECT_EQ(capture.capturer->requests(), (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::is_empty(capture.portalPlace));
    const fs::path base = capture.desktop / "Screenshot from 2026-01-01 07-00-00";
    EXPECT_EQ(readText(base.string() + ".png"), "PNG1");
    EXPECT_EQ(readText(base.string() + " 2.png"), "PNG2");
    EXPECT_EQ(readText(base.string() + " 3.png"), "PNG3");
}

// /dev/shm is another file system: the file is copied (owner-only) and the original removed.
TEST(ScreenCaptureService, AScreenshotOnAnotherFileSystemIsCopiedAndRemoved) {
    ScopedEnvironment zone("TZ", "XYZ-7");
    DesktopCapture capture;
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    // This folder is shared by the whole machine and lies outside the temporary home, so the
    // process id keeps test runs at the same time from using one name.
    const auto shm = capture.written("velmo-test-" + std::to_string(::getpid()) + ".png", "PNG", "/dev/shm");
    EXPECT_FALSE(capture.run(ScreenCaptureMode::area, shm).failed);
    EXPECT_FALSE(fs::exists(shm));
    const fs::path moved = capture.desktop / "Screenshot from 2026-01-01 07-00-00.png";
    EXPECT_EQ(readText(moved), "PNG");
    // Exactly 0600: the copy must not take wider permissions from the original or from the umask.
    EXPECT_EQ(fs::status(moved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ScreenCaptureService, TheDesktopsFailuresGiveTheirTexts) {
    const std::string cancelled = "Screenshot dibatalin atau belum bisa disimpan.";
    const std::string noFile = "File screenshot belum berhasil dibuat.";
    DesktopCapture capture;
    const auto empty = capture.written("empty.png", "");
    // The first three answers are failures the desktop reports; the last three are paths that turn
    // out to be unusable: missing, empty, or a folder. All six end as unavailable, so the text is
    // what tells them apart.
    const struct {
        std::string name;
        ScreenCapturer::Outcome answer;
        std::string text;
    } cases[] = {
        {"cancelled", ScreenCapturer::Failure::cancelled, cancelled},
        {"no local file", ScreenCapturer::Failure::noFile, noFile},
        {"no desktop to ask", ScreenCapturer::Failure::unavailable, kNoDesktopScreenshots},
        {"missing", capture.portalPlace / "missing.png", noFile},
        {"empty", empty, noFile},
        {"a folder", capture.portalPlace, noFile},
    };
    for (const auto& c : cases) {
        const auto ending = capture.run(ScreenCaptureMode::area, c.answer);
        EXPECT_EQ(ending.errorCase, UtilityError::Case::unavailable) << c.name;
        EXPECT_EQ(ending.text, c.text) << c.name;
    }
    // The empty file is cleaned up although its capture failed, and no Desktop folder is made
    // before there is a screenshot to put in it.
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(capture.desktop));

    // A file that cannot be moved stays where the desktop put it.
    writeFile(capture.desktop, "not a folder");
    const auto kept = capture.written("kept.png", "PNG");
    const auto ending = capture.run(ScreenCaptureMode::fullScreen, kept);
    EXPECT_EQ(ending.errorCase, UtilityError::Case::commandFailed);
    EXPECT_EQ(ending.text, "Screenshot belum berhasil dibikin.");
    EXPECT_EQ(readText(kept), "PNG");
}

// Once the desktop said it takes no screenshots for programs, a capture says so without asking it.
TEST(ScreenCaptureService, ADesktopThatTakesNoneIsNotAskedAgain) {
    DesktopCapture capture;
    // No value means that the desktop has not said yet, which must not count as a refusal; only an
    // explicit false produces the text.
    capture.capturer->answerAvailability(std::nullopt);
    EXPECT_EQ(capture.service.sessionUnavailableText(), std::nullopt);
    capture.capturer->answerAvailability(false);
    EXPECT_EQ(capture.service.sessionUnavailableText(), kNoDesktopScreenshots);
    Ending ending;
    capture.service.capture(ScreenCaptureMode::area, endInto(ending));
    ASSERT_TRUE(capture.loop->runUntil([&] { return ending.done; }));
    EXPECT_EQ(ending.errorCase, UtilityError::Case::unavailable);
    EXPECT_EQ(ending.text, kNoDesktopScreenshots);
    // The capturer recorded no request, so the error came from the remembered answer alone.
    EXPECT_TRUE(capture.capturer->requests().empty());
}

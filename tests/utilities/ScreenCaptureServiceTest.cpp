// Screenshots taken by a stand-in capture tool (a shell script) through the real launcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/linux/PosixProcessLauncher.h"
#include "platform/sim/SimMainLoop.h"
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
    bool done = false;
    bool failed = false;
    std::optional<UtilityError::Case> errorCase;
    std::string text;
};

struct Capture {
    TempDir home;
    std::shared_ptr<SimMainLoop> loop = std::make_shared<SimMainLoop>();
    fs::path tool = home / "tool.sh";
    fs::path record = home / "record";
    fs::path desktop = home / "Desktop";

    Capture() {
        writeFile(tool, kTool);
        fs::permissions(tool, fs::perms::owner_all);
    }

    Ending run(ScreenCaptureMode mode, const std::string& behaviour, std::string executable = {}) {
        SystemCommandContext context{
            std::make_shared<PosixProcessLauncher>(),
            loop,
            {{"PATH", "/usr/bin:/bin"}, {"RECORD", record.string()}, {"BEHAVIOUR", behaviour}}};
        ScreenCaptureService service(context, Locations::fromMap({{"HOME", home.path().string()}}),
                                     executable.empty() ? tool.string() : executable);
        Ending ending;
        service.capture(mode, [&ending](std::exception_ptr error) {
            ending.done = true;
            if (!error) return;
            ending.failed = true;
            try {
                std::rethrow_exception(error);
            } catch (const UtilityError& e) {
                ending.errorCase = e.errorCase();
                ending.text = e.what();
            } catch (const std::exception& e) {
                ending.text = e.what();
            }
        });
        EXPECT_TRUE(loop->runUntil([&] { return ending.done; }));
        return ending;
    }

    std::vector<std::string> desktopFiles() const {
        std::vector<std::string> names;
        if (fs::exists(desktop))
            for (const auto& entry : fs::directory_iterator(desktop))
                names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST(ScreenCaptureService, NamesFollowTheLocalTimeWhateverTheLocale) {
    ScopedEnvironment zone("TZ", "XYZ-7");
    ScopedEnvironment locale("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(ScreenCaptureService::baseName(
                  std::chrono::system_clock::from_time_t(SimMainLoop::kDefaultWallSeconds)),
              "Screenshot 2026-01-01 at 07.00.00");
    EXPECT_EQ(ScreenCaptureService::baseName(std::chrono::system_clock::from_time_t(1781400000)),
              "Screenshot 2026-06-14 at 08.20.00");
}

TEST(ScreenCaptureService, CapturesInOneSecondGetTwoAndThreeNeverOne) {
    ScopedEnvironment zone("TZ", "XYZ-7");
    Capture capture;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(capture.run(ScreenCaptureMode::fullScreen, "ok").failed);
    EXPECT_EQ(capture.desktopFiles(), (std::vector<std::string>{"Screenshot 2026-01-01 at 07.00.00 2.png",
                                                                "Screenshot 2026-01-01 at 07.00.00 3.png",
                                                                "Screenshot 2026-01-01 at 07.00.00.png"}));
    // The Desktop folder did not exist: it was made for the user alone.
    EXPECT_EQ(fs::status(capture.desktop).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ScreenCaptureService, EachModeHasItsArguments) {
    ScopedEnvironment zone("TZ", "XYZ-7");
    Capture capture;
    const std::string file = (capture.desktop / "Screenshot 2026-01-01 at 07.00.00.png").string();
    const struct {
        ScreenCaptureMode mode;
        std::string arguments;
    } cases[] = {
        {ScreenCaptureMode::area, "-s\n" + file + "\n"},
        {ScreenCaptureMode::window, "-s\n-b\n" + file + "\n"},
        {ScreenCaptureMode::fullScreen, file + "\n"},
    };
    for (const auto& c : cases) {
        capture.run(c.mode, "none");
        EXPECT_EQ(readText(capture.record), c.arguments);
    }
}

// The tool reads "%" (date), "$" (its own codes) and "\\" (escapes) in the name it is given.
TEST(ScreenCaptureService, TheToolIsToldEachCharacterOfTheNameAsItStands) {
    EXPECT_EQ(ScreenCaptureService::toolFileName("/home/100%d/$w\\n/Screenshot.png"),
              "/home/100%%d/$$w\\\\n/Screenshot.png");
    EXPECT_EQ(ScreenCaptureService::arguments(ScreenCaptureMode::area, "/home/50%/a.png"),
              (std::vector<std::string>{"-s", "/home/50%%/a.png"}));
}

TEST(ScreenCaptureService, TheToolsEndDecidesTheOutcome) {
    const std::string cancelled = "Screenshot dibatalin atau belum bisa disimpan.";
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
        Capture capture;
        const auto ending = capture.run(ScreenCaptureMode::area, c.behaviour);
        EXPECT_EQ(ending.failed, c.errorCase.has_value()) << c.behaviour;
        EXPECT_EQ(ending.errorCase, c.errorCase) << c.behaviour;
        EXPECT_EQ(ending.text, c.text) << c.behaviour;
        EXPECT_EQ(capture.desktopFiles().size(), c.fileLeft ? 1u : 0u) << c.behaviour;
    }
}

TEST(ScreenCaptureService, AToolThatCannotStartPassesTheSystemErrorThrough) {
    Capture capture;
    const auto ending = capture.run(ScreenCaptureMode::fullScreen, "ok", (capture.home / "missing").string());
    EXPECT_TRUE(ending.failed);
    EXPECT_FALSE(ending.errorCase.has_value());
    EXPECT_EQ(ending.text, std::generic_category().message(ENOENT));
}

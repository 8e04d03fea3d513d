// Each image plugin Qt loads brings its libraries into the process: a launch and a file-manager menu
// load none but the reader of the format at hand. Asked of the test helper, a fresh process each.
#include <gtest/gtest.h>

#include <QImage>
#include <sstream>

#include "QtTestApp.h"
#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// What the helper printed (Qt may warn on the same stream: the plugins' lines and the sizes only).
std::string helperOutput(const TempDir& dir, const std::vector<std::string>& arguments) {
    static int runs = 0;
    testkit::ChildProcess::Options options;
    options.arguments = {VELMO_TEST_HELPER};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    options.log = dir / ("helper-" + std::to_string(++runs) + ".out");
    testkit::ChildProcess helper(std::move(options));
    EXPECT_EQ(helper.startProblem(), "");
    EXPECT_EQ(helper.waitForExit(std::chrono::seconds(60)), 0) << helper.logText();
    std::istringstream log(helper.logText());
    std::string kept;
    for (std::string line; std::getline(log, line);)
        if ((line.starts_with("libq") && line.ends_with(".so")) || line.starts_with("sizes"))
            kept += line + "\n";
    return kept;
}

void save(const QImage& image, const fs::path& file, const char* format) {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format)) << file;
}

TEST(ImagePlugins, TheMenusQuestionsAndTheCopysReadLoadOnlyTheFormatsPlugin) {
    linux_tests::app();
    TempDir dir;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    save(image, dir / "photo.jpg", "jpeg");
    save(image, dir / "still.png", "png");
    save(image, dir / "page.tiff", "tiff");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"photo.jpg", "libqjpeg.so\n"},
        {"still.png", ""},  // Qt reads PNG itself
        {"page.tiff", "libqtiff.so\n"},
    };
    for (const auto& [file, plugins] : rows)
        EXPECT_EQ(helperOutput(dir, {"image-plugins", (dir / file).string()}), plugins) << file;
}

TEST(ImagePlugins, TheApplicationIconLoadsNone) {
    linux_tests::app();
    TempDir dir;
    for (const int size : {48, 256}) {
        QImage icon(size, size, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        save(icon,
             dir / "share/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size)) / "apps" /
                 "com.quintel.Velmo.png",
             "png");
    }
    fs::create_directories(dir / "bin");
    EXPECT_EQ(helperOutput(dir, {"icon-plugins", (dir / "bin").string()}), "sizes 48 256\n");
}

}  // namespace
}  // namespace velmo

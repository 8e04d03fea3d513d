#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "HelperCommand.h"
#include "platform/linux/ApplicationIcon.h"
#include "platform/linux/QtImageCodec.h"

namespace {

// Prints the file names of the image-format plugins this process has loaded, one a line.
void printLoadedImagePlugins() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> plugins;
    for (std::string line; std::getline(maps, line);)
        if (const auto at = line.find("/imageformats/"); at != std::string::npos)
            plugins.insert(line.substr(at + 14));
    for (const auto& plugin : plugins) std::printf("%s\n", plugin.c_str());
}

// image-plugins <file>: reads the file's header and asks whether its type can be written, as the
// file-manager menu does, then reads the image as the clean copy does; prints the plugins loaded.
int imagePlugins(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    int argc = 1;
    char name[] = "velmo_test_helper";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const velmo::platform::linux_impl::QtImageCodec codec;
    const auto header = codec.inspect(args[0]);
    if (!header || !header->type || !codec.canWrite(*header->type) || !codec.read(args[0])) return 1;
    printLoadedImagePlugins();
    return 0;
}

// icon-plugins <program folder>: the application's icon as a launch makes it, on Qt's offscreen
// platform; prints "sizes" and the widths it holds, then the plugins loaded.
int iconPlugins(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    int argc = 3;
    char name[] = "velmo_test_helper";
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    char* argv[] = {name, platformOption, offscreen, nullptr};
    QGuiApplication app(argc, argv);
    const QIcon icon = velmo::platform::linux_impl::applicationIcon(QString::fromStdString(args[0]));
    std::printf("sizes");
    for (const QSize& size : icon.availableSizes()) std::printf(" %d", size.width());
    std::printf("\n");
    printLoadedImagePlugins();
    return 0;
}

}  // namespace

VELMO_HELPER_COMMAND("image-plugins", imagePlugins);
VELMO_HELPER_COMMAND("icon-plugins", iconPlugins);

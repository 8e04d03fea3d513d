#include <QGuiApplication>
#include <cstdio>
#include <string>

#include "HelperCommand.h"
#include "platform/linux/QtPasteboard.h"

namespace {

using velmo::platform::PasteboardContents;
using velmo::platform::PasteboardWatch;

// watch-clipboard <copies> <ready pipe>: the program's clipboard on whatever Qt platform the
// environment picks. Without a watch it prints "unavailable" and ends. Else it writes "watching on
// <platform>" to the pipe, and once it has heard of <copies> copies, prints "<copies> <text of the
// last>" and ends.
int watchClipboard(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    const long copies = std::stol(args[0]);
    int argc = 1;
    char name[] = "velmo_test_helper";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    velmo::platform::linux_impl::QtPasteboard pasteboard;
    if (pasteboard.watch() != PasteboardWatch::announced) {
        std::printf("unavailable\n");
        return 0;
    }
    pasteboard.setChangeHandler([&] {
        const auto count = pasteboard.changeCount();
        if (count < copies) return;
        pasteboard.readContents(1 << 20, nullptr, [count](PasteboardContents contents) {
            std::printf("%lld %s\n", static_cast<long long>(count), contents.string.value_or("").c_str());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    if (std::FILE* ready = std::fopen(args[1].c_str(), "w")) {
        std::fprintf(ready, "watching on %s\n", qPrintable(QGuiApplication::platformName()));
        std::fclose(ready);
    }
    return app.exec();
}

}  // namespace

VELMO_HELPER_COMMAND("watch-clipboard", watchClipboard);

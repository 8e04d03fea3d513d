// The real program's status item, read as a desktop panel reads it: a StatusNotifierItem registered
// with the test kit's watcher on a private bus, its dbusmenu opened and clicked, on a private X server
// with a window manager and a fresh home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "testkit/Eventually.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/ProgramHome.h"
#include "testkit/StatusNotifierWatcher.h"
#include "testkit/TempDir.h"
#include "testkit/XfcePanel.h"
#include "testkit/XvfbServer.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Titles = std::vector<std::string>;

namespace {

QJsonObject parse(const std::string& line) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// A dbusmenu label as a panel shows it: "_" marks the access key, "__" is one underscore.
std::string shown(const QJsonObject& node) {
    const QString label = node["label"].toString();
    QString text;
    for (int i = 0; i < label.size(); ++i) {
        if (label[i] == '_' && i + 1 < label.size()) ++i;
        text += label[i];
    }
    return text.toStdString();
}

// The child entries' labels as shown, "-" for a separator.
Titles labels(const QJsonObject& node) {
    Titles titles;
    for (const auto& child : node["children"].toArray()) {
        const auto object = child.toObject();
        titles.push_back(object["type"].toString() == "separator" ? "-" : shown(object));
    }
    return titles;
}

// The entry reached through the labels, or an empty object.
QJsonObject entry(const QJsonObject& root, const Titles& path) {
    QJsonObject node = root;
    for (const auto& title : path) {
        QJsonObject found;
        for (const auto& child : node["children"].toArray())
            if (shown(child.toObject()) == title) found = child.toObject();
        if (found.isEmpty()) return {};
        node = found;
    }
    return node;
}

// How much two pictures' shapes agree, whatever their size and place: each shape (the pixels `in`
// takes) cut to what it covers and sampled on a 24 × 24 grid, then the cells both cover over the cells
// either covers.
double sameShape(const QImage& a, const std::function<bool(QRgb)>& inA, const QImage& b,
                 const std::function<bool(QRgb)>& inB) {
    constexpr int kGrid = 24;
    const auto sample = [](const QImage& image, const std::function<bool(QRgb)>& in) {
        QRect covered;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (in(image.pixel(x, y))) covered |= QRect(x, y, 1, 1);
        std::vector<bool> cells(kGrid * kGrid, false);
        if (covered.isEmpty()) return cells;
        for (int row = 0; row < kGrid; ++row)
            for (int column = 0; column < kGrid; ++column) {
                const int x = covered.x() + (2 * column + 1) * covered.width() / (2 * kGrid);
                const int y = covered.y() + (2 * row + 1) * covered.height() / (2 * kGrid);
                cells[row * kGrid + column] = in(image.pixel(x, y));
            }
        return cells;
    };
    const auto first = sample(a, inA);
    const auto second = sample(b, inB);
    int both = 0, either = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        both += first[i] && second[i];
        either += first[i] || second[i];
    }
    return either == 0 ? 0.0 : static_cast<double>(both) / either;
}

struct VelmoStatusItem : ::testing::Test {
    velmo::testkit::TempDir home;
    velmo::testkit::StatusNotifierWatcher watcher;
    std::optional<velmo::testkit::XvfbServer> xvfb;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QProcess> app;
    std::string item;

    void SetUp() override {
        if (!watcher.problem().empty()) GTEST_SKIP() << watcher.problem();
        xvfb.emplace(velmo::testkit::XvfbServer::Options{{"1024x768x24"}, true});
        if (!xvfb->problem().empty()) GTEST_SKIP() << xvfb->problem();
        env = velmo::testkit::programHomeEnvironment(home.path());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "WAYLAND_DISPLAY"}) env.remove(name);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", QString::fromStdString(xvfb->display()));
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(watcher.busAddress()));
    }
    void TearDown() override {
        if (!app) return;
        app->terminate();
        if (!app->waitForFinished(20000)) app->kill();
    }

    void start() {
        launch();
        ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); }, 60s))
            << "the program never registered a status item: " << watcher.record();
        item = watcher.items().front();
    }
    void launch() {
        // Past the first-run setup sheet, which would take the confirmation's Return.
        velmo::testkit::markSetupDone(home.path());
        app = std::make_unique<QProcess>();
        app->setProcessEnvironment(env);
        app->setProcessChannelMode(QProcess::ForwardedChannels);
        app->start(VELMO_BINARY, {});
        ASSERT_TRUE(app->waitForStarted(10000));
    }

    static bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
        return velmo::testkit::eventually(condition, limit);
    }

    QJsonObject props() const { return parse(watcher.panel(item, {"props"})); }
    std::string toolTip() const {
        const auto tip = props()["ToolTip"].toArray();
        return tip.size() >= 3 ? tip[2].toString().toStdString() : std::string();
    }
    QJsonObject openMenu() const {
        std::string why;
        const std::string line = watcher.panel(item, {"open"}, &why);
        EXPECT_FALSE(line.empty()) << why;
        return parse(line);
    }
    void click(const QJsonObject& root, const Titles& path) const {
        const auto target = entry(root, path);
        ASSERT_FALSE(target.isEmpty()) << path.back();
        std::string why;
        ASSERT_EQ(watcher.panel(item, {"click", std::to_string(target["id"].toInt())}, &why), "clicked")
            << why;
    }
    // How many visible windows have a title that matches the pattern.
    int windowCount(const std::string& title) const {
        QProcess search;
        search.setProcessEnvironment(env);
        search.start("/usr/bin/xdotool",
                     {"search", "--onlyvisible", "--name", QString::fromStdString(title)});
        search.waitForFinished(10000);
        const QByteArray found = search.readAllStandardOutput().trimmed();
        return found.isEmpty() ? 0 : static_cast<int>(found.count('\n')) + 1;
    }
    bool windowShows(const std::string& title) const { return windowCount(title) > 0; }
    // Closes the window with exactly this title as its close button does.
    void closeWindow(const char* title) const {
        QProcess close;
        close.setProcessEnvironment(env);
        close.start("/usr/bin/wmctrl", {"-F", "-c", title});
        close.waitForFinished(10000);
    }
    // Clicks the main window's Quit, at the foot of its sidebar: the window is raised first, and the
    // point is found from the window's lower left corner, above the two release lines.
    void clickQuit() const {
        QProcess geometry;
        geometry.setProcessEnvironment(env);
        geometry.start("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Velmo$", "windowactivate",
                                            "--sync", "getwindowgeometry", "--shell"});
        geometry.waitForFinished(10000);
        std::map<std::string, int> values;
        for (const auto& line : QString::fromUtf8(geometry.readAllStandardOutput()).split('\n')) {
            const auto parts = line.split('=');
            if (parts.size() == 2) values[parts[0].toStdString()] = parts[1].toInt();
        }
        ASSERT_TRUE(values.contains("WINDOW") && values.contains("HEIGHT"))
            << geometry.readAllStandardError().toStdString();
        // Relative to the window itself: the root position xdotool reports under a reparenting window
        // manager is off by the frame.
        QProcess click;
        click.setProcessEnvironment(env);
        click.start("/usr/bin/xdotool",
                    {"mousemove", "--window", QString::number(values["WINDOW"]), "--sync", "40",
                     QString::number(values["HEIGHT"] - kQuitAboveBottom), "click", "1"});
        click.waitForFinished(10000);
    }
    static constexpr int kQuitAboveBottom = 60;
    // The picture of the size, as the panel gets it (ARGB, network byte order); null when it is not there.
    static QImage picture(const QJsonObject& properties, int size) {
        for (const auto& value : properties["IconPixmap"].toArray()) {
            const auto pixmap = value.toObject();
            if (pixmap["width"].toInt() != size || pixmap["height"].toInt() != size) continue;
            const QByteArray argb = QByteArray::fromHex(pixmap["argb"].toString().toLatin1());
            if (argb.size() != size * size * 4) return {};
            QImage image(size, size, QImage::Format_ARGB32);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const auto* p =
                        reinterpret_cast<const unsigned char*>(argb.constData()) + (y * size + x) * 4;
                    image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
                }
            return image;
        }
        return {};
    }
    // Whether the 18 × 18 picture has its Cleaning Mode dot: the lower right corner is drawn.
    static std::optional<bool> hasDot(const QJsonObject& properties) {
        const QImage image = picture(properties, 18);
        if (image.isNull()) return std::nullopt;
        return qAlpha(image.pixel(15, 15)) > 128;  // inside the dot, clear of the mark
    }
};

}  // namespace

TEST_F(VelmoStatusItem, APanelReadsTheIconTooltipAndMenuAndEveryEntryThatOpensSomethingShowsIt) {
    start();
    const auto first = props();
    EXPECT_EQ(toolTip(), "Velmo");
    EXPECT_EQ(first["Title"].toString(), "Velmo");
    ASSERT_EQ(hasDot(first), std::optional<bool>(false)) << "no 18 × 18 picture";
    // The picture is Velmo's mark: the "V" of the application icon as the build renders it, drawn in the
    // panel's ink (Qt's default palette here: dark on a light outline).
    const QImage icon(VELMO_BUILD_DIR "/share/icons/hicolor/256x256/apps/com.quintel.Velmo.png");
    ASSERT_FALSE(icon.isNull());
    const QImage drawn = picture(first, 36);
    ASSERT_FALSE(drawn.isNull()) << "no 36 × 36 picture";
    const double overlap = sameShape(
        icon, [](QRgb c) { return qAlpha(c) > 128 && qRed(c) > 180 && qBlue(c) > 180; }, drawn,
        [](QRgb c) { return qAlpha(c) > 128 && qGray(c) < 128; });
    EXPECT_GT(overlap, 0.75) << "the status item's picture is not the application's mark";
    EXPECT_EQ(entry(parse(watcher.panel(item, {"layout"})), {"Keluar dari Velmo"})["enabled"].toBool(false),
              true)
        << "the menu is empty before it first opens";

    QJsonObject menu = openMenu();
    EXPECT_EQ(labels(menu),
              (Titles{"Buka Velmo", "Panel Access", "-", "Cleaning Mode", "File Manager", "Clipboard",
                      "Screen", "Color Picker", "Windows", "Audio", "Keep Awake", "Optimizer", "Status Fitur",
                      "-", "Check for Updates…", "Settings…", "About Velmo", "-", "Keluar dari Velmo"}));
    EXPECT_EQ(labels(entry(menu, {"Cleaning Mode"})),
              (Titles{"Mulai 1 Menit", "Mulai 2 Menit", "Mulai 3 Menit", "Mulai 5 Menit", "Mulai 10 Menit",
                      "Mulai 15 Menit"}));
    EXPECT_EQ(labels(entry(menu, {"Clipboard"})), (Titles{"Clipboard History…", "Aktifkan Clipboard History",
                                                          "-", "Auto Clear Clipboard", "Clear Clipboard"}));
    EXPECT_EQ(labels(entry(menu, {"Optimizer"})), (Titles{"Scan Now", "Buka Optimizer…"}));
    const auto status = entry(menu, {"Status Fitur"});
    EXPECT_EQ(labels(status),
              (Titles{"Delete Key to Trash: OFF", "File Manager Cut & Paste: OFF",
                      "Open Files with Return: OFF", "Fine Volume & Brightness: OFF", "Smooth Scrolling: OFF",
                      "Reverse Scroll: OFF", "Keep Awake: OFF", "Launch at Login"}));
    EXPECT_FALSE(entry(status, {"Smooth Scrolling: OFF"})["enabled"].toBool(true));
    EXPECT_EQ(entry(menu, {"File Manager"})["children"].toArray().last().toObject()["enabled"].toBool(true),
              false);
    const auto quit = entry(menu, {"Keluar dari Velmo"});
    EXPECT_EQ(quit["shortcut"].toArray(), QJsonArray({QJsonArray({"Control", "Q"})}));
    EXPECT_EQ(labels(entry(menu, {"Panel Access"})).back(), "Segarkan Daftar");

    // Each door: the main window's pages, the two panels and the About panel.
    const std::vector<std::pair<Titles, std::string>> doors = {
        {{"Settings…"}, "^Velmo$"},
        {{"Buka Velmo"}, "^Velmo$"},
        {{"Clipboard", "Clipboard History…"}, "^Clipboard History$"},
        {{"Panel Access", "Cari Semua…"}, "^Panel Access$"},
        {{"About Velmo"}, "^About Velmo$"}};
    for (const auto& [path, title] : doors) {
        if (title == "^Velmo$") {
            closeWindow("Velmo");
            ASSERT_TRUE(eventually([&] { return !windowShows(title); })) << "the main window did not close";
        }
        menu = openMenu();
        click(menu, path);
        EXPECT_TRUE(eventually([&] { return windowShows(title); })) << path.back();
    }

    // Cleaning Mode for one minute: the main window comes up on its page and asks for confirmation.
    closeWindow("About Velmo");
    closeWindow("Velmo");
    ASSERT_TRUE(eventually([&] { return windowCount("^Velmo$") == 0; }));
    menu = openMenu();
    click(menu, {"Cleaning Mode", "Mulai 1 Menit"});
    EXPECT_TRUE(eventually([&] { return windowCount("^Velmo$") == 2; }, 60s))
        << "the main window and the confirmation did not come up";
}

// A panel that starts after the program lists its item, with its picture and its menu; one that leaves
// and another that comes list it again, once.
// The item looks for its tray only once the window's first frame is drawn: Qt waits for the bus at
// each watch it sets up, and the launch does not wait for them.
TEST_F(VelmoStatusItem, LooksForItsTrayHostOnlyAfterTheWindowsFirstFrame) {
    const std::filesystem::path trace = home.path() / "startup-trace";
    env.insert("VELMO_STARTUP_TRACE", QString::fromStdString(trace.string()));
    start();
    const auto markedAt = [&](const std::string& step) -> std::optional<long long> {
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);)
            if (const auto space = line.find(' '); space != std::string::npos && line.substr(space + 1) == step)
                return std::stoll(line.substr(0, space));
        return std::nullopt;
    };
    const auto tasksDone = markedAt("after the first frame's tasks");
    ASSERT_TRUE(tasksDone) << "no first frame in the trace";
    std::optional<long long> asked;
    std::istringstream record(watcher.record());
    for (std::string line; std::getline(record, line) && !asked;)
        if (line.starts_with("asked IsStatusNotifierHostRegistered "))
            asked = std::stoll(line.substr(std::string("asked IsStatusNotifierHostRegistered ").size()));
    ASSERT_TRUE(asked) << watcher.record();
    EXPECT_GT(*asked, *tasksDone) << "the tray host was asked before the first frame's tasks ran";
}

TEST_F(VelmoStatusItem, AHostThatStartsLaterListsTheItemAndSoDoesTheNextOne) {
    watcher.stopWatcher();
    launch();
    // The program is up, its item made while no host was there.
    ASSERT_TRUE(eventually([&] { return windowShows("^Velmo$"); }, 60s)) << "the main window never showed";
    watcher.startWatcher();
    ASSERT_EQ(watcher.problem(), "");
    ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); }, 60s))
        << "a host that came later never got the item: " << watcher.record();
    item = watcher.items().front();
    EXPECT_EQ(hasDot(props()), std::optional<bool>(false)) << "no picture for the late host";
    EXPECT_EQ(toolTip(), "Velmo");
    EXPECT_EQ(labels(openMenu()).back(), "Keluar dari Velmo");

    watcher.stopWatcher();
    watcher.startWatcher();
    ASSERT_EQ(watcher.problem(), "");
    ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); }, 60s))
        << "the next host never got the item: " << watcher.record();
    EXPECT_EQ(watcher.items().size(), 1u) << watcher.record();
    item = watcher.items().front();
    EXPECT_EQ(hasDot(props()), std::optional<bool>(false));
    EXPECT_EQ(labels(openMenu()).front(), "Buka Velmo");
}

// What the desktop's notification service was told, one line per notice.
std::vector<std::string> notices(const velmo::testkit::FakeDesktopService& service) {
    std::vector<std::string> lines;
    std::istringstream record(service.record());
    for (std::string line; std::getline(record, line);)
        if (line.starts_with("notify ")) lines.push_back(line);
    return lines;
}

bool tellsRunningOn(const std::string& notice) {
    return notice.find("summary=Velmo masih jalan ") != std::string::npos;
}

// A session without a tray host (no watcher on its bus): closing the window leaves the program running
// and says so once, with how to come back and how to quit; a second launch brings the window back, and
// the window's own Quit at the sidebar's foot ends the program.
TEST_F(VelmoStatusItem, WithoutATrayHostClosingTellsHowToComeBackAndTheWindowQuits) {
    watcher.stopWatcher();
    velmo::testkit::FakeDesktopService service(velmo::testkit::FakeDesktopService::Kind::notifications,
                                               watcher.bus());
    if (!service.problem().empty()) GTEST_SKIP() << service.problem();
    launch();
    ASSERT_TRUE(eventually([&] { return windowShows("^Velmo$"); }, 60s)) << "the main window never showed";
    closeWindow("Velmo");
    ASSERT_TRUE(eventually([&] { return !notices(service).empty(); }, 60s))
        << "no notice: " << service.record();
    const auto told = notices(service);
    ASSERT_EQ(told.size(), 1u) << service.record();
    EXPECT_TRUE(tellsRunningOn(told.front())) << told.front();
    EXPECT_NE(told.front().find("menu aplikasi"), std::string::npos) << told.front();
    EXPECT_NE(told.front().find("Keluar dari Velmo (Ctrl+Q)"), std::string::npos) << told.front();
    EXPECT_EQ(app->state(), QProcess::Running);

    // Launched again: the running one shows its window, and the new one ends.
    QProcess again;
    again.setProcessEnvironment(env);
    again.setProcessChannelMode(QProcess::ForwardedChannels);
    again.start(VELMO_BINARY, {});
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0);
    ASSERT_TRUE(eventually([&] { return windowShows("^Velmo$"); }, 60s)) << "the window did not come back";

    clickQuit();
    ASSERT_TRUE(app->waitForFinished(60000)) << "the window's Quit did not end the program";
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(notices(service).size(), 1u) << service.record();
    app.reset();
}

// With a tray host the status item is the way back: closing the window tells nothing, while a result
// of the status menu with the window closed still comes as a notice.
TEST_F(VelmoStatusItem, WithATrayHostClosingTheWindowTellsNothing) {
    velmo::testkit::FakeDesktopService service(velmo::testkit::FakeDesktopService::Kind::notifications,
                                               watcher.bus());
    if (!service.problem().empty()) GTEST_SKIP() << service.problem();
    start();
    ASSERT_TRUE(eventually([&] { return windowShows("^Velmo$"); }, 60s)) << "the main window never showed";
    closeWindow("Velmo");
    ASSERT_TRUE(eventually([&] { return !windowShows("^Velmo$"); })) << "the main window did not close";
    click(openMenu(), {"Clipboard", "Clear Clipboard"});
    ASSERT_TRUE(eventually([&] { return !notices(service).empty(); }, 60s))
        << "no notice: " << service.record();
    const auto told = notices(service);
    ASSERT_EQ(told.size(), 1u) << service.record();
    EXPECT_NE(told.front().find("body=Clipboard udah dikosongin."), std::string::npos) << told.front();
    EXPECT_FALSE(tellsRunningOn(told.front()));
}

// A real desktop panel: xfce4-panel's tray lists the item, and its menu is there before the panel
// ever announces an opening.
TEST(VelmoOnXfcePanel, ThePanelsWatcherListsTheItemWithItsMenuAlreadyFilled) {
    velmo::testkit::XvfbServer xvfb(velmo::testkit::XvfbServer::Options{{"1024x768x24"}, true});
    if (!xvfb.problem().empty()) GTEST_SKIP() << xvfb.problem();
    velmo::testkit::XfcePanel panel(xvfb.display());
    if (!panel.problem().empty()) GTEST_SKIP() << panel.problem();
    velmo::testkit::TempDir home;
    QProcessEnvironment env = velmo::testkit::programHomeEnvironment(home.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", QString::fromStdString(xvfb.display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(panel.busAddress()));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(VELMO_BINARY, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    std::vector<std::string> items;
    const bool listed = VelmoStatusItem::eventually(
        [&] {
            items = panel.items();
            return !items.empty();
        },
        60s);
    if (listed) {
        std::string why;
        const auto layout = parse(velmo::testkit::StatusNotifierWatcher::client(
            panel.busAddress(), {"panel", items.front(), "layout"}, &why));
        EXPECT_EQ(labels(layout).size(), 19u) << why;
        EXPECT_EQ(labels(entry(layout, {"Optimizer"})), (Titles{"Scan Now", "Buka Optimizer…"}));
    }
    app.terminate();
    if (!app.waitForFinished(20000)) app.kill();
    ASSERT_TRUE(listed) << "xfce4-panel never listed Velmo's item";
}

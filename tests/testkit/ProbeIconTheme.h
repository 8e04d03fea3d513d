#pragma once
// An icon theme of the test's own, made current for the test's life: each named icon a plain magenta
// square, so a test tells the theme's icon from a drawn one. The theme and its search path before are
// put back at the end.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace velmo::testkit {

class ProbeIconTheme {
public:
    static inline const QColor colour{255, 0, 255};

    ProbeIconTheme(const std::filesystem::path& folder, std::initializer_list<const char*> names)
        : searchPaths_(QIcon::themeSearchPaths()), themeName_(QIcon::themeName()) {
        const auto apps = folder / "probe/18x18/apps";
        std::filesystem::create_directories(apps);
        std::ofstream(folder / "probe/index.theme")
            << "[Icon Theme]\nName=probe\nDirectories=18x18/apps\n\n[18x18/apps]\nSize=18\nType=Fixed\n";
        QImage square(18, 18, QImage::Format_ARGB32);
        square.fill(colour);
        for (const char* name : names)
            ok_ =
                square.save(QString::fromStdString((apps / (std::string(name) + ".png")).string()), "png") &&
                ok_;
        QIcon::setThemeSearchPaths({QString::fromStdString(folder.string())});
        QIcon::setThemeName("probe");
    }
    ~ProbeIconTheme() {
        QIcon::setThemeName(themeName_);
        QIcon::setThemeSearchPaths(searchPaths_);
    }
    ProbeIconTheme(const ProbeIconTheme&) = delete;
    ProbeIconTheme& operator=(const ProbeIconTheme&) = delete;

    bool ok() const { return ok_; }
    static bool drawsIn(const QPixmap& pixmap) {
        return !pixmap.isNull() &&
               pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2) == colour;
    }

private:
    QStringList searchPaths_;
    QString themeName_;
    bool ok_ = true;
};

}  // namespace velmo::testkit

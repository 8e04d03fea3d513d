#include "platform/linux/QtImagePlugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <algorithm>
#include <mutex>
#include <set>

namespace velmo::platform::linux_impl {

namespace {

QStringList imagePluginFiles() {
    QStringList files;
    for (const QString& folder : QCoreApplication::libraryPaths())
        for (const QFileInfo& file : QDir(folder + "/imageformats").entryInfoList(QDir::Files))
            files.push_back(file.absoluteFilePath());
    return files;
}

// The formats a plugin's metadata names, read once a process: a menu asks for each of its photos.
bool pluginNames(const QString& file, const QString& type) {
    static std::mutex mutex;
    static QHash<QString, QJsonArray> keys;
    const std::lock_guard lock(mutex);
    auto found = keys.find(file);
    if (found == keys.end())
        found = keys.insert(
            file, QPluginLoader(file).metaData().value("MetaData").toObject().value("Keys").toArray());
    return found->contains(type);
}

}  // namespace

bool qtWritesWithoutPlugin(const std::string& type) {
    static const std::set<std::string> builtIn = {"bmp", "pbm", "pgm", "png", "ppm", "xbm", "xpm"};
    return builtIn.contains(type);
}

QStringList imagePluginsNaming(const QString& type) {
    QStringList plugins = imagePluginFiles();
    plugins.removeIf([&](const QString& file) { return !pluginNames(file, type); });
    return plugins;
}

bool hasImagePluginNaming(const QString& type) {
    static std::mutex mutex;
    static QHash<QString, bool> known;
    const std::lock_guard lock(mutex);
    if (const auto found = known.constFind(type); found != known.cend()) return *found;
    // Reading a plugin's metadata costs about as much as the rest of a menu: the plugin whose file is
    // named after the format ("libqjpeg.so") is asked first.
    QStringList files = imagePluginFiles();
    std::stable_partition(files.begin(), files.end(),
                          [&](const QString& file) { return QFileInfo(file).fileName().contains(type); });
    const bool named =
        std::any_of(files.begin(), files.end(), [&](const QString& file) { return pluginNames(file, type); });
    known.insert(type, named);
    return named;
}

}  // namespace velmo::platform::linux_impl

#include "platform/linux/FreedesktopTrash.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

#include <cerrno>

namespace velmo::platform::linux_impl {

namespace {

// Makes the missing folders of the path, owner-only; existing ones are left as they are.
bool makeMissingFolders(const std::filesystem::path& folder) {
    std::filesystem::path reached;
    for (const auto& part : folder) {
        reached /= part;
        if (::mkdir(reached.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FreedesktopTrash::FreedesktopTrash(std::filesystem::path dataHome) : dataHome_(std::move(dataHome)) {}

Trash::Result FreedesktopTrash::moveToTrash(const std::filesystem::path& item) {
    // Without the data folder Qt (6.4) moves the item into "files/" of the working folder instead.
    if (dataHome_.empty() || !dataHome_.is_absolute() || !makeMissingFolders(dataHome_)) return {};
    QString place;
    if (!QFile::moveToTrash(QString::fromStdString(item.string()), &place) || place.isEmpty()) return {};
    return {std::filesystem::path(place.toStdString()), std::nullopt};
}

}  // namespace velmo::platform::linux_impl

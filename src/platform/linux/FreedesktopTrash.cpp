#include "platform/linux/FreedesktopTrash.h"

#include <QFile>
#include <QString>

#include "support/SafeFile.h"

namespace velmo::platform::linux_impl {

FreedesktopTrash::FreedesktopTrash(std::filesystem::path dataHome) : dataHome_(std::move(dataHome)) {}

Trash::Result FreedesktopTrash::moveToTrash(const std::filesystem::path& item) {
    // Without the data folder Qt (6.4) moves the item into "files/" of the working folder instead.
    if (dataHome_.empty() || !dataHome_.is_absolute() || support::ensureOwnerOnlyDirectory(dataHome_))
        return {};
    QString place;
    if (!QFile::moveToTrash(QString::fromStdString(item.string()), &place) || place.isEmpty()) return {};
    return {std::filesystem::path(place.toStdString()), std::nullopt};
}

}  // namespace velmo::platform::linux_impl

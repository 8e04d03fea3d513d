#include "ui/QtFilePanels.h"

#include <QFileDialog>
#include <QImageReader>
#include <QMimeDatabase>

namespace velmo {

namespace {

QStringList textTypes() {
    QStringList names;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.inherits("text/plain")) names << type.name();
    return names;
}

QStringList imageTypes() {
    QStringList names;
    for (const QByteArray& type : QImageReader::supportedMimeTypes()) names << QString::fromLatin1(type);
    return names;
}

}  // namespace

void QtFilePanels::configure(QFileDialog& dialog, const platform::OpenPanelOptions& options) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(QString::fromStdString(options.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    switch (options.allowedContent) {
        case platform::PanelContent::any:
            break;
        case platform::PanelContent::text:
            dialog.setMimeTypeFilters(textTypes());
            break;
        case platform::PanelContent::image:
            dialog.setMimeTypeFilters(imageTypes());
            break;
    }
}

std::optional<std::vector<std::filesystem::path>> QtFilePanels::runOpenPanel(
    const platform::OpenPanelOptions& options) {
    QFileDialog dialog;
    configure(dialog, options);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
    return chosen;
}

}  // namespace velmo

/*
 * Runs each panel as a modal dialog built for that one call: configure sets it up, exec blocks
 * until the user answers, and the selected paths are copied out before the dialog goes. The start
 * folder is the only state kept between panels; it changes on an accepted choice and stays put on
 * a cancel. Name filters come from the patterns of the MIME database, and an empty filter string
 * means that none is set.
 */
#include "ui/QtFilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QMimeDatabase>

namespace velmo {

namespace {

QList<QMimeType> textTypes() {
    QList<QMimeType> types;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.inherits("text/plain")) types << type;
    return types;
}

QList<QMimeType> imageTypes() {
    const QMimeDatabase database;
    QList<QMimeType> types;
    for (const QByteArray& name : QImageReader::supportedMimeTypes()) {
        const QMimeType type = database.mimeTypeForName(QString::fromLatin1(name));
        // An image format whose MIME name the database does not know yields an invalid type, which
        // has no patterns to offer.
        if (type.isValid()) types << type;
    }
    return types;
}

// One name filter for all the types at once: a filter per type (setMimeTypeFilters) would show the
// files of the first type only until the user picks another.
QString oneFilterFor(const QList<QMimeType>& types) {
    // Types can share a pattern, so each is kept once, in the order first met. For "*.png" and
    // "*.jpg" the result is "*.png *.jpg", a form Qt accepts without a description in front. Types
    // without patterns give an empty string.
    QStringList patterns;
    for (const QMimeType& type : types)
        for (const QString& pattern : type.globPatterns())
            if (!patterns.contains(pattern)) patterns << pattern;
    return patterns.join(QLatin1Char(' '));
}

// The one name filter for a kind of content; empty for any.
QString nameFilterFor(platform::PanelContent content) {
    switch (content) {
        case platform::PanelContent::any:
            return {};
        case platform::PanelContent::text:
            return oneFilterFor(textTypes());
        case platform::PanelContent::image:
            return oneFilterFor(imageTypes());
        case platform::PanelContent::json:
            return QStringLiteral("JSON (*.json)");
    }
    return {};
}

}  // namespace

QtFilePanels::QtFilePanels() : QtFilePanels(QDir::homePath().toStdString()) {}

QtFilePanels::QtFilePanels(std::filesystem::path home) : startFolder_(std::move(home)) {}

// Reads the folder the dialog stands in, so call it only after an accept. An empty path keeps the
// previous folder.
void QtFilePanels::chose(const QFileDialog& dialog) {
    if (const QString folder = dialog.directory().absolutePath(); !folder.isEmpty())
        startFolder_ = folder.toStdString();
}

void QtFilePanels::configure(QFileDialog& dialog, const platform::OpenPanelOptions& options) const {
    // Comes first because Qt expects this option to be set before the dialog's other properties.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setDirectory(QString::fromStdString(startFolder_.string()));
    dialog.setWindowTitle(QString::fromStdString(options.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a request for folders alone gives a folder dialog. If files are allowed as well, or
    // neither is, the dialog picks existing files, and multiple selection counts only there.
    if (options.canChooseDirectories && !options.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
    }
    if (const QString filter = nameFilterFor(options.allowedContent); !filter.isEmpty())
        dialog.setNameFilter(filter);
}

void QtFilePanels::configure(QFileDialog& dialog, const platform::SavePanelOptions& options) const {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setDirectory(QString::fromStdString(startFolder_.string()));
    dialog.setWindowTitle(QString::fromStdString(options.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks before it replaces an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // In Qt's own dialog, ReadOnly takes away the creation of folders, along with renaming and
    // deleting.
    dialog.setOption(QFileDialog::ReadOnly, !options.canCreateDirectories);
    if (const QString filter = nameFilterFor(options.allowedContent); !filter.isEmpty())
        dialog.setNameFilter(filter);
    // A name typed without the suffix gets it.
    if (options.allowedContent == platform::PanelContent::json) dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.selectFile(QString::fromStdString(options.nameFieldStringValue));
}

std::optional<std::vector<std::filesystem::path>> QtFilePanels::runOpenPanel(
    const platform::OpenPanelOptions& options) {
    QFileDialog dialog;
    configure(dialog, options);
    // A cancel returns before chose() runs, so the next panel starts where this one did.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    chose(dialog);
    std::vector<std::filesystem::path> chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.emplace_back(file.toStdString());
    return chosen;
}

std::optional<std::filesystem::path> QtFilePanels::runSavePanel(const platform::SavePanelOptions& options) {
    QFileDialog dialog;
    configure(dialog, options);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    // An accept that names no file is treated like a cancel, and is tested before the start folder
    // changes.
    if (chosen.isEmpty()) return std::nullopt;
    chose(dialog);
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace velmo

#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "support/PathChecks.h"
#include "support/Url.h"

namespace velmo::platform::linux_impl {

namespace {
bool hasClipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

const QMimeData* currentData() {
    if (!hasClipboard()) return nullptr;
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

constexpr char kPasswordHint[] = "x-kde-passwordManagerHint";
}  // namespace

QtPasteboard::QtPasteboard() {
    if (!hasClipboard()) return;
    connection_ =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
            // The primary selection (mouse selection on X11) is not the pasteboard.
            if (mode == QClipboard::Clipboard) changed();
        });
}

QtPasteboard::~QtPasteboard() { QObject::disconnect(connection_); }

void QtPasteboard::changed() {
    if (clearing_) return;  // counted by clearContents or setString
    if (echoPending_) {
        echoPending_ = false;
        // Still empty: the late report of our own clear, not a copy.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data || data->formats().isEmpty()) return;
    }
    ++changeCount_;
}

void QtPasteboard::clearContents() {
    if (!hasClipboard()) return;
    clearing_ = true;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    clearing_ = false;
    ++changeCount_;
    echoPending_ = QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace velmo::platform::linux_impl

namespace velmo::platform::linux_impl {

std::vector<std::string> QtPasteboard::types() const {
    std::vector<std::string> names;
    const QMimeData* data = currentData();
    if (!data) return names;
    for (const QString& format : data->formats()) names.push_back(format.toStdString());
    // KDE's convention, which KeePassXC and other password managers follow.
    if (data->hasFormat(QLatin1String(kPasswordHint)) &&
        data->data(QLatin1String(kPasswordHint)).trimmed() == QByteArrayLiteral("secret"))
        names.emplace_back("concealed");
    return names;
}

std::optional<std::string> QtPasteboard::string() const {
    const QMimeData* data = currentData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

std::vector<std::filesystem::path> QtPasteboard::fileURLs() const {
    std::vector<std::filesystem::path> files;
    const QMimeData* data = currentData();
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        // Files of this machine only: Qt reads "file://server/path" as the network path
        // "//server/path", which is no file here.
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            continue;
        const std::filesystem::path path(url.path(QUrl::FullyDecoded).toStdString());
        if (path.is_absolute()) files.push_back(support::standardizedPath(path));
    }
    return files;
}

bool QtPasteboard::setString(std::string_view text) {
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return write(data);
}

bool QtPasteboard::writeFileURLs(const std::vector<std::filesystem::path>& files) {
    auto* data = new QMimeData;
    QByteArray uriList;
    QStringList paths;
    QByteArray copied("copy");
    for (const auto& file : files) {
        std::error_code error;
        const QByteArray url = QByteArray::fromStdString(
            support::fileUrlString(file, std::filesystem::is_directory(file, error)));
        uriList += url + "\r\n";
        paths.push_back(QString::fromStdString(file.string()));
        copied += '\n' + url;
    }
    data->setData(QStringLiteral("text/uri-list"), uriList);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    data->setText(paths.join(QLatin1Char('\n')));
    return write(data);
}

bool QtPasteboard::write(QMimeData* data) {
    if (!hasClipboard()) {
        delete data;
        return false;
    }
    clearing_ = true;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);  // takes the data
    clearing_ = false;
    echoPending_ = false;
    ++changeCount_;
    return true;
}

}  // namespace velmo::platform::linux_impl

#include "platform/linux/QtPasteboard.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>

#include "platform/linux/ClipboardFormats.h"
#include "platform/linux/X11ClipboardOwnerWatch.h"
#include "platform/linux/X11ClipboardReader.h"

namespace velmo::platform::linux_impl {

namespace {
bool hasClipboard() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

bool hasX11Display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

const QMimeData* currentData() {
    if (!hasClipboard()) return nullptr;
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

}  // namespace

QtPasteboard::QtPasteboard() {
    if (!hasClipboard()) return;
    // On a Wayland compositor without data control, Qt hears of other programs' copies only while a
    // window of ours has the focus; XWayland's bridge, where the compositor runs one, gives every
    // copy to an X owner that the server announces.
    bridged_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && hasX11Display();
    if (QGuiApplication::platformName() == QLatin1String("xcb") || bridged_) {
        ownerWatch_ = std::make_unique<X11ClipboardOwnerWatch>([this](unsigned long owner) { ownerChanged(owner); });
        if (!ownerWatch_->isAvailable()) ownerWatch_.reset();
    }
    if (!ownerWatch_) bridged_ = false;
    connection_ =
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
            // The primary selection (mouse selection on X11) is not the pasteboard.
            if (mode == QClipboard::Clipboard && !ownerWatch_) changed();
        });
}

QtPasteboard::~QtPasteboard() {
    QObject::disconnect(connection_);
    // The workers end at once; results still queued go with the context.
    for (const auto& read : reads_) {
        ::eventfd_write(read->cancel, 1);
        read->worker.join();
        ::close(read->cancel);
    }
}

void QtPasteboard::changed() {
    if (clearing_) return;  // counted by clearContents or setString
    if (echoPending_) {
        echoPending_ = false;
        // Still empty: the late report of our own clear, not a copy.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data || data->formats().isEmpty()) return;
    }
    ++changeCount_;
    announce();
}

void QtPasteboard::ownerChanged(unsigned long owner) {
    if (bridged_) {
        // The bridge's owner stands for every Wayland program, ours too: our own write is told apart by
        // Qt still holding the clipboard (another's copy cancels ours first). A clipboard given up is no
        // copy; our own clear counted itself.
        if (owner == 0 || QGuiApplication::clipboard()->ownsClipboard()) return;
        ++changeCount_;
        announce();
        return;
    }
    if (owner == 0 && ownClearPending_) {
        ownClearPending_ = false;
        return;
    }
    if (owner != 0 && owner == ownOwner_) return;  // our own write, counted as it was made
    ++changeCount_;
    announce();
}

PasteboardWatch QtPasteboard::watch() const {
    return ownerWatch_ && ownerWatch_->isAvailable() ? PasteboardWatch::announced
                                                     : PasteboardWatch::unavailable;
}

void QtPasteboard::announce() {
    if (!changeHandler_) return;
    const auto handler = changeHandler_;  // it may replace itself
    handler();
}

void QtPasteboard::clearContents() {
    if (!hasClipboard()) return;
    const bool hadOwner = ownerWatch_ && !bridged_ && ownerWatch_->currentOwner() != 0;
    clearing_ = true;
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    clearing_ = false;
    ++changeCount_;
    echoPending_ = QGuiApplication::platformName() == QLatin1String("xcb");
    if (hadOwner && ownerWatch_->currentOwner() == 0) ownClearPending_ = true;
}

}  // namespace velmo::platform::linux_impl

namespace velmo::platform::linux_impl {

std::vector<std::string> QtPasteboard::types() const {
    const QMimeData* data = currentData();
    if (!data) return {};
    std::vector<std::string> formats;
    for (const QString& format : data->formats()) formats.push_back(format.toStdString());
    std::optional<std::string> hint;
    if (data->hasFormat(QLatin1String(kPasswordHintFormat)))
        hint = data->data(QLatin1String(kPasswordHintFormat)).toStdString();
    return clipboardTypeNames(std::move(formats), hint);
}

std::optional<std::string> QtPasteboard::string() const {
    const QMimeData* data = currentData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

std::vector<std::filesystem::path> QtPasteboard::fileURLs() const {
    const QMimeData* data = currentData();
    if (!data || !data->hasUrls()) return {};
    return localFiles(data->urls());
}

bool QtPasteboard::setString(std::string_view text) {
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return write(data);
}

bool QtPasteboard::writeFileURLs(const std::vector<std::filesystem::path>& files,
                                 PasteboardFileIntent intent) {
    auto* data = new QMimeData;
    const auto forms = clipboardFileFormats(files, intent);
    for (const auto& [format, bytes] : forms.formats)
        data->setData(QString::fromStdString(format), QByteArray::fromStdString(bytes));
    data->setText(QString::fromStdString(forms.text));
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
    if (ownerWatch_ && !bridged_) ownOwner_ = ownerWatch_->currentOwner();
    return true;
}

void QtPasteboard::readContents(std::size_t byteLimit, ContentsWanted wanted, ContentsRead done) {
    // Through the X server wherever its owner is watched: the bridge converts for Wayland programs.
    const char* display = std::getenv("DISPLAY");
    if (!hasClipboard() || !ownerWatch_ || !display) {
        Pasteboard::readContents(byteLimit, std::move(wanted), std::move(done));
        return;
    }
    auto read = std::make_unique<Read>();
    read->cancel = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (read->cancel < 0) {
        Pasteboard::readContents(byteLimit, std::move(wanted), std::move(done));
        return;
    }
    X11ClipboardReadOptions options;
    options.displayName = display;
    options.textLimit = byteLimit;
    options.uriListLimit = 4 * byteLimit;
    options.wanted = std::move(wanted);
    options.cancelDescriptor = read->cancel;
    Read* const handle = read.get();
    QObject* const context = context_.get();
    read->worker = std::thread([this, handle, context, options = std::move(options), done = std::move(done)] {
        const X11ClipboardRead found = readX11Clipboard(options);
        PasteboardContents contents;
        contents.types = clipboardTypeNames(found);
        contents.oversized = found.oversized;
        if (found.uriList) contents.files = localFilesOfUriList(*found.uriList);
        if (found.text) contents.string = clipboardText(*found.text, false);
        QMetaObject::invokeMethod(
            context,
            [this, handle, done, contents = std::move(contents)]() mutable {
                finish(handle);
                done(std::move(contents));
            },
            Qt::QueuedConnection);
    });
    reads_.push_back(std::move(read));
}

void QtPasteboard::finish(Read* read) {
    for (auto it = reads_.begin(); it != reads_.end(); ++it) {
        if (it->get() != read) continue;
        (*it)->worker.join();
        ::close((*it)->cancel);
        reads_.erase(it);
        return;
    }
}

}  // namespace velmo::platform::linux_impl

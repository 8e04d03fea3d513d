/*
 * Shows status items through Qt's tray icon and follows the coming and going of whatever displays
 * them. Each item asks the status notifier watcher on the session bus, without blocking, whether a
 * host is registered; every answer passes through hostAnswered, which builds, rebuilds or drops
 * the tray icon. The setters store picture, tool tip, visibility and menu entries in the item, so
 * they work while there is no tray icon and each new one is built from them. The free functions
 * draw the picture from shapes and find icons for menu entries.
 */
#include "platform/linux/QtStatusItems.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/linux/PlainText.h"

namespace velmo::platform::linux_impl {

namespace {

// Builds the outline in the drawing's own coordinates; the painter's transform later scales and
// flips it. Open lines and polygons share one case and differ only in whether each polyline is
// closed.
QPainterPath shapePath(const IconShape& shape) {
    QPainterPath path;
    switch (shape.kind) {
        case IconShape::Kind::roundedRectangle:
            path.addRoundedRect(QRectF(shape.x, shape.y, shape.width, shape.height), shape.cornerRadius,
                                shape.cornerRadius);
            break;
        case IconShape::Kind::ellipse:
            path.addEllipse(QRectF(shape.x, shape.y, shape.width, shape.height));
            break;
        case IconShape::Kind::strokedPath:
        case IconShape::Kind::filledPolygon:
            for (const auto& line : shape.polylines) {
                // An empty polyline has no front() to read.
                if (line.empty()) continue;
                path.moveTo(line.front().x, line.front().y);
                for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(line[i].x, line[i].y);
                if (shape.kind == IconShape::Kind::filledPolygon) path.closeSubpath();
            }
            break;
    }
    return path;
}

// An image takes precedence over the symbol, and an unusable image gives no icon rather than
// falling back to the symbol. Only lookups in the icon theme wait for "themed"; icons made from
// pixels are built either way.
QIcon menuEntryIcon(const StatusMenuEntry& entry, bool themed) {
    if (entry.image) {
        const auto& image = *entry.image;
        if (image.themeName)
            return themed ? QIcon::fromTheme(QString::fromStdString(*image.themeName)) : QIcon();
        // The byte count must match the size exactly, as the loop below indexes without further
        // checks: a 16 by 16 image needs 16 * 16 * 4 = 1024 bytes.
        if (image.width > 0 && image.height > 0 &&
            image.argb32.size() == static_cast<std::size_t>(image.width) * image.height * 4) {
            QImage pixels(image.width, image.height, QImage::Format_ARGB32);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const auto* p = &image.argb32[(static_cast<std::size_t>(y) * image.width + x) * 4];
                    // The four bytes of a pixel are stored alpha first, then red, green and blue,
                    // while qRgba takes alpha last.
                    pixels.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
                }
            return QIcon(
                QPixmap::fromImage(pixels.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        return {};
    }
    const char* name = themeIconName(entry.symbol);
    return *name && themed ? QIcon::fromTheme(QString::fromLatin1(name)) : QIcon();
}

}  // namespace

// An unknown symbol gives an empty string, never null, so callers can look at the first character
// without a check. The names are literals and stay valid for the whole run.
const char* themeIconName(const std::string& symbol) {
    static const std::unordered_map<std::string, const char*> names = {
        {"slider.horizontal.3", "preferences-system"},
        {"menubar.rectangle", "view-list"},
        {"sparkles", "edit-clear-all"},
        {"folder", "folder"},
        {"doc.on.clipboard", "edit-paste"},
        {"display", "video-display"},
        {"eyedropper", "color-select"},
        {"macwindow.on.rectangle", "window-new"},
        {"speaker.wave.2", "audio-volume-high"},
        {"cup.and.saucer", "system-suspend-inhibit"},
        {"gauge.with.dots.needle.33percent", "utilities-system-monitor"},
        {"checkmark.circle", "emblem-default"},
        {"arrow.triangle.2.circlepath", "system-software-update"},
        {"gearshape", "preferences-system"},
        {"info.circle", "help-about"},
        {"power", "application-exit"},
        {"timer", "alarm-symbolic"},
        {"stop.circle", "media-playback-stop"},
        {"eye", "view-visible"},
        {"doc.text", "text-x-generic"},
        {"doc.plaintext", "text-x-generic"},
        {"doc.richtext", "x-office-document"},
        {"tablecells", "x-office-spreadsheet"},
        {"rectangle.on.rectangle", "x-office-presentation"},
        {"terminal", "utilities-terminal"},
        {"xmark.rectangle", "window-close"},
        {"cloud", "folder-remote"},
        {"clock.arrow.circlepath", "document-open-recent"},
        {"pause.circle", "media-playback-pause"},
        {"play.circle", "media-playback-start"},
        {"trash", "user-trash"},
        {"clock.badge.xmark", "edit-clear"},
        {"clipboard", "edit-clear"},
        {"viewfinder", "applets-screenshooter"},
        {"macwindow", "window"},
        {"rectangle.inset.filled", "video-display"},
        {"macbook.and.iphone", "user-desktop"},
        {"sparkles.tv", "preferences-desktop-screensaver"},
        {"display.trianglebadge.exclamationmark", "system-suspend"},
        {"rectangle.center.inset.filled", "zoom-fit-best"},
        {"rectangle.stack.badge.minus", "go-bottom"},
        {"macwindow.badge.plus", "zoom-in"},
        {"arrow.uturn.backward", "edit-undo"},
        {"speaker.slash", "audio-volume-muted"},
        {"mic.slash", "microphone-sensitivity-muted"},
        {"airplayaudio", "audio-card"},
        {"magnifyingglass", "edit-find"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"arrow.clockwise", "view-refresh"},
    };
    const auto found = names.find(symbol);
    return found == names.end() ? "" : found->second;
}

// Draws the shapes twice, first widened in the window colour and then in the text colour, so that
// the picture stands out on light and dark panels alike. The colours are the palette's at the time
// of the call; a finished picture keeps them until it is drawn again.
QImage renderStatusIcon(const StatusIcon& icon, double scale) {
    // The size in pixels is rounded: a drawing 18 wide at scale 2 gives 36.
    QImage image(qRound(icon.width * scale), qRound(icon.height * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QPalette palette = QApplication::palette();
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor outline = palette.color(QPalette::Window);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    // The drawing's y runs upwards.
    painter.translate(0, icon.height);
    // Together with the shift above, this puts the drawing's y = 0 at the image's lower edge and y
    // = height at its upper edge. In the other order the drawing would land outside the image.
    painter.scale(1, -1);
    // All outlines are painted before any ink; drawn shape by shape, the outline of a later shape
    // would cover the ink of an earlier one it touches.
    for (const bool outlinePass : {true, false}) {
        for (const auto& shape : icon.shapes) {
            const QPainterPath path = shapePath(shape);
            const bool stroked = shape.kind == IconShape::Kind::strokedPath;
            const double width = (stroked ? shape.lineWidth : 0) + (outlinePass ? 2.0 : 0);
            const QColor colour = outlinePass ? outline : ink;
            if (width > 0) {
                painter.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            }
            if (!stroked) painter.fillPath(path, colour);
        }
    }
    return image;
}

namespace {

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Whether an X11 tray (XEmbed) holds the screen's tray selection; false off X11.
bool hasXEmbedTray() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection)) return false;
    // The screen named in the display (":0.1"), else the first.
    const QByteArray display = qgetenv("DISPLAY");
    // A dot counts only after the last colon, since a host name may hold dots too. ":0.1" gives
    // screen 1; ":0" has no dot, so the index is -1 and the screen 0.
    const qsizetype dot = display.lastIndexOf('.');
    const int screen = dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    // The 1 asks for the atom only if it exists already. If no program has ever named this
    // selection, the reply holds no atom and there can be no tray owning it.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner) return false;
    const bool owned = owner->owner != XCB_WINDOW_NONE;
    // Replies from xcb are allocated with malloc and belong to the caller, which is why both are
    // freed here by hand.
    std::free(owner);
    return owned;
}

}  // namespace

// The menu is made before anything else, as the setters use menu_ without a check. With no
// afterFirstFrame, theme icons are on from the start and the search for a host begins at once.
// buttonChanged can then run inside this constructor: without a session bus but with an XEmbed
// tray, the answer is known immediately, before the caller holds the item.
QtStatusItem::QtStatusItem(StatusItems::Handlers handlers,
                           const std::function<void(std::function<void()>)>& afterFirstFrame)
    : handlers_(std::move(handlers)), bus_(QDBusConnection::sessionBus()), themeIcons_(!afterFirstFrame) {
    setMenuObject(std::make_unique<QMenu>());
    if (!afterFirstFrame) {
        watchForHost();
        return;
    }
    // The item may be destroyed before the first frame, so the task holds a guarded pointer and
    // checks it.
    afterFirstFrame([item = QPointer<QtStatusItem>(this)] {
        if (!item) return;
        item->themeIcons_ = true;
        // Fills the menu again from the stored entries, this time with the theme icons that were
        // left out before.
        item->setMenu(item->entries_);
        // After the other tasks of the first frame: a host then lists the menu they fill.
        QTimer::singleShot(0, item, [item] { item->watchForHost(); });
    });
}

// Without a session bus the answer is "no watcher", which may still lead to an XEmbed tray.
// Otherwise three things lead to an answer: the watcher's name changing owner, its signal that a
// host has registered, and the question asked at the end.
void QtStatusItem::watchForHost() {
    if (!bus_.isConnected()) {
        hostAnswered(std::nullopt);
        return;
    }
    auto* watch = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), bus_,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (owner.isEmpty())
                    hostAnswered(std::nullopt);
                else
                    askForHost();
            });
    // A watcher that had no host yet says when one comes.
    bus_.connect(QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
                 QString::fromLatin1(kWatcherService), QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(hostRegistered()));
    // The signals report only later changes, so the present state has to be asked for. Asking
    // after subscribing leaves no gap in which a change could go unnoticed.
    askForHost();
}

QtStatusItem::~QtStatusItem() { dropTray(); }

void QtStatusItem::hostRegistered() {
    // Another host beside one that reads the item already: the item stays as it is.
    if (!hasButton_) askForHost();
}

// Sends the question without waiting. An error, such as no watcher on the bus, becomes an empty
// answer, which hostAnswered treats differently from a watcher that says it has no host.
void QtStatusItem::askForHost() {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QString::fromLatin1(kWatcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not make the bus start a watcher that is not running.
    ask.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, question = ++hostQuestion_](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (question != hostQuestion_) return;
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isError())
                    hostAnswered(std::nullopt);
                else
                    hostAnswered(reply.value().variant().toBool());
            });
}

// Takes true for a registered host, false for a watcher without one, and nothing when there is no
// watcher or no usable reply.
void QtStatusItem::hostAnswered(std::optional<bool> hostRegistered) {
    // The XEmbed tray is considered only with the very first answer, and only when that answer is
    // empty. A watcher that disappears later therefore leads to no button, even if an XEmbed tray
    // exists by then.
    const bool first = std::exchange(firstAnswer_, false);
    // Qt keeps to the XEmbed tray it chose; it follows that tray itself.
    if (xembed_) return;
    if (!hostRegistered && first && hasXEmbedTray()) {
        xembed_ = true;
        makeTray();
        setHasButton(true);
        return;
    }
    if (hostRegistered.value_or(false)) {
        // A new host (or the same one again) reads only items registered with it: register anew.
        dropTray();
        makeTray();
        setHasButton(true);
        return;
    }
    // No watcher, or one without a host yet: nothing reads the item.
    dropTray();
    setHasButton(false);
}

// Replaces the menu and fills the new one from the stored entries. The old menu is destroyed here,
// so a tray icon still using it must be gone first; hostAnswered calls dropTray before makeTray
// for this reason.
void QtStatusItem::setMenuObject(std::unique_ptr<QMenu> menu) {
    submenus_.clear();  // children of the menu replaced here
    menu_ = std::move(menu);
    menu_->setObjectName(QStringLiteral("statusMenu"));
    menu_->setAccessibleName(QString::fromStdString(accessibilityDescription_));
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (handlers_.menuWillOpen) handlers_.menuWillOpen();
    });
    fill(menu_.get(), entries_);
}

void QtStatusItem::makeTray() {
    // A fresh menu each time: the last tray icon's D-Bus menu stays with the menu it was made for.
    setMenuObject(std::make_unique<QMenu>());
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setIcon(icon_);
    tray_->setToolTip(toolTip_);
    tray_->setContextMenu(menu_.get());
    // Trigger is the plain click on the icon. The menu opens at the pointer, unless it is showing
    // already.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });
    tray_->setVisible(wantsVisible_ && !icon_.isNull());
}

void QtStatusItem::dropTray() {
    if (!tray_) return;
    // Hidden first: its name leaves the bus and the host forgets the item.
    tray_->hide();
    // Detached before the tray icon is destroyed, since the menu belongs to the item and lives on
    // for the setters.
    tray_->setContextMenu(nullptr);
    tray_.reset();
}

// Reports changes only. When one host replaces another, the tray icon is rebuilt but the button
// was there before and after, so buttonChanged is not called.
void QtStatusItem::setHasButton(bool hasButton) {
    if (hasButton_ == hasButton) return;
    hasButton_ = hasButton;
    if (handlers_.buttonChanged) handlers_.buttonChanged();
}

void QtStatusItem::setVisible(bool visible) {
    // Remembered even without a tray icon, because makeTray reads it when a host appears.
    wantsVisible_ = visible;
    // Without a picture there is nothing to show: shown with it.
    if (tray_) tray_->setVisible(visible && !icon_.isNull());
}

void QtStatusItem::setImage(const StatusIcon& icon) {
    QIcon drawn;
    // The status area picks its size; the drawing's own first.
    for (const double scale : {1.0, 2.0}) drawn.addPixmap(QPixmap::fromImage(renderStatusIcon(icon, scale)));
    icon_ = drawn;
    if (!tray_) return;
    tray_->setIcon(icon_);
    // Makes up for an earlier setVisible(true) that had no picture to show: the wish was stored
    // then and is carried out with the first picture.
    if (wantsVisible_ && !tray_->isVisible()) tray_->setVisible(true);
}

void QtStatusItem::setToolTip(const std::string& text) {
    toolTip_ = QString::fromStdString(text);
    if (tray_) tray_->setToolTip(toolTip_);
}

void QtStatusItem::setAccessibilityDescription(const std::string& text) {
    accessibilityDescription_ = text;
    menu_->setAccessibleName(QString::fromStdString(text));
}

// Empties and refills the same QMenu object, so the tray icon keeps the menu it was given.
// Clearing removes the submenus' actions but not the submenu objects, which are deleted
// separately.
void QtStatusItem::setMenu(const StatusMenu& menu) {
    entries_ = menu;
    menu_->clear();
    // Out of the menu now, deleted once the opening that may have asked for them is over.
    for (QMenu* submenu : submenus_) submenu->deleteLater();
    submenus_.clear();
    fill(menu_.get(), entries_);
}

// Calls itself for nested entries. Submenus of every depth have menu_ as parent and are listed in
// submenus_, so setMenu can discard them all with one flat loop.
void QtStatusItem::fill(QMenu* menu, const StatusMenu& entries) {
    for (const auto& entry : entries) {
        if (entry.isSeparator) {
            menu->addSeparator();
            continue;
        }
        // Shown as written: "&" marks no access key here.
        const QString title = PlainText::withoutMnemonic(QString::fromStdString(entry.title));
        // An entry with a submenu uses only its title, icon and enabled state; its action, check
        // mark and key are not looked at.
        if (entry.submenu) {
            auto* submenu = new QMenu(title, menu_.get());
            submenus_.push_back(submenu);
            submenu->setIcon(entryIcon(entry));
            fill(submenu, *entry.submenu);
            QAction* action = menu->addMenu(submenu);
            action->setEnabled(entry.enabled);
            continue;
        }
        QAction* action = menu->addAction(entryIcon(entry), title);
        action->setData(QString::fromStdString(entry.action));
        action->setEnabled(entry.enabled);
        // Only checked entries are made checkable, so the others show no empty box.
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The key is combined with Ctrl: "q" becomes Ctrl+Q.
        if (!entry.keyEquivalent.empty())
            action->setShortcut(
                QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(entry.keyEquivalent)));
        // An entry without an action is still shown, but choosing it calls no handler.
        if (entry.action.empty()) continue;
        // The entry is captured by value, because the reference points into entries_, which the
        // next setMenu replaces.
        connect(action, &QAction::triggered, this, [this, entry] {
            if (handlers_.entryChosen) handlers_.entryChosen(entry);
        });
    }
}

QIcon QtStatusItem::entryIcon(const StatusMenuEntry& entry) const {
    return menuEntryIcon(entry, themeIcons_);
}

std::shared_ptr<StatusItem> QtStatusItems::addItem(Handlers handlers) {
    return std::make_shared<QtStatusItem>(std::move(handlers), afterFirstFrame_);
}

// Only hides the item; the object lives as long as someone holds a pointer to it. As the wish to
// be visible is cleared too, a tray icon rebuilt for a later host stays hidden.
void QtStatusItems::removeItem(const std::shared_ptr<StatusItem>& item) { item->setVisible(false); }

}  // namespace velmo::platform::linux_impl

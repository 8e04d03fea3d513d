#include "platform/linux/QtStatusItems.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSystemTrayIcon>
#include <cstring>
#include <unordered_map>

#include "platform/linux/PlainText.h"

namespace velmo::platform::linux_impl {

namespace {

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
        for (const auto& line : shape.polylines) {
            if (line.empty()) continue;
            path.moveTo(line.front().x, line.front().y);
            for (std::size_t i = 1; i < line.size(); ++i) path.lineTo(line[i].x, line[i].y);
        }
        break;
    }
    return path;
}

QIcon entryIcon(const StatusMenuEntry& entry) {
    if (entry.image) {
        const auto& image = *entry.image;
        if (image.themeName) return QIcon::fromTheme(QString::fromStdString(*image.themeName));
        if (image.width > 0 && image.height > 0 &&
            image.argb32.size() == static_cast<std::size_t>(image.width) * image.height * 4) {
            QImage pixels(image.width, image.height, QImage::Format_ARGB32);
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const auto* p = &image.argb32[(static_cast<std::size_t>(y) * image.width + x) * 4];
                    pixels.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
                }
            return QIcon(QPixmap::fromImage(
                pixels.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        return {};
    }
    const char* name = themeIconName(entry.symbol);
    return *name ? QIcon::fromTheme(QString::fromLatin1(name)) : QIcon();
}

}  // namespace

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

QImage renderStatusIcon(const StatusIcon& icon, double scale) {
    QImage image(qRound(icon.width * scale), qRound(icon.height * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QPalette palette = QApplication::palette();
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor outline = palette.color(QPalette::Window);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    // The drawing's y runs upwards.
    painter.translate(0, icon.height);
    painter.scale(1, -1);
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

QtStatusItem::QtStatusItem(StatusItems::Handlers handlers)
    : handlers_(std::move(handlers)), menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>()) {
    menu_->setObjectName(QStringLiteral("statusMenu"));
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (handlers_.menuWillOpen) handlers_.menuWillOpen();
    });
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });
}

QtStatusItem::~QtStatusItem() {
    tray_->hide();
    tray_->setContextMenu(nullptr);
}

bool QtStatusItem::hasButton() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtStatusItem::setVisible(bool visible) {
    wantsVisible_ = visible;
    // Without a picture there is nothing to show (there is none without a tray): shown with it.
    tray_->setVisible(visible && !tray_->icon().isNull());
}

void QtStatusItem::setImage(const StatusIcon& icon) {
    QIcon drawn;
    // The status area picks its size; the drawing's own first.
    for (const double scale : {1.0, 2.0})
        drawn.addPixmap(QPixmap::fromImage(renderStatusIcon(icon, scale)));
    tray_->setIcon(drawn);
    if (wantsVisible_ && !tray_->isVisible()) tray_->setVisible(true);
}

void QtStatusItem::setToolTip(const std::string& text) { tray_->setToolTip(QString::fromStdString(text)); }

void QtStatusItem::setAccessibilityDescription(const std::string& text) {
    accessibilityDescription_ = text;
    menu_->setAccessibleName(QString::fromStdString(text));
}

void QtStatusItem::setMenu(const StatusMenu& menu) {
    menu_->clear();
    for (QMenu* submenu : submenus_) submenu->deleteLater();
    submenus_.clear();
    fill(menu_.get(), menu);
}

void QtStatusItem::fill(QMenu* menu, const StatusMenu& entries) {
    for (const auto& entry : entries) {
        if (entry.isSeparator) {
            menu->addSeparator();
            continue;
        }
        // Shown as written: "&" marks no access key here.
        const QString title = PlainText::withoutMnemonic(QString::fromStdString(entry.title));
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
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!entry.keyEquivalent.empty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(entry.keyEquivalent)));
        if (entry.action.empty()) continue;
        connect(action, &QAction::triggered, this, [this, entry] {
            if (handlers_.entryChosen) handlers_.entryChosen(entry);
        });
    }
}

std::shared_ptr<StatusItem> QtStatusItems::addItem(Handlers handlers) {
    return std::make_shared<QtStatusItem>(std::move(handlers));
}

void QtStatusItems::removeItem(const std::shared_ptr<StatusItem>& item) { item->setVisible(false); }

}  // namespace velmo::platform::linux_impl

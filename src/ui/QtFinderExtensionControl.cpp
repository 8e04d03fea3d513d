/*
 * Keeps three things in step: the stored flag, the entries in the file managers, and the window
 * that shows both. A change runs one way: store the flag, install or remove the entries, refill
 * the window, then announce it. The flag in the suite is the one truth, and the check box is
 * always set from it. The entry reports are cached between changes. The window is built on first
 * use and afterwards only hidden and shown again.
 */
#include "ui/QtFinderExtensionControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/linux/PlainText.h"
#include "shared/FinderSuiteKeys.h"

namespace velmo {

using platform::linux_impl::FileManagerEntries;

QtFinderExtensionControl::QtFinderExtensionControl(std::shared_ptr<platform::Defaults> suite,
                                                   FileManagerEntries entries)
    : suite_(std::move(suite)), entries_(std::move(entries)) {}

const std::vector<platform::linux_impl::FileManagerEntryReport>& QtFinderExtensionControl::entryReports()
    const {
    // The cache is mutable so that this const method can fill it. The returned reference leads
    // into the cache, so a later change replaces the reports behind it.
    if (!reports_) reports_ = entries_.statuses();
    return *reports_;
}

// The window has no parent to delete it. The QPointer is null if it was never built or is already
// gone, and deleting null does nothing.
QtFinderExtensionControl::~QtFinderExtensionControl() { delete window_.data(); }

bool QtFinderExtensionControl::isExtensionEnabled() const {
    // Without a suite the extension counts as off.
    return suite_ && suite_->boolValue(FinderSuiteKeys::extensionEnabled);
}

void QtFinderExtensionControl::setExtensionEnabled(bool enabled) {
    if (suite_) {
        // The flag goes in before the entries change, since the host they start reads the same
        // suite, and fillWindow() below reads it back for the check box.
        suite_->set(FinderSuiteKeys::extensionEnabled, enabled);
        suite_->synchronize();
    }
    if (enabled) {
        reports_ = entries_.install();
    } else {
        entries_.remove();
        // Reads the state after the removal, so the cache no longer holds what the last install
        // reported.
        reports_ = entries_.statuses();
    }
    fillWindow();
    // Comes last, so a listener that asks for the state or the reports already gets the new ones.
    extensionEnabledChanged.emit();
}

void QtFinderExtensionControl::refreshEntries() {
    // Nothing is announced, as the flag itself has not changed. While the extension is off this
    // does not touch the entries or fill the cache.
    if (isExtensionEnabled()) reports_ = entries_.install();
}

void QtFinderExtensionControl::showExtensionManagementInterface() {
    if (!window_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        // Closing only hides the window. window_ stays set, and the next call takes the other
        // branch with the same widget.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setObjectName("finderExtensionWindow");
        window->setWindowTitle("File Manager Extension");
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(20, 20, 20, 16);
        layout->setSpacing(10);

        auto* box = new QCheckBox("Velmo File Manager Extension", window);
        box->setObjectName("extensionCheckBox");
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
        layout->addWidget(box);
        auto* detail =
            new QLabel("Menampilkan tindakan Velmo saat kamu klik kanan file di file manager.", window);
        detail->setObjectName("extensionDetail");
        detail->setWordWrap(true);
        detail->setContentsMargins(24, 0, 0, 6);
        layout->addWidget(detail);

        auto* managers = new QWidget(window);
        managers->setObjectName("fileManagers");
        auto* grid = new QGridLayout(managers);
        grid->setContentsMargins(24, 0, 0, 0);
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(6);
        layout->addWidget(managers);

        // Shown while the program the entries would start is not there.
        auto* missing = new QLabel(window);
        missing->setObjectName("missingHost");
        missing->setWordWrap(true);
        missing->setTextFormat(Qt::PlainText);
        missing->setContentsMargins(24, 0, 0, 0);
        layout->addWidget(missing);

        auto* note = new QLabel("Buka ulang file manager-nya biar menu Velmo muncul.", window);
        note->setObjectName("restartNote");
        note->setWordWrap(true);
        layout->addWidget(note);

        auto* buttons = new QDialogButtonBox(window);
        QPushButton* close = buttons->addButton("Tutup", QDialogButtonBox::AcceptRole);
        close->setObjectName("closeButton");
        close->setDefault(true);
        layout->addWidget(buttons);

        QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
        // Capturing this is sound because the destructor deletes the window, and with it the
        // connection. A box that already matches the stored flag writes nothing.
        QObject::connect(box, &QCheckBox::toggled, window, [this](bool checked) {
            if (checked != isExtensionEnabled()) setExtensionEnabled(checked);
        });
        window->setMinimumWidth(440);
        // Has to be set before fillWindow(), which returns at once while there is no window.
        window_ = window;
        // The file managers may have come or gone since: read again unless just written.
        if (!isExtensionEnabled()) reports_ = entries_.statuses();
        fillWindow();
        // Sized after the rows are in, because the centring below uses this size. A window of 440
        // by 300 has its centre at (219, 149), so over an opener centred at (800, 500) it moves to
        // (581, 351).
        window->adjustSize();
        // Over the window it was opened from.
        if (const QWidget* opener = QApplication::activeWindow())
            window->move(opener->frameGeometry().center() - window->rect().center());
    } else {
        // While the extension is on, the reports of the last install are kept instead of being
        // read again.
        if (!isExtensionEnabled()) reports_ = entries_.statuses();
        fillWindow();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void QtFinderExtensionControl::fillWindow() {
    if (!window_) return;
    auto* box = window_->findChild<QCheckBox*>("extensionCheckBox");
    // setChecked() would otherwise emit toggled and run the check box's handler in the middle of a
    // refill.
    const QSignalBlocker blocker(box);
    box->setChecked(isExtensionEnabled());

    auto* managers = window_->findChild<QWidget*>("fileManagers");
    auto* grid = static_cast<QGridLayout*>(managers->layout());
    // Taking item 0 moves the others up, so the loop ends when the grid is empty. A layout item
    // does not own its widget, so both are deleted.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const auto& report : entryReports()) {
        auto* name =
            platform::linux_impl::PlainText::label(QString::fromStdString(report.fileManager), managers);
        auto* status = platform::linux_impl::PlainText::label(
            QString::fromUtf8(platform::linux_impl::statusText(report.status).data()), managers);
        status->setObjectName(QString::fromStdString("status:" + report.fileManager));
        // A disabled label is drawn dimmed, so only the file managers that are ready stand out.
        status->setEnabled(report.status == platform::linux_impl::FileManagerEntryStatus::ready);
        grid->addWidget(name, row, 0);
        grid->addWidget(status, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);

    auto* missing = window_->findChild<QLabel*>("missingHost");
    // The path is bytes in the file system's encoding, hence decodeName. The label is hidden when
    // no program is missing, so it takes no room in the layout.
    const auto program = entries_.missingProgram();
    missing->setText(
        program ? QString("Program %1 nggak ada atau nggak bisa dijalanin, jadi menu Velmo belum bisa "
                          "dipasang. Pasang ulang Velmo.")
                      .arg(QFile::decodeName(program->c_str()))
                : QString());
    missing->setVisible(program.has_value());
}

}  // namespace velmo

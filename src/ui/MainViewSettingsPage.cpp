// The Settings page of the main view: the program's own preferences and housekeeping. Every switch
// shows what the settings store holds and writes through the runtime's actions, so a refused change
// springs back at the next sync; every button calls one action.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "ui/ElidedLabel.h"
#include "ui/FeatureToggleRow.h"
#include "ui/MainView.h"
#include "ui/PageLayout.h"
#include "ui/UiTheme.h"

namespace velmo {

namespace {

// An action that may still be empty: the button does nothing rather than fail.
std::function<void()> calling(const std::function<void()>& action) {
    // The lambda keeps its own copy of the action, so it stays valid after the reference is gone.
    // The test for an empty action runs at each click but on that copy: an action put into
    // `actions_` after the row was built does not reach this button.
    return [action] {
        if (action) action();
    };
}

}  // namespace

// Bindings: the getter reads the store, the setter hands the new value to the runtime's action.

FlagBinding MainView::settingsBinding(support::Published<bool> AppSettings::*flag,
                                      std::function<void(bool)> MainViewActions::*action) const {
    // The two member pointers choose the flag and its action, so the switches below share this one
    // function. The flag is read anew at each call, so a row shows the store's present value and
    // not the one from when the page was built.
    return {[settings = models_.appSettings, flag] { return ((*settings).*flag).get(); },
            [set = actions_.*action](bool value) {
                // With no action set the new value is dropped and the store stays as it was, so
                // the next sync puts the switch back.
                if (set) set(value);
            }};
}

FlagBinding MainView::launchAtLoginBinding() const {
    return settingsBinding(&AppSettings::launchAtLogin, &MainViewActions::setLaunchAtLogin);
}
FlagBinding MainView::runInBackgroundBinding() const {
    return settingsBinding(&AppSettings::runInBackground, &MainViewActions::setRunInBackground);
}
FlagBinding MainView::showMenuBarIconBinding() const {
    return settingsBinding(&AppSettings::showMenuBarIcon, &MainViewActions::setShowMenuBarIcon);
}
FlagBinding MainView::hideDockIconBinding() const {
    return settingsBinding(&AppSettings::hideDockIconOnWindowClose,
                           &MainViewActions::setHideDockIconOnWindowClose);
}
FlagBinding MainView::automaticUpdatesBinding() const {
    return settingsBinding(&AppSettings::automaticUpdates, &MainViewActions::setAutomaticUpdates);
}

// Unlike the switches, this writes straight to the store without an action in between. The picker
// here and the one in the Shortcuts page's Cleaning Mode section both use it, so the two show and
// change the same number of minutes.
Binding<int> MainView::autoExitMinutesBinding() const {
    // The store ignores a value it does not offer.
    return {
        [settings = models_.appSettings] { return settings->cleaningModeAutoExitMinutes.get(); },
        [settings = models_.appSettings](int minutes) { settings->setCleaningModeAutoExitMinutes(minutes); }};
}

// Rows

FeatureToggleRow* MainView::settingsToggleRow(const QString& title, const QString& detail,
                                              FlagBinding binding, std::function<bool()> disabled) {
    // These rows have no status text of their own, hence the callback that returns nullopt. Only
    // `disabled` can differ in behaviour from one row to the next.
    return featureToggleRow(
        title, detail, std::move(binding), [] { return false; }, [] { return std::nullopt; },
        std::move(disabled));
}

// Built directly with featureToggleRow because settingsToggleRow leaves no room for a status text,
// which this row needs.
FeatureToggleRow* MainView::showPanelIconRow() {
    // Where this session's panel shows no icons, the detail says how to reach Velmo instead.
    FeatureToggleRow* row = featureToggleRow(
        "Show Panel Icon", "Velmo bisa diakses dari ikonnya di panel.", showMenuBarIconBinding(),
        [] { return false; },
        [unseen = actions_.isPanelIconUnseen]() -> std::optional<QString> {
            // An unset callback counts as "the icon can be seen": nullopt leaves the ordinary
            // detail in place.
            if (!unseen || !unseen()) return std::nullopt;
            return QString(kPanelIconUnseenText);
        },
        [] { return false; });
    row->setObjectName("showPanelIconRow");
    return row;
}

// The detail and the button label are passed empty because the first sync fills in both before the
// row is returned.
QWidget* MainView::updateRow() {
    const auto update = models_.updatePresentation;
    // Without an update presentation the row is never busy and keeps offering "Check Update".
    const auto busy = [update] { return update && update->isBusy(); };
    QWidget* row = PageLayout::actionRow("Update Velmo", QString(), QString(), PageLayout::ButtonRole::none,
                                         calling(actions_.checkForUpdates));
    row->setObjectName("updateRow");
    // The page's list of syncs may hold this callback longer than the row lives. The QPointers
    // turn null when the widgets are deleted, and the sync then does nothing.
    const auto sync = [busy, detail = QPointer<ElidedLabel>(row->findChild<ElidedLabel*>("rowDetail")),
                       button = QPointer<QPushButton>(row->findChild<QPushButton*>("rowButton"))] {
        if (!detail || !button) return;
        const bool working = busy();
        const QString line = working ? "Lagi download dan cek paket resmi…"
                                     : "Cek update, download, lalu buka installer resminya.";
        // Texts are set only when they differ, so a sync that brings no change leaves the widgets
        // alone.
        if (detail->text() != line) detail->setText(line);
        const QString label = working ? "Working…" : "Check Update";
        if (button->text() != label) button->setText(label);
    };
    sync();
    pageSyncs_.push_back(sync);
    return row;
}

// Each choice is a label with its value. The value is kept as the item's data, so the binding
// deals in values and never in list positions, and the order of the choices can change freely. The
// row's layout must stay a QHBoxLayout: cleaningModeStartSection casts to it to add a button.
QWidget* MainView::pickerRow(const QString& title, const QString& detail, const QString& name,
                             const QString& accessibleName,
                             const std::vector<std::pair<QString, int>>& choices, int width,
                             Binding<int> binding) {
    auto* row = new QWidget;
    // The row's name comes from the picker's: "autoExitMinutes" gives "autoExitMinutesRow".
    row->setObjectName(name + "Row");
    auto* layout = new QHBoxLayout(row);  // the style's own spacing
    layout->addWidget(PageLayout::rowText(title, detail), 0, Qt::AlignVCenter);
    // The expanding spacer takes up the free width and so pushes the picker to the right edge.
    layout->addSpacerItem(
        new QSpacerItem(pickerSpacerMinimum, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* picker = new QComboBox;
    picker->setObjectName(name);
    picker->setAccessibleName(accessibleName);
    picker->setFixedWidth(width);
    for (const auto& [text, value] : choices) picker->addItem(text, value);
    layout->addWidget(picker, 0, Qt::AlignVCenter);
    PageLayout::compactRow(row);

    // The picker shows what the model holds: a value it refused leaves the picker where it was.
    const auto sync = [binding, picker = QPointer<QComboBox>(picker)] {
        if (!picker) return;
        // A held value that is not among the choices gives -1, which leaves the picker with
        // nothing selected rather than with a wrong choice.
        const int index = picker->findData(binding.get());
        if (picker->currentIndex() != index) {
            // Keeps this correction from being announced as a change of index.
            const QSignalBlocker blocker(picker);
            picker->setCurrentIndex(index);
        }
    };
    // `activated` comes from the user's choice only, not from setCurrentIndex, so a sync can never
    // write back to the model. The sync after the write reads the model again: if it kept its old
    // value, the picker returns to that entry at once.
    connect(picker, &QComboBox::activated, this, [binding, sync, picker](int index) {
        binding.set(picker->itemData(index).toInt());
        sync();
    });
    sync();
    pageSyncs_.push_back(sync);
    return row;
}

// Each call builds new widgets and, through updateRow and pickerRow, adds their syncs to
// `pageSyncs_`.
std::vector<QWidget*> MainView::settingsView() {
    using Role = PageLayout::ButtonRole;
    // Captured by the "Hide Taskbar Icon" row, which reads both flags anew whenever it is asked.
    // With running in the background on and the panel icon off, !(true && false) is true and the
    // row is disabled; only with both on can it be used.
    const auto settings = models_.appSettings;

    // The label is for the user and the number for the store: an offered 5 would read "5 menit"
    // and carry 5.
    std::vector<std::pair<QString, int>> autoExitChoices;
    for (const int minutes : AppSettings::allowedAutoExitMinutes)
        autoExitChoices.emplace_back(QString::number(minutes) + " menit", minutes);
    QWidget* autoExit = pickerRow(
        "Cleaning / Cat Mode auto exit", "Keluar otomatis, jaga-jaga kalau kamu lupa.", "autoExitMinutes",
        "Auto exit", autoExitChoices, autoExitPickerWidth, autoExitMinutesBinding());

    QWidget* application = PageLayout::section(
        "Application",
        {settingsToggleRow("Launch at Login", "Velmo otomatis jalan pas nyalain/restart.",
                           launchAtLoginBinding(), [] { return false; }),
         settingsToggleRow("Run in Background", "Velmo tetep jalan di belakang, tweaks tetep aktif.",
                           runInBackgroundBinding(), [] { return false; }),
         showPanelIconRow(),
         // Hiding the Dock icon needs a way back: the program keeps running and its status item shows.
         settingsToggleRow(
             "Hide Taskbar Icon on Window Close", "Sembunyikan ikon dari taskbar pas window Velmo ditutup.",
             hideDockIconBinding(),
             [settings] { return !(settings->runInBackground.get() && settings->showMenuBarIcon.get()); }),
         settingsToggleRow("Automatic Updates",
                           "Download update resmi otomatis. Kamu tetep pegang tombol pasangnya.",
                           automaticUpdatesBinding(), [] { return false; }),
         updateRow(),
         PageLayout::actionRow("Panduan Setup",
                               "Cek izin Velmo di desktop ini dan buka pengaturan yang dibutuhkan.",
                               "Buka Panduan", Role::none, calling(actions_.showSetupGuide)),
         autoExit});

    // Four buttons here and in this section's neighbours go through `calling`, which copes with an
    // unset action. Reset needs no such guard, since it calls the view itself.
    QWidget* backup = PageLayout::section(
        "Backup & Recovery",
        {PageLayout::actionRow("Backup Settings…", "Simpan pengaturan Velmo buat jaga-jaga.", "Backup",
                               Role::none, calling(actions_.exportSettings)),
         PageLayout::actionRow("Restore Settings…", "Kembalikan pengaturan Velmo dari file backup.",
                               "Restore", Role::none, calling(actions_.importSettings)),
         PageLayout::actionRow("Turn Off All Tweaks", "Matiin semua tweak yang lagi aktif.", "Apply",
                               Role::destructive, calling(actions_.deactivateAllTweaks)),
         // Only raises the confirmation; its "Reset" resets.
         PageLayout::actionRow("Reset Velmo", "Balikin semua pengaturan seperti baru.", "Reset",
                               Role::destructive, [this] { setShowResetConfirmation(true); })});

    // The click only calls showUninstallGuide; none of the steps named in the detail are carried
    // out here.
    QWidget* uninstall = PageLayout::section(
        "Uninstall",
        {PageLayout::actionRow("Uninstall Velmo",
                               "Matikan File Manager Extension, bersihkan data Velmo, lalu pindahkan "
                               "aplikasinya ke Trash.",
                               "Mulai", Role::destructive, calling(actions_.showUninstallGuide))});

    // Stands outside the sections as the last widget of the page. Without word wrap the label
    // would ask for the width of its whole sentence and widen the page.
    auto* note = new QLabel(
        "Cleaning Mode, Cat Mode, Keep Awake, dan fitur sementara lain nggak bakal nyala sendiri.");
    note->setObjectName("closingNote");
    note->setWordWrap(true);
    UiTheme::apply(note, UiTheme::TextStyle::caption, UiTheme::Weight::regular);
    UiTheme::applyForeground(note, UiTheme::SemanticColor::secondaryLabel);

    return {application, backup, uninstall, note};
}

}  // namespace velmo

// The Tweaks page of the main view: its sections, rows and the bindings of their switches.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <utility>

#include "ui/ExtensionGate.h"
#include "ui/FeatureToggleRow.h"
#include "ui/MainView.h"
#include "ui/PageLayout.h"

namespace velmo {

namespace {

// The Keep Awake durations the picker offers, in its order.
const std::pair<const char*, int> keepAwakeChoices[] = {
    {"15 menit", 15}, {"30 menit", 30}, {"1 jam", 60}, {"2 jam", 120}, {"Sampai dimatikan", 0}};

// A switch shows on only while its feature is active; waiting for a confirmation or failed is off.
bool isOn(const FeatureState& state) { return state.kind() == FeatureState::Kind::active; }

// Busy while something is under way that the user cannot interrupt from the switch.
bool isBusy(const FeatureState& state) {
    switch (state.kind()) {
        case FeatureState::Kind::requestingPermission:
        case FeatureState::Kind::activating:
        case FeatureState::Kind::deactivating:
            return true;
        // Any other kind leaves the switch usable, active among them, so a running feature can
        // still be turned off.
        default:
            return false;
    }
}

// A feature this session cannot run at all is locked like a row waiting for the extension, with its
// reason under it; a click on it does nothing. The session is asked once, when the page is built.
void lockToggleForSession(FeatureToggleRow* row, const std::optional<std::string>& reason) {
    // Without a reason the row gets neither lock text nor gate and keeps its normal behaviour.
    if (!reason) return;
    row->setLockReason([text = QString::fromStdString(*reason)] { return std::optional(text); });
    // The condition is a constant false, so this gate has nothing to follow and, unlike the
    // extension gates below, is not registered in pageSyncs_. The empty action is what makes a
    // click do nothing.
    ExtensionGate::attach(row, [] { return false; }, {});
}

}  // namespace

// Joins the two halves in page order. Each call builds new widgets and adds their syncs to
// pageSyncs_ again, so it is meant for building the page, not for refreshing it; syncPages does
// that.
std::vector<QWidget*> MainView::tweaksView() {
    std::vector<QWidget*> sections = tweaksViewAboveFold();
    for (QWidget* section : tweaksViewBelowFold()) sections.push_back(section);
    return sections;
}

// The System section alone fills the window at its least height.
std::vector<QWidget*> MainView::tweaksViewAboveFold() { return {systemSection()}; }

// The braced list is evaluated from left to right, so the sections are built, and their syncs
// registered, in the order they appear on the page.
std::vector<QWidget*> MainView::tweaksViewBelowFold() {
    return {finderSection(), finderCopySection(), finderInspectSection(), finderActionsSection()};
}

// The common base of the switch rows: makes the row and registers its sync, so that syncPages
// brings it in line with its binding and the three callbacks. The callbacks are kept by the row
// and asked again later, so they must own or outlive whatever they read.
FeatureToggleRow* MainView::featureToggleRow(const QString& title, const QString& detail, FlagBinding binding,
                                             std::function<bool()> busy,
                                             std::function<std::optional<QString>()> status,
                                             std::function<bool()> disabled) {
    auto* row = new FeatureToggleRow(title, detail, std::move(binding), std::move(busy), std::move(status),
                                     std::move(disabled));
    // pageSyncs_ does not own the row. The QPointer turns null when the row is deleted, and the
    // entry left in the list then does nothing.
    pageSyncs_.push_back([row = QPointer<FeatureToggleRow>(row)] {
        if (row) row->sync();
    });
    return row;
}

// A switch row driven by a permissioned view model. The callbacks share ownership of the model, so
// it lives at least as long as they do. The two cleaning modes pass through here as well, so
// CleaningModeViewModel has to stay convertible to PermissionedEventTapViewModel.
FeatureToggleRow* MainView::tweakRow(const QString& title, const QString& detail, FlagBinding binding,
                                     const std::shared_ptr<PermissionedEventTapViewModel>& viewModel) {
    // One test serves as both the busy and the disabled callback: while a permission request or a
    // state change is running, the row shows it and also refuses a new click.
    const auto busy = [viewModel] { return isBusy(viewModel->state.get()); };
    FeatureToggleRow* row = featureToggleRow(
        title, detail, std::move(binding), busy,
        [viewModel]() -> std::optional<QString> {
            if (const auto text = viewModel->statusText()) return QString::fromStdString(*text);
            return std::nullopt;
        },
        busy);
    // Done last, because the lock is put on a finished row. With no unavailable text this changes
    // nothing.
    lockToggleForSession(row, viewModel->unavailableText());
    return row;
}

// Runs the syncs in the order they were registered. A sync must not build rows or otherwise add to
// pageSyncs_, since growing the vector would invalidate the iterators of this loop.
void MainView::syncPages() {
    for (const auto& sync : pageSyncs_) sync();
}

// Bindings

FlagBinding MainView::modeBinding(const std::shared_ptr<CleaningModeViewModel>& model,
                                  const std::shared_ptr<CleaningModeViewModel>& other) const {
    // The switch reads the model's state, not the last click, so a request that fails leaves it
    // off at the next sync. Example: with Cat Mode active, switching Cleaning Mode on deactivates
    // Cat Mode at once and queues requestEnable for Cleaning Mode.
    return {[model] { return isOn(model->state.get()); },
            [model, other, mainLoop = mainLoop_](bool on) {
                // Switching off acts at once on this mode alone; the other one is not touched.
                if (!on) {
                    model->deactivate();
                    return;
                }
                // The other mode ends before this one's enable flow starts.
                other->deactivate();
                // Posted, so the switch's handler returns before the enable flow begins. The weak
                // pointer keeps the queued task from prolonging the model's life; if the model is
                // gone by then, the task does nothing.
                mainLoop->post([weak = std::weak_ptr(model)] {
                    if (const auto m = weak.lock()) m->requestEnable();
                });
            }};
}

FlagBinding MainView::tweakBinding(const std::shared_ptr<PermissionedEventTapViewModel>& viewModel,
                                   std::function<void(bool)> remember) const {
    // On and off are not symmetric: on only queues a request and does not call remember, while off
    // deactivates at once and calls remember(false). The getter follows the model's state, so the
    // switch reads on only after the request has led to an active feature.
    return {[viewModel] { return isOn(viewModel->state.get()); },
            [viewModel, remember = std::move(remember), mainLoop = mainLoop_](bool on) {
                if (on) {
                    // The confirmation stores the restore flag once the tweak is active.
                    mainLoop->post([weak = std::weak_ptr(viewModel)] {
                        // The task holds no ownership, so a model released before the main loop
                        // gets here is skipped.
                        if (const auto vm = weak.lock()) vm->requestEnable();
                    });
                    // Nothing is remembered at this point, because the request may still be
                    // refused or fail.
                    return;
                }
                viewModel->deactivate();
                // An empty std::function throws when called, so a tweak without a remember action
                // needs this test.
                if (remember) remember(false);
            }};
}

// This binding and the five after it pair a view model with the remember action of the same tweak.
// The pair must match, or switching one tweak off would clear the flag of another. The action is
// copied into the binding, so replacing it in actions_ later does not reach rows already built.
FlagBinding MainView::fineMediaControlsBinding() const {
    return tweakBinding(models_.fineMediaControlsViewModel, actions_.rememberFineMediaControls);
}
FlagBinding MainView::smoothScrollingBinding() const {
    return tweakBinding(models_.smoothScrollingViewModel, actions_.rememberSmoothScrolling);
}
FlagBinding MainView::reverseScrollBinding() const {
    return tweakBinding(models_.reverseScrollViewModel, actions_.rememberReverseScroll);
}
FlagBinding MainView::finderCutPasteBinding() const {
    return tweakBinding(models_.finderCutPasteViewModel, actions_.rememberFinderCutPaste);
}
FlagBinding MainView::finderOpenWithReturnBinding() const {
    return tweakBinding(models_.finderOpenWithReturnViewModel, actions_.rememberFinderOpenWithReturn);
}
FlagBinding MainView::finderBackspaceBinding() const {
    return tweakBinding(models_.finderBackspaceViewModel, actions_.rememberFinderBackspace);
}

// Sections

void MainView::returnFocusWhenModeEnds(FeatureToggleRow* row,
                                       const std::shared_ptr<CleaningModeViewModel>& mode) {
    // Holds the previous state between signals; it is on the heap so that copies of the handler
    // share one value. Only the step out of active counts. Example: active, deactivating, then a
    // resting state gives true, false, false, so the focus call is queued once, at deactivating. A
    // request that fails before becoming active queues nothing.
    auto wasActive = std::make_shared<bool>(false);
    modelConnections_.push_back(mode->state.changed.connect(
        [row = QPointer<FeatureToggleRow>(row), wasActive](const FeatureState& state) {
            const bool active = isOn(state);
            if (*wasActive && !active && row) {
                // The cover had the keyboard; it goes back to the switch that started the mode, once the
                // row has followed the new state.
                QMetaObject::invokeMethod(
                    row,
                    [row] {
                        // Checked when the queued call runs, since the window may have been hidden
                        // in the meantime; a hidden window is not brought forward just to take the
                        // focus.
                        if (!row || !row->window()->isVisible()) return;
                        // The window is activated first, because a widget receives keys only while
                        // its window is the active one.
                        row->window()->activateWindow();
                        row->toggle()->setFocus(Qt::OtherFocusReason);
                    },
                    Qt::QueuedConnection);
            }
            *wasActive = active;
        }));
}

// The two mode rows are made ahead of the list because they are needed twice: in the section and
// for the return of the focus. Their bindings name each other's model, which is how turning one on
// ends the other.
QWidget* MainView::systemSection() {
    const auto& m = models_;
    FeatureToggleRow* cleaning = tweakRow(
        "Cleaning Mode", "Bersihin komputer dan layar tanpa kepencet apa-apa. Tekan Super 6x buat balik.",
        modeBinding(m.cleaningModeViewModel, m.catModeViewModel), m.cleaningModeViewModel);
    FeatureToggleRow* cat = tweakRow(
        "Cat Mode", "Kunci semua input, layar tetep nyala. Aman dari kucing. Tekan Super 6x buat balik.",
        modeBinding(m.catModeViewModel, m.cleaningModeViewModel), m.catModeViewModel);
    // Each row must be tied to its own mode, or the focus would land on the switch that did not
    // start it.
    returnFocusWhenModeEnds(cleaning, m.cleaningModeViewModel);
    returnFocusWhenModeEnds(cat, m.catModeViewModel);
    return PageLayout::section(
        "System",
        {cleaning, cat,
         tweakRow("Fine Volume & Brightness", "Atur volume dan brightness lebih halus, nggak lompat-lompat.",
                  fineMediaControlsBinding(), m.fineMediaControlsViewModel),
         tweakRow("Smooth Scrolling", "Bikin gerakan roda mouse lebih halus. Trackpad tetap seperti biasa.",
                  smoothScrollingBinding(), m.smoothScrollingViewModel),
         tweakRow("Reverse Scroll", "Balik arah roda mouse tanpa mengubah arah trackpad.",
                  reverseScrollBinding(), m.reverseScrollViewModel),
         utilityRow("Keep Awake", "Biar komputer ini nggak tidur pas download, presentasi, atau kerja lama.",
                    utilityBinding(&UtilityViewModel::keepAwake,
                                   [vm = m.utilityViewModel](bool on) { vm->setKeepAwake(on); })),
         keepAwakeDurationRow(),
         utilityRow("Hide Mouse Cursor", "Sembunyiin pointer kalau lagi nggak dipake.",
                    utilityBinding(&UtilityViewModel::hideMouseCursor,
                                   [vm = m.utilityViewModel](bool on) {
                                       // The setting goes to the service first, and the flag is
                                       // then read back from it instead of being copied from the
                                       // argument. If the service keeps the setting off, the flag
                                       // and with it the switch stay off too.
                                       vm->pointerService()->setHideWhenIdle(on);
                                       vm->hideMouseCursor = vm->pointerService()->hidesWhenIdle();
                                   }),
                    m.utilityViewModel->pointerService()->sessionUnavailableText()),
         utilityRow("Center Mouse Pointer", "Taruh pointer di tengah layar tiap komputer ini dibuka.",
                    utilityBinding(&UtilityViewModel::centerMousePointer,
                                   [vm = m.utilityViewModel](bool on) {
                                       // Same order as above: set, then publish what the service
                                       // reports.
                                       vm->pointerService()->setCenterAfterWake(on);
                                       vm->centerMousePointer = vm->pointerService()->centersAfterWake();
                                   }),
                    m.utilityViewModel->pointerService()->sessionUnavailableText())});
}

// These rows are driven by their own view models and not by the file manager extension, so they go
// into a plain section without the lock note and stay usable while the extension is off.
QWidget* MainView::finderSection() {
    const auto& m = models_;
    return PageLayout::section(
        "File Manager", {tweakRow("File Manager Cut & Paste",
                                  "Cut dan pindahin file pake Ctrl+X lalu Ctrl+V, kayak di Windows.",
                                  finderCutPasteBinding(), m.finderCutPasteViewModel),
                         tweakRow("Open Files with Return", "Buka file atau folder cukup pake tombol Return.",
                                  finderOpenWithReturnBinding(), m.finderOpenWithReturnViewModel),
                         tweakRow("Delete Key to Trash", "Buang file ke Trash cukup pake tombol Backspace.",
                                  finderBackspaceBinding(), m.finderBackspaceViewModel)});
}

// Utility rows

FlagBinding MainView::utilityBinding(support::Published<bool> UtilityViewModel::*flag,
                                     std::function<void(bool)> operation) const {
    // The member pointer lets one getter serve different flags: with &UtilityViewModel::keepAwake
    // it reads vm->keepAwake. The setter does not write the flag itself, so the operation has to
    // update it, or the next sync puts the switch back.
    return {[vm = models_.utilityViewModel, flag] { return ((*vm).*flag).get(); },
            [operation = std::move(operation)](bool on) { operation(on); }};
}

FeatureToggleRow* MainView::utilityRow(const QString& title, const QString& detail, FlagBinding binding,
                                       const std::optional<std::string>& sessionUnavailable) {
    // Utility switches have no permission flow, hence the fixed answers: not busy, no status text,
    // not disabled. Only a session reason can lock such a row.
    FeatureToggleRow* row = featureToggleRow(
        title, detail, std::move(binding), [] { return false; }, [] { return std::nullopt; },
        [] { return false; });
    lockToggleForSession(row, sessionUnavailable);
    return row;
}

Binding<int> MainView::keepAwakeDurationBinding() const {
    // The duration is stored even while Keep Awake is off and then waits for the next time it is
    // switched on.
    return {[vm = models_.utilityViewModel] { return vm->keepAwakeMinutes.get(); },
            [vm = models_.utilityViewModel](int minutes) {
                const auto& allowed = UtilityViewModel::allowedKeepAwakeMinutes;
                // A value outside the allowed list is dropped and the old duration stays. Each
                // entry of keepAwakeChoices therefore has to be in that list too, or picking it
                // would have no effect.
                if (std::find(allowed.begin(), allowed.end(), minutes) == allowed.end()) return;
                // Stored before the call below, which passes no duration of its own. Example: Keep
                // Awake is on with 60 and the user picks 15; 15 is stored first, then
                // setKeepAwake(true) starts the count anew.
                vm->keepAwakeMinutes = minutes;
                // Counts the new duration from now; 0 ends a pending automatic off.
                if (vm->keepAwake.get()) vm->setKeepAwake(true);
            }};
}

QWidget* MainView::keepAwakeDurationRow() {
    std::vector<std::pair<QString, int>> choices;
    // Copies the table in order, turning its UTF-8 texts into QString; the minutes are the values
    // the binding receives.
    for (const auto& [text, minutes] : keepAwakeChoices) choices.emplace_back(text, minutes);
    return pickerRow("Keep Awake duration", "Matiin otomatis biar baterai nggak bablas.", "keepAwakeDuration",
                     "Duration", choices, keepAwakePickerWidth, keepAwakeDurationBinding());
}

// The file manager action rows

QWidget* MainView::finderMenuToggleRow(const QString& title, const QString& detail, FinderAction action) {
    // The switch is disabled while the extension is off. The gate attached below covers that state
    // and sends a click to the extension's management interface instead.
    FeatureToggleRow* row = featureToggleRow(
        title, detail, finderMenuBinding(action), [] { return false; }, [] { return std::nullopt; },
        [this] { return !isFinderExtensionEnabled(); });
    // No length is passed, so the raw value is read up to its terminating zero and must have one.
    row->setProperty("finderAction", QString::fromUtf8(rawValue(action).data()));
    // Unlike a session lock, this condition can change while the page is open, so the gate gets
    // its own sync. It runs after the row's sync, which featureToggleRow has already registered.
    ExtensionGate* gate = ExtensionGate::attach(
        row, [this] { return isFinderExtensionEnabled(); }, [this] { extensionTapAction(); });
    pageSyncs_.push_back([gate = QPointer<ExtensionGate>(gate)] {
        if (gate) gate->sync();
    });
    return row;
}

// Put together by hand because it carries two controls: a button that performs the action now and
// a switch for its menu entry. Since this is no FeatureToggleRow, it also needs its own sync for
// both.
QWidget* MainView::finderMenuActionRow(const QString& title, const QString& detail, FinderAction action) {
    auto* row = new QWidget;
    row->setObjectName("finderMenuActionRow");
    row->setProperty("finderAction", QString::fromUtf8(rawValue(action).data()));
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(PageLayout::rowSpacing);
    layout->addWidget(PageLayout::rowText(title, detail), 0, Qt::AlignVCenter);
    layout->addSpacerItem(
        new QSpacerItem(PageLayout::rowSpacerMinimum, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QPushButton* choose = PageLayout::smallButton("Choose…");
    choose->setObjectName("chooseButton");
    connect(choose, &QPushButton::clicked, this, [this, action] { chooseFinderAction(action); });
    layout->addWidget(choose, 0, Qt::AlignVCenter);
    auto* toggle = new SwitchButton(QString(), SwitchButton::Size::small);
    toggle->setObjectName("menuSwitch");
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    PageLayout::compactRow(row);

    const FlagBinding binding = finderMenuBinding(action);
    // Held by both the switch's handler and pageSyncs_, so the controls are captured as QPointers
    // and checked before use.
    const auto sync = [this, binding, choose = QPointer<QPushButton>(choose),
                       toggle = QPointer<SwitchButton>(toggle)] {
        if (!choose || !toggle) return;
        const bool enabled = isFinderExtensionEnabled();
        // Set silently, because a switched signal from here would run the binding's setter and
        // this sync again.
        toggle->setCheckedSilently(binding.get());
        toggle->setEnabled(enabled);
        choose->setEnabled(enabled);
    };
    // The sync after the set reads the stored value back. With the extension off the setter
    // changes no setting, so the switch returns to where it was.
    connect(toggle, &SwitchButton::switched, this, [binding, sync](bool checked) {
        binding.set(checked);
        sync();
    });
    // Run once now, so the row starts with the right state instead of waiting for the first
    // syncPages.
    sync();
    pageSyncs_.push_back(sync);
    ExtensionGate* gate = ExtensionGate::attach(
        row, [this] { return isFinderExtensionEnabled(); }, [this] { extensionTapAction(); });
    pageSyncs_.push_back([gate = QPointer<ExtensionGate>(gate)] {
        if (gate) gate->sync();
    });
    return row;
}

// A row with a button only. It has no setting and no gate and registers no sync, so its button
// does not depend on the extension even inside an extension section.
QWidget* MainView::finderRow(const QString& title, const QString& detail, FinderAction action) {
    QWidget* row = PageLayout::actionRow(title, detail, "Choose…", PageLayout::ButtonRole::none,
                                         [this, action] { chooseFinderAction(action); });
    row->setObjectName("finderRow");
    row->setProperty("finderAction", QString::fromUtf8(rawValue(action).data()));
    // The result is used without a null check, so actionRow must create a button named
    // "rowButton". The new name matches the button of finderMenuActionRow.
    row->findChild<QPushButton*>("rowButton")->setObjectName("chooseButton");
    return row;
}

// Asks again at the moment of the click, since the extension may have been enabled after the gate
// last synced.
void MainView::extensionTapAction() {
    if (!isFinderExtensionEnabled()) showExtensionManagementInterface();
}

QWidget* MainView::extensionSection(const QString& title, const std::vector<QWidget*>& rows) {
    // The note goes in at index 1 of this section's layout, which relies on section() using a box
    // layout with the header at index 0.
    QWidget* section = PageLayout::section(title, rows);
    QLabel* note = PageLayout::lockNote();
    note->setContentsMargins(PageLayout::sectionHeaderIndent, 0, 0, 0);
    note->setText("Baris yang redup butuh ekstensi Velmo di file manager. Klik salah satunya buat nyalain.");
    // Right under the header.
    static_cast<QBoxLayout*>(section->layout())->insertWidget(1, note);
    // The note shows exactly while the extension is off, and it is synced with the page like the
    // rows it explains.
    const auto sync = [this, note = QPointer<QLabel>(note)] {
        if (note) note->setHidden(isFinderExtensionEnabled());
    };
    sync();
    pageSyncs_.push_back(sync);
    return section;
}

QWidget* MainView::finderCopySection() {
    using A = FinderAction;
    QWidget* section = extensionSection(
        "File Manager — Copy",
        {finderMenuToggleRow("Copy Path", "Salin alamat lengkap file. Tinggal paste di mana aja.",
                             A::copyPath),
         finderMenuToggleRow("Copy Filename", "Salin nama file tanpa ngetik ulang.", A::copyFilename),
         finderMenuToggleRow("Copy File URL", "Salin link lokal buat buka file langsung di komputer ini.",
                             A::copyFileURL),
         finderMenuToggleRow("Copy File Contents", "Salin isi file teks tanpa perlu dibuka.",
                             A::copyContents),
         finderMenuToggleRow("Copy Folder Tree", "Salin susunan folder dan isinya jadi daftar rapi.",
                             A::copyFolderTree)});
    // The first of the file-manager menu's switches: the file manager's entry opens the page here.
    section->setProperty(finderMenuSettingsProperty, true);
    return section;
}

// Compare Files is the one row here without a menu switch, so it comes from finderRow and stays
// usable while the others are locked.
QWidget* MainView::finderInspectSection() {
    using A = FinderAction;
    return extensionSection(
        "File Manager — Inspect",
        {finderMenuToggleRow("File Checksum", "Bikin sidik jari file buat cek isinya masih utuh.",
                             A::checksum),
         finderRow("Compare Files", "Cek beberapa file beneran sama atau cuma namanya doang.",
                   A::compareFiles),
         finderMenuToggleRow("Duplicate Image without Metadata",
                             "Bikin salinan gambar tanpa lokasi dan info kamera. Aslinya aman.",
                             A::removeImageMetadata)});
}

QWidget* MainView::finderActionsSection() {
    using A = FinderAction;
    // The rows from finderMenuActionRow can also be started from this page with their button; the
    // last two can only be switched in or out of the menu.
    return extensionSection(
        "File Manager — Actions",
        {finderMenuActionRow("New Text File", "Bikin file teks kosong dari menu klik kanan.", A::newTextFile),
         finderMenuActionRow("New Markdown File", "Bikin file Markdown kosong dari menu klik kanan.",
                             A::newMarkdownFile),
         finderMenuActionRow("New Word Document", "Bikin dokumen Word kosong dari menu klik kanan.",
                             A::newWordDocument),
         finderMenuActionRow("New Excel Spreadsheet", "Bikin spreadsheet Excel kosong dari menu klik kanan.",
                             A::newExcelSpreadsheet),
         finderMenuActionRow("New PowerPoint Presentation",
                             "Bikin presentasi PowerPoint kosong dari menu klik kanan.",
                             A::newPowerPointPresentation),
         finderMenuActionRow("Open in Terminal", "Buka folder pilihanmu langsung di Terminal.",
                             A::openInTerminal),
         finderMenuToggleRow("Show / Hide Hidden Files",
                             "Tampilin atau sembunyiin file rahasia di file manager.", A::toggleHiddenFiles),
         finderMenuToggleRow("Lock / Unlock Files", "Kunci file biar nggak gampang diubah atau dihapus.",
                             A::toggleLock)});
}

// Where the rows meet the utility view model and the extension facility.

bool MainView::isFinderExtensionEnabled() const {
    // Read live on each call. Gates, notes and setters all ask here, so they agree as soon as they
    // are synced.
    return models_.utilityViewModel->isFinderExtensionEnabled.get();
}

void MainView::showExtensionManagementInterface() {
    // Without an extension facility there is nothing to open, and the call is ignored.
    if (finderExtension_) finderExtension_->showExtensionManagementInterface();
}

FlagBinding MainView::finderMenuBinding(FinderAction action) {
    // A switch is on when its action is in the set of enabled actions. Both callbacks hold the
    // settings object itself, fetched once when the binding is made.
    return {[settings = models_.utilityViewModel->finderMenuSettings(), action] {
                return settings->enabledActions.get().contains(action);
            },
            [this, settings = models_.utilityViewModel->finderMenuSettings(), action](bool on) {
                // With the extension off the click is not stored: the enabled actions stay as they
                // are and the user is led to the management interface instead.
                if (isFinderExtensionEnabled())
                    settings->setEnabled(on, action);
                else
                    showExtensionManagementInterface();
            }};
}

void MainView::chooseFinderAction(FinderAction action) {
    models_.utilityViewModel->performFinderAction(action);
}

}  // namespace velmo

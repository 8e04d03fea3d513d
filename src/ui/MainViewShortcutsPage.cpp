// The Shortcuts page of the main view: every on-demand utility with its run button and the recorder of
// its global shortcut.
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <utility>

#include "ui/ElidedLabel.h"
#include "ui/ExtensionGate.h"
#include "ui/FeatureToggleRow.h"
#include "ui/MainView.h"
#include "ui/PageLayout.h"
#include "ui/ShortcutRecorderView.h"

namespace velmo {

namespace {

// The loop in shortcutsView unpacks these fields by position, so a change in their order must be
// made there too.
struct FileManagerRun {
    const char* title;
    const char* detail;
    // Handed to performFinderAction on a click, and also written to the row as its "finderAction"
    // property.
    FinderAction action;
};

// The status menu's file-manager entries, each after a choice of files or a folder.
const FileManagerRun fileManagerRuns[] = {
    {"Show / Hide Hidden Files", "Tampilin atau sembunyiin file rahasia di file manager.",
     FinderAction::toggleHiddenFiles},
    {"New Text File", "Bikin file teks kosong di folder pilihanmu.", FinderAction::newTextFile},
    {"New Markdown File", "Bikin file Markdown kosong di folder pilihanmu.", FinderAction::newMarkdownFile},
    {"New Word Document", "Bikin dokumen Word kosong di folder pilihanmu.", FinderAction::newWordDocument},
    {"New Excel Spreadsheet", "Bikin spreadsheet Excel kosong di folder pilihanmu.",
     FinderAction::newExcelSpreadsheet},
    {"New PowerPoint Presentation", "Bikin presentasi PowerPoint kosong di folder pilihanmu.",
     FinderAction::newPowerPointPresentation},
    {"Open in Terminal", "Buka folder pilihanmu di terminal.", FinderAction::openInTerminal},
};

// The reason a row is locked for the session, kept on the row for its syncs.
constexpr const char* sessionLockProperty = "sessionLock";

}  // namespace

// Cleaning Mode for a chosen time, as the status menu starts it: the picker is the auto exit the
// Settings page sets, the button asks for the mode as the Tweaks page's switch does.
QWidget* MainView::cleaningModeStartSection() {
    // The same offers as on the Settings page, tied to the same stored value: choosing a duration
    // here changes the auto exit there as well.
    std::vector<std::pair<QString, int>> choices;
    for (const int minutes : AppSettings::allowedAutoExitMinutes)
        choices.emplace_back(QString::number(minutes) + " menit", minutes);
    QWidget* row = pickerRow(
        "Mulai Cleaning Mode", "Kunci keyboard dan mouse buat dibersihin, mati sendiri pas waktunya habis.",
        "cleaningModeMinutes", "Durasi", choices, autoExitPickerWidth, autoExitMinutesBinding());
    // Replaces the name "cleaningModeMinutesRow" that pickerRow derived from the picker.
    row->setObjectName("cleaningModeStartRow");
    QPushButton* start = PageLayout::smallButton("Mulai");
    start->setObjectName("runButton");
    // pickerRow always lays its row out with a QHBoxLayout, which the cast relies on; QLayout
    // itself has no addWidget that takes a stretch and an alignment.
    static_cast<QHBoxLayout*>(row->layout())->addWidget(start, 0, Qt::AlignVCenter);
    const auto& mode = models_.cleaningModeViewModel;
    const FlagBinding binding = modeBinding(mode, models_.catModeViewModel);
    // The button only ever switches the mode on. The chosen minutes are not passed along, as the
    // picker has already written them to the store.
    connect(start, &QPushButton::clicked, this, [binding] { binding.set(true); });
    // A session that cannot run the mode says so here too, with the button off.
    const auto reason = mode->unavailableText();
    // Read once, while the page is built. The reason takes the place of the row's detail, and the
    // sync below keeps the button off whether or not the label was found.
    if (reason)
        if (auto* detail = row->findChild<ElidedLabel*>("rowDetail"))
            detail->setText(QString::fromStdString(*reason));
    // The button is on only if the session can run the mode and the mode is not active already. An
    // available mode that is active gives true && false, so the button goes off until a later sync
    // finds another state.
    const auto sync = [mode, unavailable = reason.has_value(), start = QPointer<QPushButton>(start)] {
        if (start) start->setEnabled(!unavailable && mode->state.get().kind() != FeatureState::Kind::active);
    };
    sync();
    pageSyncs_.push_back(sync);
    return PageLayout::section("Cleaning Mode", {row});
}

std::vector<QWidget*> MainView::shortcutsView() {
    using A = ShortcutAction;
    // The callbacks below copy this shared pointer, so the model lives at least as long as any of
    // them.
    const std::shared_ptr<UtilityViewModel> vm = models_.utilityViewModel;
    // The card puts one divider between each two rows.
    const auto section = [](const QString& title, const std::vector<QWidget*>& rows) {
        return PageLayout::section(title, rows);
    };

    QWidget* menuBar = section(
        "Panel", {shortcutActionRow("Panel Access",
                                    "Cari dan buka ikon yang kesembunyi atau kehabisan ruang di panel.",
                                    A::showMenuBarAccess, "Open", [this] {
                                        // Captures the view and not the action, so the action is
                                        // looked up at the moment of the click.
                                        if (actions_.showMenuBarAccess) actions_.showMenuBarAccess();
                                    })});

    // The fixed detail can be empty because the status callback further down returns a text in
    // both of its branches.
    FeatureToggleRow* history = featureToggleRow(
        "Clipboard History", QString(),
        utilityBinding(&UtilityViewModel::clipboardHistoryEnabled,
                       [vm](bool on) { vm->setClipboardHistoryEnabled(on); }),
        [] { return false; },
        // The detail follows the history: it goes where the status would, re-read at every sync.
        [vm]() -> std::optional<QString> {
            // With the history on, the text tells where it is kept and how much it holds, after a
            // warning if copies cannot be watched or after "Aktif" if they can. With it off, the
            // text explains what the feature would do.
            if (vm->clipboardHistoryEnabled.get()) {
                const QString kept = QString::fromStdString(clipboardHistoryStorageDetail(
                    vm->clipboardHistory()->storage(), vm->clipboardHistoryCount.get()));
                // "Aktif" would promise copies that this session never tells of.
                if (!vm->clipboardHistory()->canWatchCopies())
                    return "Clipboard nggak bisa dipantau di sesi ini, jadi copy-an dari aplikasi lain bisa "
                           "kelewat. " +
                           kept;
                return "Aktif; " + kept;
            }
            return QString("Simpan teks, link, dan file yang pernah kamu copy sampai 7 hari.");
        },
        [] { return false; });
    history->setObjectName("clipboardHistoryRow");
    // Shows the status text right away, since the row was made with an empty detail.
    history->sync();
    // Whether the history is stored changes without the view model.
    modelConnections_.push_back(vm->clipboardHistory()->storage.changed.connect(
        [history = QPointer<FeatureToggleRow>(history)](const ClipboardHistoryStorage&) {
            // The connection belongs to the view and may outlast the row, so the row is checked
            // before use.
            if (history) history->sync();
        }));

    // Has no shortcut to record, so it is a plain action row. It clears the stored history, while
    // "Clear Clipboard" below clears the present clipboard.
    QWidget* clearHistory =
        PageLayout::actionRow("Clear History", "Hapus semua riwayat clipboard dari komputer ini.", "Clear",
                              PageLayout::ButtonRole::destructive, [vm] { vm->clearClipboardHistory(); });
    clearHistory->setObjectName("clearHistoryRow");

    QWidget* clipboard = section(
        "Clipboard",
        {history,
         shortcutActionRow("Open Clipboard History", "Buka popup buat cari dan copy lagi item sebelumnya.",
                           A::showClipboardHistory, "Open",
                           [vm] {
                               // The hook is tested at each click, so it may be set after the page
                               // is built.
                               if (vm->onShowClipboardHistory) vm->onShowClipboardHistory();
                           }),
         clearHistory,
         shortcutActionRow("Clear Clipboard", "Kosongin clipboard sekarang juga.", A::clearClipboard, "Run",
                           [vm] { vm->clearClipboard(); }),
         shortcutActionRow(
             "Auto Clear Clipboard",
             [vm] {
                 // Passed as a function rather than a fixed text, so that each sync of the row
                 // words the detail after the current flag.
                 return vm->autoClearClipboard.get()
                            ? QString("Aktif; Clipboard History dimatiin dan dibersihin biar lebih privat.")
                            : QString("Kosongin clipboard otomatis. Clipboard History juga bakal dimatiin.");
             },
             A::toggleAutoClearClipboard, "Run", [vm] { vm->toggleAutoClearClipboard(); })});

    // What the status menu runs besides: here as well for desktops without a tray.
    const auto runRow = [](const QString& title, const QString& detail, const char* name,
                           std::function<void()> run) {
        // For utilities without a recorder: the row has a button but no global shortcut.
        QWidget* row =
            PageLayout::actionRow(title, detail, "Run", PageLayout::ButtonRole::none, std::move(run));
        row->setObjectName(name);
        // Gives the button the name it has in the shortcut rows, so every "Run" button is found
        // the same way. This relies on actionRow naming its button "rowButton"; after this line
        // that name finds nothing in the row.
        row->findChild<QPushButton*>("rowButton")->setObjectName("runButton");
        return row;
    };
    // Makes a click handler with the mode already fixed, so that the three capture rows differ
    // only in texts and mode.
    const auto capture = [vm](ScreenCaptureMode mode) { return [vm, mode] { vm->captureScreenshot(mode); }; };

    // The three capture rows are kept in variables because `lockCaptures` may have to lock them
    // long after the page is built.
    QWidget* captureArea = runRow("Capture Area", "Pilih area layar, gambarnya disimpan di folder Desktop.",
                                  "captureAreaRow", capture(ScreenCaptureMode::area));
    QWidget* captureWindow = runRow("Capture Window", "Ambil gambar satu window, disimpan di folder Desktop.",
                                    "captureWindowRow", capture(ScreenCaptureMode::window));
    QWidget* captureFullScreen =
        runRow("Capture Full Screen", "Ambil gambar seluruh layar, disimpan di folder Desktop.",
               "captureFullScreenRow", capture(ScreenCaptureMode::fullScreen));
    // Kept in a variable, like the "Show Desktop" row, so that it can be locked below if the
    // session cannot do it.
    QWidget* sleepDisplays =
        shortcutActionRow("Sleep Displays", "Matiin layar tanpa bikin komputer ini ikut tidur.",
                          A::sleepDisplays, "Run", [vm] { vm->sleepDisplays(); });
    QWidget* showDesktop = shortcutActionRow("Show Desktop", "Tampilin desktop, sat-set.", A::showDesktop,
                                             "Run", [vm] { vm->showDesktop(); });
    QWidget* screen =
        section("Screen", {captureArea, captureWindow, captureFullScreen,
                           shortcutActionRow("Start Screen Saver", "Nyalain screen saver sekarang.",
                                             A::startScreenSaver, "Run", [vm] { vm->startScreenSaver(); }),
                           sleepDisplays, showDesktop});
    // What this session can never do is locked with its reason, asked once, as the page is built.
    if (const auto reason = vm->displaySleepUnavailableText())
        lockForSession(sleepDisplays, QString::fromStdString(*reason));
    // The row has already synced once by now. The lock leaves its reason on the row, and later
    // syncs read it there, so they do not switch the recorder on again.
    if (const auto reason = vm->showDesktopUnavailableText())
        lockForSession(showDesktop, QString::fromStdString(*reason));
    // The desktop says later whether it takes screenshots: the captures lock once it said no.
    const auto lockCaptures =
        [vm, rows = std::vector<QPointer<QWidget>>{captureArea, captureWindow, captureFullScreen}] {
            // No text means no refusal so far, and the rows stay usable.
            const auto& reason = vm->capturesUnavailableText.get();
            if (!reason) return;
            // A row that carries the lock property is skipped, so later syncs do not repeat the
            // work. Nothing here takes a lock off again.
            for (const auto& row : rows)
                if (row && !row->property(sessionLockProperty).isValid())
                    lockForSession(row, QString::fromStdString(*reason));
        };
    // Covers a refusal that was known before the page was built; the entry in `pageSyncs_` covers
    // one that comes later.
    lockCaptures();
    pageSyncs_.push_back(lockCaptures);

    // Has no shortcut either, so it does not bear the name "shortcutActionRow" and the lock loop
    // below has to compare it by pointer.
    QWidget* undo =
        PageLayout::actionRow("Undo Window Changes", "Balikin perubahan window terakhir seperti semula.",
                              "Undo", PageLayout::ButtonRole::none, [vm] { vm->undoWindowChanges(); });
    undo->setObjectName("undoWindowChangesRow");
    // The lock loop after this section finds its rows by the object name "shortcutActionRow". A
    // row added here under another name would stay unlocked in a session that arranges no windows,
    // unless the loop is told of it as it is of `undo`.
    QWidget* windows = section(
        "Windows",
        {shortcutActionRow("Center All Windows", "Balikin semua window yang nyasar ke tengah layar.",
                           A::centerAllWindows, "Run", [vm] { vm->centerAllWindows(); }),
         shortcutActionRow("Minimize All", "Minimize semua window sekaligus.", A::minimizeAll, "Run",
                           [vm] { vm->minimizeAll(); }),
         shortcutActionRow("Minimize All Except Active", "Biarkan window aktif, minimize yang lain.",
                           A::minimizeAllExceptActive, "Run", [vm] { vm->minimizeAllExceptActive(); }),
         shortcutActionRow("Isolate Window", "Fokusin window depan, singkirin yang lain dulu.",
                           A::isolateWindow, "Run", [vm] { vm->isolateWindow(); }),
         shortcutActionRow("Close All File Manager Windows",
                           "Tutup semua window file manager. Aplikasi lain nggak ikut.",
                           A::closeAllFinderWindows, "Run", [vm] { vm->closeAllFinderWindows(); }),
         undo});
    // Where the session arranges no other program's windows, none of the section's rows can act. The
    // session is asked once, when the page is built.
    if (const auto reason = vm->windowService().sessionUnavailableText())
        for (QWidget* row : windows->findChildren<QWidget*>())
            if (row->objectName() == "shortcutActionRow" || row == undo)
                lockForSession(row, QString::fromStdString(*reason));

    QWidget* color = section(
        "Color", {shortcutActionRow("Pick Color", "Comot warna dari layar, lalu copy kode HEX dan RGB-nya.",
                                    A::pickColor, "Run", [vm] { vm->pickColor(); })});

    // Both mute rows word their detail after the model's state, so the text also follows a mute
    // that was not switched from this page.
    QWidget* audio = section(
        "Audio", {shortcutActionRow(
                      "Mute Sound",
                      [vm] {
                          return vm->soundMuted.get()
                                     ? QString("Suara komputer ini lagi bisu. Jalankan lagi buat nyalain.")
                                     : QString("Bisuin semua suara komputer ini sekali klik.");
                      },
                      A::toggleSoundMute, "Run", [vm] { vm->toggleSoundMute(); }),
                  shortcutActionRow(
                      "Mute Microphone",
                      [vm] {
                          return vm->microphoneMuted.get()
                                     ? QString("Mikrofon lagi mati. Jalankan lagi buat nyalain.")
                                     : QString("Matiin mikrofon biar suaramu nggak ikut bocor.");
                      },
                      A::toggleMicrophoneMute, "Run", [vm] { vm->toggleMicrophoneMute(); }),
                  shortcutActionRow("Cycle Audio Output",
                                    "Pindahin suara ke speaker, headphone, atau perangkat berikutnya.",
                                    A::cycleAudioOutput, "Run", [vm] { vm->cycleAudioOutput(); })});

    std::vector<QWidget*> fileRows;
    // The names are bound to the table's fields in their declared order: title, detail, action.
    for (const auto& [title, detail, action] : fileManagerRuns) {
        // `action = action` makes a real copy for the handler. A structured binding cannot be
        // captured by its plain name before C++20.
        QWidget* row = runRow(title, detail, "fileManagerRunRow",
                              [vm, action = action] { vm->performFinderAction(action); });
        // All these rows share one object name, and this property tells them apart. The conversion
        // reads up to the terminating null, so rawValue must yield null-terminated text.
        row->setProperty("finderAction", QString::fromUtf8(rawValue(action).data()));
        fileRows.push_back(row);
    }
    QWidget* files = section("File Manager", fileRows);

    // This order is the order of the sections, which is not the order they were built in. The
    // Cleaning Mode section is made only here, so its two syncs, the picker's and the button's,
    // come last in `pageSyncs_`.
    return {menuBar, clipboard, screen, cleaningModeStartSection(), windows, files, color, audio};
}

// Locks a row for good: it shows the reason and switches off the controls, and nothing here undoes
// it. It works on plain action rows and on shortcut rows alike, because it finds the parts by name
// or by type.
void MainView::lockForSession(QWidget* row, const QString& reason) {
    // Shortcut rows read this property at every sync. Without it the next sync would put the
    // general shortcut reason, or none, in the note and could enable the recorder again.
    row->setProperty(sessionLockProperty, reason);
    // A note found on the row is reused, so its text is replaced and no second label is added.
    auto* note = row->findChild<QLabel*>("lockNote");
    if (!note) {
        // The note goes into the text column, below the title and detail, and not beside the
        // button.
        QWidget* text = row->findChild<QWidget*>("rowText");
        if (!text || !text->layout()) return;
        note = PageLayout::lockNote();
        text->layout()->addWidget(note);
    }
    note->setText(reason);
    note->setHidden(false);
    // QAbstractButton covers push buttons and tool buttons, so a shortcut row loses both its run
    // and its reset button. The row's sync never touches the run button, which therefore stays
    // off.
    for (auto* button : row->findChildren<QAbstractButton*>()) button->setEnabled(false);
    // The recorder is looked up by name because the loop over buttons need not reach it; rows
    // without one skip this.
    if (QWidget* recorder = row->findChild<QWidget*>("shortcutRecorder")) recorder->setEnabled(false);
    ExtensionGate::attach(row, [] { return false; }, {});
}

QWidget* MainView::shortcutActionRow(const QString& title, const QString& detail, ShortcutAction action,
                                     const QString& button, std::function<void()> run) {
    // Wrapping the text in a lambda picks the overload that takes a function. Such a row then sets
    // the same detail at every sync.
    return shortcutActionRow(
        title, [detail] { return detail; }, action, button, std::move(run));
}

// Builds the row once and leaves all that can change to one shared sync: the lock, the recorded
// shortcut, the reset button and the detail. The sync runs at the end of this method, after a
// recording, after a reset and with every sync of the page.
QWidget* MainView::shortcutActionRow(const QString& title, std::function<QString()> detail,
                                     ShortcutAction action, const QString& button,
                                     std::function<void()> run) {
    auto* row = new QWidget;
    row->setObjectName("shortcutActionRow");
    // Tells the rows apart, as they all have the same object name.
    row->setProperty("shortcutAction", QString::fromUtf8(rawValue(action).data()));
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(PageLayout::rowSpacing);
    // `detail` is moved into the sync further down, so this first call has to come before that.
    QWidget* text = PageLayout::rowText(title, detail());
    // Where the session binds no global shortcut, the recorder is locked with the reason under the row;
    // the run button stays.
    QLabel* lockNote = PageLayout::lockNote();
    // Added to every row, locked or not; the sync decides whether it shows and what it says.
    text->layout()->addWidget(lockNote);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addSpacerItem(
        new QSpacerItem(PageLayout::rowSpacerMinimum, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    const std::shared_ptr<UtilityViewModel> vm = models_.utilityViewModel;
    // Made without a parent: adding it to the row's layout hands it to the row, which then deletes
    // it.
    auto* recorder = new ShortcutRecorderView(vm->shortcut(action), nullptr);
    recorder->setObjectName("shortcutRecorder");
    // The fixed size keeps the recorders and the buttons beside them in line from row to row,
    // whatever shortcut is shown.
    recorder->setFixedSize(shortcutRecorderWidth, shortcutRecorderHeight);
    layout->addWidget(recorder, 0, Qt::AlignVCenter);

    QPushButton* runButton = PageLayout::smallButton(button);
    runButton->setObjectName("runButton");
    // An empty `run` makes the click do nothing, where calling it would throw.
    connect(runButton, &QPushButton::clicked, this, [run = std::move(run)] {
        if (run) run();
    });
    layout->addWidget(runButton, 0, Qt::AlignVCenter);

    auto* reset = new QToolButton;
    reset->setObjectName("resetButton");
    reset->setAutoRaise(true);  // borderless until hovered
    reset->setIcon(QIcon::fromTheme("edit-undo"));
    // An icon theme without "edit-undo" gives a null icon, and the arrow character then keeps the
    // button from being blank.
    if (reset->icon().isNull()) reset->setText(QString::fromUtf8("↺"));
    reset->setIconSize(QSize(14, 14));
    reset->setToolTip("Reset shortcut");
    // The button shows no words, so the accessible name includes the row's title to tell one reset
    // button from another.
    reset->setAccessibleName("Reset shortcut " + title);
    layout->addWidget(reset, 0, Qt::AlignVCenter);
    PageLayout::compactRow(row);

    // May be null, which is why the sync tests it apart from the widgets it cannot do without.
    auto* detailLabel = text->findChild<ElidedLabel*>("rowDetail");
    // The sync re-reads the model; the recorder keeps a recording in progress across it.
    auto sync = std::make_shared<std::function<void()>>();
    *sync = [vm, action, detail = std::move(detail), weakSync = std::weak_ptr(sync),
             recorder = QPointer<ShortcutRecorderView>(recorder), reset = QPointer<QToolButton>(reset),
             detailLabel = QPointer<ElidedLabel>(detailLabel), lockNote = QPointer<QLabel>(lockNote),
             row = QPointer<QWidget>(row)] {
        // The callback can be called after the row is gone, and it then stops here before touching
        // a deleted widget.
        if (!recorder || !reset || !lockNote || !row) return;
        // The row's own lock (its action cannot run here) before the shortcuts' one.
        const QVariant rowLock = row->property(sessionLockProperty);
        // Starts from the reason that holds for all shortcuts, and a lock on the row itself
        // replaces it. If both exist, the user reads why this action cannot run and not why its
        // shortcut cannot be bound. With neither, `lock` is empty and the row is open.
        std::optional<std::string> lock = vm->shortcutsUnavailableText.get();
        if (rowLock.isValid()) lock = rowLock.toString().toStdString();
        const QString reason = lock ? QString::fromStdString(*lock) : QString();
        recorder->setEnabled(!lock);
        recorder->setToolTip(reason);
        // Without a lock the reason is empty, so an old text is cleared as well as hidden.
        if (lockNote->text() != reason) lockNote->setText(reason);
        lockNote->setHidden(!lock);
        const std::optional<KeyboardShortcut> current = vm->shortcut(action);
        // The callback holds the sync only weakly. A strong pointer kept inside the function it
        // points to would form a cycle, and the sync would never be freed.
        recorder->rebuild(current, [vm, action, weakSync](const std::optional<KeyboardShortcut>& recorded) {
            // The change re-syncs the page, which replaces this very callback: keep what it needs.
            const auto model = vm;
            // Locked before setShortcut, because that call may destroy this closure along with its
            // captures. The strong pointer also keeps the sync alive until the call below has
            // returned.
            const auto self = weakSync.lock();
            model->setShortcut(recorded, action);
            // A refused shortcut may change nothing the window observes: show the stored one again.
            if (self) (*self)();
        });
        // There must be a shortcut to take away and no lock: a stored shortcut in a locked row
        // gives true && false, and the button stays off.
        reset->setEnabled(current.has_value() && !lock);
        if (detailLabel) detailLabel->setText(detail());
    };
    // Hands the model nullopt in place of a shortcut, then syncs so that the row shows what the
    // model now holds. This connection and the entry in `pageSyncs_` are what keep the sync alive.
    connect(reset, &QToolButton::clicked, this, [vm, action, sync] {
        vm->setShortcut(std::nullopt, action);
        (*sync)();
    });
    (*sync)();
    // The small wrapper shares the one function object with the reset button and the recorder,
    // where storing `*sync` itself would put a separate copy in the list.
    pageSyncs_.push_back([sync] { (*sync)(); });
    return row;
}

}  // namespace velmo

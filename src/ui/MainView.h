#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/MainViewActions.h"
#include "app/SidebarDestination.h"
#include "core/AppSettings.h"
#include "optimizer/CleanUninstallViewModel.h"
#include "optimizer/OptimizerViewModel.h"
#include "platform/AppInfo.h"
#include "platform/Application.h"
#include "platform/FinderExtensionControl.h"
#include "platform/Host.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "support/Signal.h"
#include "tweaks/cleaning_mode/CleaningModeViewModel.h"
#include "tweaks/finder_backspace/FinderBackspaceViewModel.h"
#include "tweaks/finder_cut_paste/FinderCutPasteViewModel.h"
#include "tweaks/finder_open_with_return/FinderOpenWithReturnViewModel.h"
#include "tweaks/fine_media_controls/FineMediaControlsViewModel.h"
#include "tweaks/scroll_enhancements/ScrollEnhancementViewModel.h"
#include "ui/Binding.h"
#include "updater/UpdatePresentationModel.h"
#include "utilities/UtilityViewModel.h"
#include "utilities/finder_actions/FinderAction.h"
#include "utilities/finder_actions/FinderMenuSettings.h"

class QListWidget;
class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace velmo {

class FeatureToggleRow;
class WindowModalSheet;
enum class SocialMediaKind;

// The models the main window observes, in the runtime's order. The runtime owns them; the window
// only holds references.
struct MainViewModels {
    std::shared_ptr<CleaningModeViewModel> cleaningModeViewModel;
    std::shared_ptr<CleaningModeViewModel> catModeViewModel;
    std::shared_ptr<FinderBackspaceViewModel> finderBackspaceViewModel;
    std::shared_ptr<FinderCutPasteViewModel> finderCutPasteViewModel;
    std::shared_ptr<FinderOpenWithReturnViewModel> finderOpenWithReturnViewModel;
    std::shared_ptr<FineMediaControlsViewModel> fineMediaControlsViewModel;
    std::shared_ptr<ScrollEnhancementViewModel> smoothScrollingViewModel;
    std::shared_ptr<ScrollEnhancementViewModel> reverseScrollViewModel;
    std::shared_ptr<UtilityViewModel> utilityViewModel;
    std::shared_ptr<optimizer::OptimizerViewModel> optimizerViewModel;
    std::shared_ptr<optimizer::CleanUninstallViewModel> cleanUninstallViewModel;
    std::shared_ptr<UpdatePresentationModel> updatePresentation;
    std::shared_ptr<AppSettings> appSettings;
};

// The main window's content: the sidebar of the five pages with the release footer, the selected
// page, and the window's one modal layer. The alerts follow the models: each shows while its model
// member says so, one at a time in table order, and its buttons act on the model.
class MainView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 820;
    static constexpr int minimumHeight = 560;
    static constexpr int sidebarMinimumWidth = 160;
    static constexpr int sidebarIdealWidth = 180;
    static constexpr int sidebarMaximumWidth = 220;

    // One alert button: its text, role, whether Return presses it, and what it does.
    struct AlertButton {
        QString text;
        QMessageBox::ButtonRole role;
        bool isDefault = false;
        std::function<void()> action;
    };
    // One row of the modal layer: while `isPresented` answers true the alert shows; a dismissal by
    // the window system writes false through `setPresented`.
    struct ModalBinding {
        std::string name;
        std::function<bool()> isPresented;
        std::function<void(bool)> setPresented;
        std::function<QString()> title;
        std::function<QString()> message;
        std::vector<AlertButton> buttons;
    };

    // Of the host the window uses the main loop (the tasks a switch starts run there, so every switch
    // returns at once), the local notifications, the build's information and the file manager
    // extension's settings.
    MainView(MainViewModels models, MainViewActions actions, const platform::Host& host,
             QWidget* parent = nullptr);
    ~MainView() override;

    const MainViewModels& models() const { return models_; }
    const MainViewActions& actions() const { return actions_; }

    std::optional<SidebarDestination> selection() const { return selection_; }
    void setSelection(std::optional<SidebarDestination> destination);
    // The Tweaks page, scrolled to the switches of the file-manager menu once it is laid out.
    void showFinderMenuSettings();
    // Marks the section of those switches that showFinderMenuSettings() scrolls to (a true property).
    static constexpr const char* finderMenuSettingsProperty = "finderMenuSettings";
    bool showResetConfirmation() const { return showResetConfirmation_; }
    void setShowResetConfirmation(bool show);

    QString releaseVersionText() const;
    QString releaseDateText() const;

    QSplitter* splitter() const { return splitter_; }
    QWidget* sidebar() const { return sidebar_; }
    QListWidget* sidebarList() const { return sidebarList_; }
    QStackedWidget* detail() const { return detail_; }
    // Whole: what the launch left below the fold is built first.
    QScrollArea* page(SidebarDestination destination) const;
    // The page the detail column shows.
    QScrollArea* detailView() const;

    // The Tweaks page: its five sections, the row of a switchable feature and the switches' bindings.
    // Rows are built once and re-read the models at every change, so a control in use is never torn
    // down under the pointer.
    std::vector<QWidget*> tweaksView();
    // The part of the Tweaks page a window of the usual size shows at first, and the rest below it.
    std::vector<QWidget*> tweaksViewAboveFold();
    std::vector<QWidget*> tweaksViewBelowFold();
    FeatureToggleRow* featureToggleRow(const QString& title, const QString& detail, FlagBinding binding,
                                       std::function<bool()> busy,
                                       std::function<std::optional<QString>()> status,
                                       std::function<bool()> disabled);
    // One of the two modes that exclude each other: on ends the other one first, then starts this
    // one's enable flow; off ends only this one.
    FlagBinding modeBinding(const std::shared_ptr<CleaningModeViewModel>& model,
                            const std::shared_ptr<CleaningModeViewModel>& other) const;
    FlagBinding fineMediaControlsBinding() const;
    FlagBinding smoothScrollingBinding() const;
    FlagBinding reverseScrollBinding() const;
    FlagBinding finderCutPasteBinding() const;
    FlagBinding finderOpenWithReturnBinding() const;
    FlagBinding finderBackspaceBinding() const;
    // A utility's switch: reads the view model's flag, hands a change to the operation.
    FlagBinding utilityBinding(support::Published<bool> UtilityViewModel::*flag,
                               std::function<void(bool)> operation) const;
    // The Keep Awake duration in minutes: an offered value is stored and, while Keep Awake is on,
    // counted anew from now.
    Binding<int> keepAwakeDurationBinding() const;
    static constexpr int keepAwakePickerWidth = 150;
    // The picker rows keep the style's spacing and at least this much room before the picker.
    static constexpr int pickerSpacerMinimum = 20;
    // The file manager action rows: with a menu switch, with "Choose…" and a menu switch, with
    // "Choose…" only. The first two depend on the extension; the last one does not.
    QWidget* finderMenuToggleRow(const QString& title, const QString& detail, FinderAction action);
    QWidget* finderMenuActionRow(const QString& title, const QString& detail, FinderAction action);
    QWidget* finderRow(const QString& title, const QString& detail, FinderAction action);
    // Whether the action's item is in the extension's menu; with the extension off a change opens
    // the extension settings instead and the switch keeps its value.
    FlagBinding finderMenuBinding(FinderAction action);

    // The Shortcuts page: the sections of utilities, each row with its run button and, for a shortcut
    // action, the recorder of its global shortcut and a reset button; what the status menu runs besides
    // has a row too, for desktops without a tray. Built once; re-read at every sync.
    std::vector<QWidget*> shortcutsView();
    // Cleaning Mode started for a chosen time, as the status menu starts it.
    QWidget* cleaningModeStartSection();
    QWidget* shortcutActionRow(const QString& title, const QString& detail, ShortcutAction action,
                               const QString& button, std::function<void()> run);
    // A row whose detail follows the model.
    QWidget* shortcutActionRow(const QString& title, std::function<QString()> detail, ShortcutAction action,
                               const QString& button, std::function<void()> run);
    // Locks a row whose action this session cannot do at all: faded, its controls off and the reason
    // under its text; a shortcut row keeps it so across syncs.
    static void lockForSession(QWidget* row, const QString& reason);
    static constexpr int shortcutRecorderWidth = 150;
    static constexpr int shortcutRecorderHeight = 24;

    // The Donate page: the donation link, one row for each of the maker's profiles, the disclaimer.
    std::vector<QWidget*> donateView();
    // A row that is one link as a whole: logo, service and account, and the outward arrow.
    QWidget* socialLink(const QString& title, const QString& account, SocialMediaKind kind, const std::string& url);
    static constexpr int socialLinkSpacing = 12;
    // Hands the address to the user's browser.
    void openURL(const std::string& url);

    // The Optimizer page: Clean Up, Optimize System and Clean Uninstall, each one button on its model.
    std::vector<QWidget*> optimizerView();

    // The Settings page: the program's switches, the update check, the setup guide, the auto-exit
    // time, backup and reset, and the uninstall. A switch reads the settings store and writes through
    // its action, so a refused change springs back.
    std::vector<QWidget*> settingsView();
    FeatureToggleRow* settingsToggleRow(const QString& title, const QString& detail, FlagBinding binding,
                                        std::function<bool()> disabled);
    FlagBinding launchAtLoginBinding() const;
    FlagBinding runInBackgroundBinding() const;
    FlagBinding showMenuBarIconBinding() const;
    FlagBinding hideDockIconBinding() const;
    FlagBinding automaticUpdatesBinding() const;
    // The panel icon's switch; its detail says so where the session's panel shows no icons.
    FeatureToggleRow* showPanelIconRow();
    static constexpr const char* kPanelIconUnseenText =
        "Desktop ini nggak nampilin ikon panel. Buka Velmo dari menu aplikasi, dan keluar lewat Keluar dari "
        "Velmo di bawah sidebar.";
    // The Cleaning Mode and Cat Mode auto-exit minutes; the store ignores a value it does not offer.
    Binding<int> autoExitMinutesBinding() const;
    static constexpr int autoExitPickerWidth = 110;

    const std::vector<ModalBinding>& modalBindings() const { return bindings_; }
    // While any of these answers true (a sheet is up), no alert comes up; the alerts wait until the
    // next syncModalLayer() after it closed.
    void holdAlertsWhile(std::function<bool()> held) { alertHolds_.push_back(std::move(held)); }
    // Where the user is when a result line arrives: this view while the main window is the active one
    // (or the action was started in it), another window of the program (a panel) while that one is, or
    // none while the user works in another program. A line comes up over the window the user is in;
    // with none, it goes to a desktop notification and the window is left alone, and where no
    // notification service takes it, it waits until the user is in the main window. Without this,
    // every line comes up over this view.
    void showResultLinesWhereTheUserIs(std::function<QWidget*()> userWindow) {
        userWindow_ = std::move(userWindow);
    }
    // Brings the alerts in line with the models.
    void syncModalLayer();
    // The alert on screen, if any, and the binding it follows.
    QMessageBox* presentedAlert() const { return alert_; }
    std::optional<std::string> presentedBindingName() const;
    // The optimizer's progress window, shown as a sheet while the optimizer asks for it.
    WindowModalSheet* optimizerSheet() const { return optimizerSheet_; }
    // Clean Uninstall's window, shown as a sheet while its view model is presented.
    WindowModalSheet* cleanUninstallSheet() const { return cleanUninstallSheet_; }
    WindowModalSheet* updateSheet() const { return updateSheet_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The sidebar follows the desktop's colours and text size.
    void changeEvent(QEvent* event) override;

private:
    // The build's information value, or the fallback when it has none.
    QString infoText(std::string_view key, const char* fallback) const;
    void buildSidebar();
    void buildDetail();
    // The launch's page is built down to its fold; the rest follows after the window's first frame.
    QScrollArea* buildPage(SidebarDestination destination, bool toFold = false);
    QScrollArea* shownPage(SidebarDestination destination);
    void buildBelowFold();
    void buildModalLayer();
    void buildOptimizerModals();
    void buildCleanUninstallSheet();
    void buildUpdateSheet();
    // A tweak's switch: on starts the enable flow, off stops the tweak and forgets it for the next launch.
    FlagBinding tweakBinding(const std::shared_ptr<PermissionedEventTapViewModel>& viewModel,
                             std::function<void(bool)> remember) const;
    // A feature toggle row that follows the tweak's state: busy and locked while it is busy, its
    // status in place of the detail.
    FeatureToggleRow* tweakRow(const QString& title, const QString& detail, FlagBinding binding,
                               const std::shared_ptr<PermissionedEventTapViewModel>& viewModel);
    QWidget* systemSection();
    // A utility's switch; locked with the reason where the session cannot do it.
    FeatureToggleRow* utilityRow(const QString& title, const QString& detail, FlagBinding binding,
                                 const std::optional<std::string>& sessionUnavailable = std::nullopt);
    QWidget* keepAwakeDurationRow();
    // A row of text and a picker of whole numbers that shows what the binding reads.
    QWidget* pickerRow(const QString& title, const QString& detail, const QString& name,
                       const QString& accessibleName, const std::vector<std::pair<QString, int>>& choices,
                       int width, Binding<int> binding);
    FlagBinding settingsBinding(support::Published<bool> AppSettings::*flag,
                                std::function<void(bool)> MainViewActions::*action) const;
    // The update check's row: its detail and button follow the update dialog's busy state.
    QWidget* updateRow();
    QWidget* finderSection();
    // A section of rows that need the file manager extension: one line under its header says so while
    // the extension is off.
    QWidget* extensionSection(const QString& title, const std::vector<QWidget*>& rows);
    QWidget* finderCopySection();
    // After the mode ends, the keyboard focus goes back to its switch.
    void returnFocusWhenModeEnds(FeatureToggleRow* row, const std::shared_ptr<CleaningModeViewModel>& mode);
    QWidget* finderInspectSection();
    QWidget* finderActionsSection();
    // The extension flag, and what a click on a locked row does: open the extension settings.
    bool isFinderExtensionEnabled() const;
    void extensionTapAction();
    void showExtensionManagementInterface();
    // Runs the action on what the user picks; the outcome comes back through the result line.
    void chooseFinderAction(FinderAction action);
    // Every row of the pages re-reads its models.
    void syncPages();
    void observeModels();
    void applicationDidBecomeActive();
    void selectionChangedInList();
    void showSelectedPage();
    void syncModalLayerOnce();
    void refreshSidebarLook();
    // From the first frame on, the sidebar takes the icon theme's icons where it has them.
    void useThemeIcons();
    static constexpr int sidebarRowMinimumHeight = 26;
    void presentAlert(std::size_t index);
    void refreshAlert();
    // Forgets the presented alert and lets it go; returns it for the caller to close.
    QMessageBox* detachAlert();
    void alertButtonClicked(QAbstractButton* button);
    // The window a result line comes up over now, or none (see showResultLinesWhereTheUserIs).
    QWidget* resultLineWindow() const;
    // A new result line: over the window the user is in, else to a notification once its failure
    // flag is written too.
    void resultLineChanged(const std::optional<std::string>& line);
    void notifyAwayLine(std::uint64_t line);

    MainViewModels models_;
    MainViewActions actions_;
    std::shared_ptr<platform::MainLoop> mainLoop_;
    std::shared_ptr<platform::NotificationCenter> notifications_;
    std::shared_ptr<const platform::AppInfo> appInfo_;
    std::shared_ptr<platform::FinderExtensionControl> finderExtension_;
    std::shared_ptr<const platform::ByteCountFormatter> byteCountFormatter_;
    std::shared_ptr<platform::Workspace> workspace_;
    std::optional<SidebarDestination> selection_ = SidebarDestination::tweaks;
    bool showResetConfirmation_ = false;

    QSplitter* splitter_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QListWidget* sidebarList_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    mutable std::vector<QScrollArea*> pages_;  // by destination; null until first built
    std::vector<std::function<void()>> pageSyncs_;
    // Only the first page the view shows stops at the fold.
    bool foldNextPage_ = false;
    std::function<std::vector<QWidget*>()> belowFold_;
    QScrollArea* belowFoldPage_ = nullptr;

    std::vector<ModalBinding> bindings_;
    QPointer<QMessageBox> alert_;
    std::size_t alertIndex_ = 0;
    std::vector<std::pair<QAbstractButton*, AlertButton>> alertButtons_;
    bool syncing_ = false;
    bool syncAgain_ = false;
    WindowModalSheet* optimizerSheet_ = nullptr;
    std::vector<std::function<bool()>> alertHolds_;
    std::function<QWidget*()> userWindow_;
    std::shared_ptr<platform::DesktopNotifications> desktopNotifications_;
    // The result line arrived while the user was in another program: it is not put up until the user
    // is in the main window, or at all once a notification showed it.
    bool lineAway_ = false;
    std::uint64_t lineCount_ = 0;  // the lines so far: a late answer about an older one changes nothing
    support::Connection lineConnection_;
    WindowModalSheet* cleanUninstallSheet_ = nullptr;
    std::shared_ptr<platform::Locations> locations_;
    WindowModalSheet* updateSheet_ = nullptr;

    std::vector<support::Connection> modelConnections_;
    std::vector<platform::ObserverToken> observers_;
    bool themeIcons_ = false;
};

}  // namespace velmo

#pragma once

#include "platform/Application.h"
#include "platform/Log.h"
#include "support/UniqueFd.h"

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"

class QSocketNotifier;

namespace velmo::platform::linux_impl {

class QtInstanceChannel;

// The application object on Qt. Windows are the top-level widgets; a widget's object name is its
// identifier and the dynamic property "velmoPanel" marks a panel. The activation policy has no
// Dock here: accessory keeps hidden windows out of the taskbar.
class QtApplication : public QObject, public Application {
    Q_OBJECT
public:
    QtApplication();
    ~QtApplication() override;

    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override;
    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override;
    std::vector<WindowInfo> windows() const override;
    void orderOut(const std::string& identifier) override;
    void activate() override;
    void terminate() override;
    // A small window "aboutPanel" beside the others, not modal; one at a time.
    void showAboutPanel(const std::string& name, const std::string& shortVersion) override;
    // A turn after the first expose of any window; after kFirstFrameLimit at the latest, for a launch
    // that shows no window (or one the window manager keeps unmapped).
    void afterFirstFrame(std::function<void()> task) override;
    static constexpr std::chrono::seconds kFirstFrameLimit{2};

    // Claims the one instance per user. When another instance runs, it is asked to reopen (unless
    // this launch only serves queued Finder requests, which reach it by notification) and false is
    // returned: this process should then exit. Another instance is a process of this user that runs a
    // program of this one's name and listens on the socket (see connectToInstance); any other
    // listener there is told nothing, and its socket's name is taken as a stale one.
    //
    // The primary instance holds an exclusive lock on "<socket>.lock" beside the socket for as long
    // as it runs, and only the holder replaces a socket left behind, so two launches at once cannot
    // both take the other's live socket for a stale one. A launch that finds the lock held waits up
    // to lockWait for the holder to answer (or to end); when it does neither, this one runs without
    // the channel and leaves the holder's socket alone.
    bool becomePrimaryInstance(const std::filesystem::path& socketPath, bool asksToReopen,
                               std::chrono::milliseconds lockWait = std::chrono::seconds(2));
    // Each time the application becomes the active one, kApplicationDidBecomeActiveNotification is
    // posted here, and kWindowWillCloseNotification when one of its windows is asked to close.
    void postActivationTo(std::weak_ptr<NotificationCenter> notifications);
    // SIGTERM and SIGINT end the application like terminate().
    void installTerminationSignals();

    // The per-user place of the single-instance socket: $XDG_RUNTIME_DIR, else an owner-only folder
    // in $TMPDIR, else (unset, or naming no folder, as logged) in /tmp.
    static std::filesystem::path defaultInstanceSocket(const Logger& log = {});
    // A connection to the instance of this user listening on the socket; nothing when none answers
    // within a second, the place holds no socket of this user (a link to one, symbolic or a second
    // name of it, say) or the listening process is another user's.
    static support::UniqueFd connectToInstance(const std::filesystem::path& socketPath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runFirstFrameTasks();
    void handleInstanceRequest(const std::string& line);

    std::weak_ptr<ApplicationDelegate> delegate_;
    std::weak_ptr<NotificationCenter> activationNotifications_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::filesystem::path instanceSocketPath_;
    QtInstanceChannel* instanceChannel_ = nullptr;
    support::UniqueFd instanceLock_;
    QSocketNotifier* signalNotifier_ = nullptr;
    bool terminating_ = false;
    bool firstFrameShown_ = false;
    std::vector<std::function<void()>> firstFrameTasks_;
};

}  // namespace velmo::platform::linux_impl

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testkit/ChildProcess.h"
#include "testkit/PrivateBus.h"
#include "testkit/TempDir.h"

namespace velmo::testkit {

// The tray host of the desktop, for tests: org.kde.StatusNotifierWatcher (status_notifier.py beside
// this file) on a private session bus of its own. Status items that register with it are listed in
// registration order and dropped when their bus name goes. It writes every registration to a record.
class StatusNotifierWatcher {
public:
    // Later: the bus runs with no watcher on it until startWatcher(), as a session whose panel starts
    // after the program.
    enum class Start { now, later };
    explicit StatusNotifierWatcher(Start start = Start::now);
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    // The tray host comes onto the bus with an empty record, or leaves it; the bus stays.
    void startWatcher();
    void stopWatcher() { watcher_.reset(); }

    // Empty when the bus and the watcher run, else why they do not.
    const std::string& problem() const { return problem_; }
    const std::string& busAddress() const { return bus_.address(); }
    const PrivateBus& bus() const { return bus_; }
    // "registered NAME/PATH", "unregistered NAME/PATH" and "host NAME" lines so far, and "asked PROPERTY
    // NANOSECONDS" for each property asked of the watcher (on the monotonic clock).
    std::string record() const;
    // The items registered now ("NAME/PATH"), in registration order.
    std::vector<std::string> items() const;
    // A panel's call on an item over this bus: {"props"}, {"layout"}, {"open"} (AboutToShow on the
    // menu's root, then the layout) or {"click", ID}. The one line the client prints (JSON, or
    // "clicked"); empty, with the client's complaint in `why`, when the call failed.
    std::string panel(const std::string& item, const std::vector<std::string>& command,
                      std::string* why = nullptr) const;
    // The same on any bus: the client's arguments after the script ({"watched"} lists the items of
    // the bus's own watcher as JSON; {"panel", ITEM, ...} as above).
    static std::string client(const std::string& busAddress, const std::vector<std::string>& arguments,
                              std::string* why = nullptr);

    // A status item on this bus that answers its properties but never a press (Activate or
    // ContextMenu), registered with the watcher. Its calls go to its own record, presses as
    // "activate X Y". Empty problem when it runs.
    struct SilentItem {
        std::optional<ChildProcess> process;
        int processIdentifier = 0;
        std::filesystem::path record;
        std::string problem;
    };
    SilentItem startSilentItem(const std::string& identifier, const std::string& tooltip) const;
    // The same, but every property it answers has a D-Bus type other than its own (the tooltip is
    // "(sss)", the pictures "a(iis)", the title a structure holding `tooltip`...).
    SilentItem startHostileItem(const std::string& identifier, const std::string& tooltip) const;

private:
    SilentItem startItem(const std::string& mode, const std::string& identifier,
                         const std::string& tooltip) const;

    TempDir dir_;
    PrivateBus bus_;
    std::optional<ChildProcess> watcher_;  // after the bus: it ends first
    std::string problem_;
};

}  // namespace velmo::testkit

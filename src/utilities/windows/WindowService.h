#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

namespace velmo {

// Arranges the windows of the other regular applications (those with a Dock icon) through the
// Accessibility interface: centres them on the primary screen, minimizes them, isolates the front
// window, closes Finder's windows, and undoes the last centre, minimize or isolate. It keeps one saved
// arrangement, taken right before each of those three changes. Every operation throws UtilityError.
// Main thread only.
class WindowService {
public:
    // One application's state before a change.
    struct Snapshot {
        struct Window {
            std::shared_ptr<const platform::AccessibilityElement> element;
            std::optional<platform::AccessibilityPoint> position;
            std::optional<bool> minimized;
        };
        platform::RunningApplication application;
        bool wasHidden = false;
        std::vector<Window> windows;
    };

    WindowService(std::shared_ptr<platform::Workspace> workspace,
                  std::shared_ptr<platform::Accessibility> accessibility,
                  std::shared_ptr<platform::Screens> screens);

    // Moves every window to the middle of the primary screen's usable area, its size unchanged.
    void centerAllWindows();
    // Minimizes every window, sparing the frontmost application's when asked.
    void minimizeAll(bool exceptFrontmost);
    // Hides every other application and minimizes every window of the frontmost one but its first.
    void isolateFrontWindow();
    // Presses the close button of every standard window of Finder's own.
    void closeAllFinderWindows();
    // Puts back the arrangement saved before the last centre, minimize or isolate, once.
    void restorePreviousArrangement();

    const std::vector<Snapshot>& previousArrangement() const { return previousArrangement_; }

    // Why this session lets no program arrange other programs' windows (every operation then throws it
    // as unavailable); nothing where it does.
    std::optional<std::string> sessionUnavailableText() const;
    static constexpr const char* kSessionUnavailableText =
        "Nggak bisa di sesi desktop ini: ngatur window aplikasi lain butuh sesi X11, bukan Wayland.";

private:
    void requireTrust() const;
    std::vector<Snapshot> captureArrangement() const;
    std::vector<platform::RunningApplication> regularApplications() const;
    std::optional<platform::AccessibilityElementList> windowsOf(int processIdentifier) const;
    bool isFinderWindow(const platform::AccessibilityElement& window) const;
    std::shared_ptr<const platform::AccessibilityElement> closeButton(
        const platform::AccessibilityElement& window) const;

    std::shared_ptr<platform::Workspace> workspace_;
    std::shared_ptr<platform::Accessibility> accessibility_;
    std::shared_ptr<platform::Screens> screens_;
    std::vector<Snapshot> previousArrangement_;
};

}  // namespace velmo

/*
 * Reads and writes accessibility attributes of other processes' windows to centre, minimize, close
 * or restore them. Each operation passes requireTrust first, then goes application by application
 * through windowsOf and skips whatever gives no usable answer. Centring, minimizing and isolating
 * replace previousArrangement_ with a fresh capture before they touch a window, and
 * restorePreviousArrangement uses that capture up; closing Finder windows saves nothing. Centring,
 * closing and restoring count the changes that were accepted and throw when the count is still
 * zero, so one stubborn window does not fail the whole run.
 */
#include "utilities/windows/WindowService.h"

#include <algorithm>

#include "utilities/UtilityError.h"

namespace velmo {

using platform::AccessibilityError;
using platform::AccessibilityPoint;
using platform::AccessibilitySize;

namespace {

constexpr const char* kFinderBundleIdentifier = "com.apple.finder";

// Callers add to their counters on this alone, so an unsupported attribute or a refused write
// simply does not count.
bool succeeded(AccessibilityError error) { return error == AccessibilityError::success; }

}  // namespace

// The methods use all three services without a null check, so each one has to be given.
WindowService::WindowService(std::shared_ptr<platform::Workspace> workspace,
                             std::shared_ptr<platform::Accessibility> accessibility,
                             std::shared_ptr<platform::Screens> screens)
    : workspace_(std::move(workspace)),
      accessibility_(std::move(accessibility)),
      screens_(std::move(screens)) {}

std::optional<std::string> WindowService::sessionUnavailableText() const {
    if (workspace_->canArrangeWindows()) return std::nullopt;
    return kSessionUnavailableText;
}

// The session first: a permission the user cannot give is not asked for.
void WindowService::requireTrust() const {
    if (const auto reason = sessionUnavailableText()) throw UtilityError::unavailable(*reason);
    if (!accessibility_->isProcessTrusted()) throw UtilityError::permissionRequired();
}

std::vector<platform::RunningApplication> WindowService::regularApplications() const {
    std::vector<platform::RunningApplication> regular;
    for (auto& application : workspace_->runningApplications())
        if (application.activationPolicy == platform::ActivationPolicy::regular)
            regular.push_back(std::move(application));
    return regular;
}

// Returns nothing both for a process without an application element and for an answer that is not
// a window list; callers then skip the application. An empty list is a valid answer:
// captureArrangement still saves such an application, for its hidden state.
std::optional<platform::AccessibilityElementList> WindowService::windowsOf(int processIdentifier) const {
    const auto application = accessibility_->applicationElement(processIdentifier);
    if (!application) return std::nullopt;
    const auto result = application->copyAttributeValue("AXWindows");
    const auto* windows = result.as<platform::AccessibilityElementList>();
    if (!windows) return std::nullopt;
    return *windows;
}

std::vector<WindowService::Snapshot> WindowService::captureArrangement() const {
    std::vector<Snapshot> snapshots;
    for (auto& application : regularApplications()) {
        // Asked before the application is moved into its snapshot below, while its process
        // identifier can still be read here.
        auto windows = windowsOf(application.processIdentifier);
        if (!windows) continue;
        Snapshot snapshot{std::move(application), false, {}};
        // Read from the snapshot's copy, because application has been moved from by now.
        snapshot.wasHidden = snapshot.application.isHidden;
        for (auto& window : *windows) {
            if (!window) continue;
            // Both fields start out empty and stay so when the attribute cannot be read. Restoring
            // skips an empty field, so a failed read is never written back as a position or a
            // flag.
            Snapshot::Window state{std::move(window), std::nullopt, std::nullopt};
            const auto position = state.element->copyAttributeValue("AXPosition");
            if (const auto* point = position.as<AccessibilityPoint>()) state.position = *point;
            const auto minimized = state.element->copyAttributeValue("AXMinimized");
            if (const auto* flag = minimized.as<bool>()) state.minimized = *flag;
            snapshot.windows.push_back(std::move(state));
        }
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

void WindowService::centerAllWindows() {
    requireTrust();
    // Has to come before the first move, or the capture would hold the centred positions. It
    // overwrites the earlier capture, so undo reaches back one change.
    previousArrangement_ = captureArrangement();

    std::optional<platform::Screen> target;
    for (const auto& screen : screens_->screens()) {
        // The primary screen is taken to be the one whose frame starts at the origin; the main
        // screen is the fallback when no frame does.
        if (screen.frame.x == 0 && screen.frame.y == 0) {
            target = screen;
            break;
        }
    }
    if (!target) target = screens_->mainScreen();
    if (!target) throw UtilityError::unavailable("Layar utama nggak ketemu.");

    // Screen rectangles grow upwards from the bottom; the space above the usable area (a menu bar, a
    // panel) is the difference of their top edges.
    const platform::Rect& visible = target->visibleFrame;
    const platform::Rect& frame = target->frame;
    // Window positions count downwards from the top, unlike screen rectangles, hence the
    // conversion. With a frame of height 1080 and a usable area of height 1050, both starting at y
    // 0, the inset is 1080 - 1050 = 30.
    const double topInset = (frame.y + frame.height) - (visible.y + visible.height);
    const double midX = visible.x + visible.width / 2;

    int moved = 0;
    for (const auto& application : regularApplications()) {
        const auto windows = windowsOf(application.processIdentifier);
        if (!windows) continue;
        for (const auto& window : *windows) {
            if (!window) continue;
            const auto sizeResult = window->copyAttributeValue("AXSize");
            const auto* size = sizeResult.as<AccessibilitySize>();
            if (!size) continue;
            // Clamped for the calculation alone; the window is not resized. Unclamped, a window
            // 2400 wide on an area 1920 wide at x 0 would start at 960 - 1200 = -240; clamped, it
            // starts at 0 and its left edge stays in view.
            const double width = std::min(visible.width, size->width);
            const double height = std::min(visible.height, size->height);
            // For a window of 800 by 450 on that same area with an inset of 30, x is 960 - 400 =
            // 560 and y is 30 + (1050 - 450) / 2 = 330.
            const AccessibilityPoint position{midX - width / 2, topInset + (visible.height - height) / 2};
            if (succeeded(window->setAttributeValue("AXPosition", position))) ++moved;
        }
    }
    if (moved == 0) throw UtilityError::unavailable("Nggak ada window yang bisa dipindah.");
}

void WindowService::minimizeAll(bool exceptFrontmost) {
    requireTrust();
    previousArrangement_ = captureArrangement();

    const auto frontmost = workspace_->frontmostApplication();
    for (const auto& application : regularApplications()) {
        // Without a frontmost application there is nothing to spare, so every regular application
        // is minimized even when exceptFrontmost is set.
        if (exceptFrontmost && frontmost && application.processIdentifier == frontmost->processIdentifier)
            continue;
        const auto windows = windowsOf(application.processIdentifier);
        if (!windows) continue;
        // The results are ignored: unlike centring, minimizing does not throw when no window
        // accepts the change.
        for (const auto& window : *windows)
            if (window) window->setAttributeValue("AXMinimized", true);
    }
}

void WindowService::isolateFrontWindow() {
    requireTrust();
    const auto frontmost = workspace_->frontmostApplication();
    // Checked before the capture, so a failure here leaves the arrangement saved earlier available
    // for undo.
    if (!frontmost) throw UtilityError::permissionRequired();
    previousArrangement_ = captureArrangement();

    for (const auto& application : regularApplications())
        if (application.processIdentifier != frontmost->processIdentifier)
            workspace_->hide(application.processIdentifier);

    const auto windows = windowsOf(frontmost->processIdentifier);
    if (!windows) return;
    // Starts at 1 because the window that stays is the first in the application's list. With an
    // empty list or a single window the loop does nothing.
    for (std::size_t index = 1; index < windows->size(); ++index)
        if ((*windows)[index]) (*windows)[index]->setAttributeValue("AXMinimized", true);
}

std::shared_ptr<const platform::AccessibilityElement> WindowService::closeButton(
    const platform::AccessibilityElement& window) const {
    auto button = window.copyAttributeValue("AXCloseButton").element();
    if (!button) return nullptr;
    const auto enabled = button->copyAttributeValue("AXEnabled");
    // Only an explicit false rules the button out. A button that does not answer AXEnabled is
    // still returned and pressed.
    if (const auto* flag = enabled.as<bool>(); flag && !*flag) return nullptr;
    return button;
}

// Where a process stands for Finder (a file manager here), it may show windows that are not the file
// manager's: only a window that says it is Finder's own is closed. A platform whose windows do not
// answer that has only Finder's own windows in Finder's list.
bool WindowService::isFinderWindow(const platform::AccessibilityElement& window) const {
    const auto result = window.copyAttributeValue("AXFinderWindow");
    if (const auto* flag = result.as<bool>()) return *flag;
    // Any other error, or a successful answer that is not a boolean, counts as not Finder's, so in
    // doubt the window stays open.
    return result.error == AccessibilityError::attributeUnsupported ||
           result.error == AccessibilityError::noValue;
}

void WindowService::closeAllFinderWindows() {
    requireTrust();
    // Several file managers can stand for Finder at once: each one's windows are closed.
    std::vector<platform::RunningApplication> finders;
    for (auto& application : workspace_->runningApplications())
        if (application.bundleIdentifier == kFinderBundleIdentifier && !application.isTerminated)
            finders.push_back(std::move(application));
    if (finders.empty()) throw UtilityError::unavailable("File manager lagi nggak jalan.");

    int closed = 0;
    for (const auto& finder : finders) {
        const auto windows = windowsOf(finder.processIdentifier);
        if (!windows) continue;
        for (const auto& window : *windows) {
            if (!window) continue;
            if (!isFinderWindow(*window)) continue;
            const auto subrole = window->copyAttributeValue("AXSubrole");
            const auto* text = subrole.text();
            // Windows with another subrole, or with none that can be read, are left open.
            if (!text || *text != "AXStandardWindow") continue;
            const auto button = closeButton(*window);
            // Counts accepted presses; whether the window really went away is not checked.
            if (button && succeeded(button->performAction("AXPress"))) ++closed;
        }
    }
    if (closed == 0) throw UtilityError::unavailable("Nggak ada window file manager yang bisa ditutup.");
}

void WindowService::restorePreviousArrangement() {
    requireTrust();
    if (previousArrangement_.empty())
        throw UtilityError::unavailable("Belum ada perubahan window yang bisa dibatalin.");

    // Consumed whatever the outcome: one undo level.
    const std::vector<Snapshot> arrangement = std::move(previousArrangement_);
    // Makes the emptiness that the check above relies on explicit, so a second undo throws instead
    // of replaying.
    previousArrangement_.clear();

    const auto running = workspace_->runningApplications();
    int restored = 0;
    for (const auto& snapshot : arrangement) {
        const auto now = std::find_if(running.begin(), running.end(), [&](const auto& application) {
            return application.processIdentifier == snapshot.application.processIdentifier;
        });
        // An application that has quit since the capture is skipped, along with its saved windows.
        if (now == running.end() || now->isTerminated) continue;
        const int pid = snapshot.application.processIdentifier;
        if (!snapshot.wasHidden) {
            // Unhides only what is hidden now, so an application that stayed visible adds nothing
            // to the count at this step.
            if (now->isHidden && workspace_->unhide(pid)) ++restored;
        } else if (workspace_->hide(pid)) {
            ++restored;
        }
        for (const auto& window : snapshot.windows) {
            // A saved false is written as well, which brings back a window that was minimized
            // since. The test is for a saved value, not for a true one.
            if (window.minimized &&
                succeeded(window.element->setAttributeValue("AXMinimized", *window.minimized)))
                ++restored;
            if (window.position &&
                succeeded(window.element->setAttributeValue("AXPosition", *window.position)))
                ++restored;
        }
    }
    if (restored == 0) throw UtilityError::unavailable("Susunan window sebelumnya udah nggak tersedia.");
}

}  // namespace velmo

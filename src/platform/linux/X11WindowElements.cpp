/*
 * Presents an application's X11 windows as accessibility elements. A read of "AXWindows" asks the
 * backend for the process's windows and wraps each id; from then on the elements work alone, each
 * holding just the shared backend and the window's id. They cache nothing, so a supported read,
 * set or press goes to the backend again and answers for the window as it is then, or passes on
 * the backend's error.
 */
#include "platform/linux/X11WindowElements.h"

#include <signal.h>

#include <cerrno>
#include <cmath>

namespace velmo::platform::linux_impl {

namespace {

using WindowId = X11WindowBackend::WindowId;

// Calls here never wait longer than the backend's own bound, so a messaging time-out changes nothing.
class X11Element : public AccessibilityElement {
public:
    // Shares ownership of the backend, so an element that a caller kept still works after the
    // X11WindowElements that made it is gone.
    X11Element(std::shared_ptr<X11WindowBackend> backend, WindowId window)
        : backend_(std::move(backend)), window_(window) {}
    AccessibilityError setAttributeValue(std::string_view, const AccessibilityValue&) const override {
        return AccessibilityError::attributeUnsupported;
    }
    // Success with an empty list says that there are no actions. WindowElement keeps this answer,
    // as closing goes through its close button.
    AccessibilityActionNames actionNames() const override { return {AccessibilityError::success, {}}; }
    AccessibilityError performAction(std::string_view) const override {
        return AccessibilityError::actionUnsupported;
    }
    AccessibilityError setMessagingTimeout(double) const override { return AccessibilityError::success; }

protected:
    std::shared_ptr<X11WindowBackend> backend_;
    WindowId window_;
};

class CloseButtonElement : public X11Element {
public:
    using X11Element::X11Element;

    AccessibilityResult copyAttributeValue(std::string_view attribute) const override {
        if (attribute != "AXEnabled")
            return AccessibilityResult::failed(AccessibilityError::attributeUnsupported);
        bool closable = false;
        const auto error = backend_->canClose(window_, closable);
        if (error != AccessibilityError::success) return AccessibilityResult::failed(error);
        return AccessibilityResult::of(closable);
    }
    AccessibilityActionNames actionNames() const override {
        return {AccessibilityError::success, {"AXPress"}};
    }
    AccessibilityError performAction(std::string_view action) const override {
        if (action != "AXPress") return AccessibilityError::actionUnsupported;
        // "AXEnabled" need not be read first: the backend's close itself fails where the window
        // may not be closed.
        return backend_->close(window_);
    }
};

class WindowElement : public X11Element {
public:
    using X11Element::X11Element;

    AccessibilityResult copyAttributeValue(std::string_view attribute) const override {
        if (attribute == "AXPosition" || attribute == "AXSize") {
            // Each read fetches a new frame, so a window resized between a read of "AXPosition"
            // and one of "AXSize" can give a pair that never existed together.
            X11WindowBackend::Frame frame;
            const auto error = backend_->frame(window_, frame);
            if (error != AccessibilityError::success) return AccessibilityResult::failed(error);
            if (attribute == "AXPosition")
                return AccessibilityResult::of(AccessibilityPoint{double(frame.x), double(frame.y)});
            return AccessibilityResult::of(AccessibilitySize{double(frame.width), double(frame.height)});
        }
        if (attribute == "AXMinimized") {
            bool minimized = false;
            const auto error = backend_->isMinimized(window_, minimized);
            if (error != AccessibilityError::success) return AccessibilityResult::failed(error);
            return AccessibilityResult::of(minimized);
        }
        if (attribute == "AXSubrole") {
            // The initial value equals WindowKind::normal, so without the error check a window
            // that is gone would read as "AXStandardWindow".
            X11WindowBackend::WindowKind kind{};
            const auto error = backend_->kind(window_, kind);
            if (error != AccessibilityError::success) return AccessibilityResult::failed(error);
            if (kind == X11WindowBackend::WindowKind::normal)
                return AccessibilityResult::of(std::string("AXStandardWindow"));
            if (kind == X11WindowBackend::WindowKind::dialog)
                return AccessibilityResult::of(std::string("AXDialog"));
            return AccessibilityResult::failed(AccessibilityError::noValue);
        }
        if (attribute == "AXFinderWindow") {
            bool fileManager = false;
            const auto error = backend_->isFileManagerWindow(window_, fileManager);
            if (error != AccessibilityError::success) return AccessibilityResult::failed(error);
            return AccessibilityResult::of(fileManager);
        }
        if (attribute == "AXCloseButton") {
            X11WindowBackend::WindowKind kind{};
            const auto error = backend_->kind(window_, kind);  // the window must still be there
            if (error != AccessibilityError::success) return AccessibilityResult::failed(error);
            // Made anew on each read, so two reads give two objects for the same button.
            return AccessibilityResult::of(std::shared_ptr<const AccessibilityElement>(
                std::make_shared<CloseButtonElement>(backend_, window_)));
        }
        return AccessibilityResult::failed(AccessibilityError::attributeUnsupported);
    }

    AccessibilityError setAttributeValue(std::string_view attribute,
                                         const AccessibilityValue& value) const override {
        if (attribute == "AXPosition") {
            const auto* point = std::get_if<AccessibilityPoint>(&value);
            // NaN needs its own test, as every comparison with it is false and the range test
            // would let it through. The range keeps lround within what a long can hold; 1e6 itself
            // still passes.
            if (!point || !std::isfinite(point->x) || !std::isfinite(point->y) || std::fabs(point->x) > 1e6 ||
                std::fabs(point->y) > 1e6)
                return AccessibilityError::illegalArgument;
            // Halves round away from zero: 10.5 becomes 11 and -10.5 becomes -11.
            return backend_->move(window_, std::lround(point->x), std::lround(point->y));
        }
        if (attribute == "AXMinimized") {
            const auto* flag = std::get_if<bool>(&value);
            if (!flag) return AccessibilityError::illegalArgument;
            return backend_->setMinimized(window_, *flag);
        }
        return AccessibilityError::attributeUnsupported;
    }
};

bool processExists(int processIdentifier) {
    // Signal 0 delivers nothing and only checks the target; EPERM means that the process exists
    // but belongs to someone else. Zero and negative numbers would address process groups, so they
    // are ruled out first.
    return processIdentifier > 0 && (::kill(processIdentifier, 0) == 0 || errno == EPERM);
}

}  // namespace

X11WindowElements::X11WindowElements(std::shared_ptr<X11WindowBackend> backend)
    : backend_(std::move(backend)) {}

// copyAttributeValue tests for the same name, so a further attribute has to be added in both.
bool X11WindowElements::serves(std::string_view attribute) const { return attribute == "AXWindows"; }

AccessibilityResult X11WindowElements::copyAttributeValue(int processIdentifier,
                                                          std::string_view attribute) const {
    if (attribute != "AXWindows")
        return AccessibilityResult::failed(AccessibilityError::attributeUnsupported);
    const auto windows = backend_->windowsOf(processIdentifier);
    if (!windows) return AccessibilityResult::failed(AccessibilityError::cannotComplete);
    // An empty list is a valid answer for a running process without windows. Only when the process
    // is gone as well does it become invalidUIElement.
    if (windows->empty() && !processExists(processIdentifier))
        return AccessibilityResult::failed(AccessibilityError::invalidUIElement);
    AccessibilityElementList elements;
    for (const WindowId window : *windows)
        elements.push_back(std::make_shared<WindowElement>(backend_, window));
    return AccessibilityResult::of(std::move(elements));
}

}  // namespace velmo::platform::linux_impl

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmo::platform {

// The errors of the Accessibility interface, numbered as it numbers them.
enum class AccessibilityError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    cannotComplete = -25204,  // the other application did not answer
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notImplemented = -25208,
    apiDisabled = -25211,  // the program is not trusted, or there is no Accessibility here
    noValue = -25212,
};

class AccessibilityElement;

// A point in the Accessibility coordinate space: origin at the top-left corner of the primary screen,
// y growing downwards.
struct AccessibilityPoint {
    double x = 0;
    double y = 0;
    bool operator==(const AccessibilityPoint&) const = default;
};

struct AccessibilitySize {
    double width = 0;
    double height = 0;
    bool operator==(const AccessibilitySize&) const = default;
};

using AccessibilityElementList = std::vector<std::shared_ptr<const AccessibilityElement>>;

// An attribute's value as far as the program reads and writes them: text, flag, number, another
// element, a point, a size or a list of elements.
using AccessibilityValue =
    std::variant<std::string, bool, std::int64_t, double, std::shared_ptr<const AccessibilityElement>,
                 AccessibilityPoint, AccessibilitySize, AccessibilityElementList>;

// The outcome of reading one attribute: the value on success, else the error.
struct AccessibilityResult {
    AccessibilityError error = AccessibilityError::noValue;
    std::optional<AccessibilityValue> value;

    static AccessibilityResult of(AccessibilityValue value) {
        return {AccessibilityError::success, std::move(value)};
    }
    static AccessibilityResult failed(AccessibilityError error) { return {error, std::nullopt}; }

    bool succeeded() const { return error == AccessibilityError::success && value.has_value(); }
    // The text value; nothing on failure or for a value of another type.
    const std::string* text() const { return succeeded() ? std::get_if<std::string>(&*value) : nullptr; }
    // The element value; nothing on failure or for a value of another type.
    std::shared_ptr<const AccessibilityElement> element() const {
        if (!succeeded()) return nullptr;
        const auto* element = std::get_if<std::shared_ptr<const AccessibilityElement>>(&*value);
        return element ? *element : nullptr;
    }
    // The value of this type; nothing on failure or for a value of another type.
    template <typename T>
    const T* as() const& {
        return succeeded() ? std::get_if<T>(&*value) : nullptr;
    }
    // Would point into a result that is about to go.
    template <typename T>
    const T* as() const&& = delete;
};

// The outcome of asking for an element's actions: the names on success, else the error.
struct AccessibilityActionNames {
    AccessibilityError error = AccessibilityError::success;
    std::vector<std::string> names;
};

// One element of some application's user interface, or the system-wide element.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;
    // Reads the attribute ("AXRole", "AXFocusedUIElement", …). Main thread only; may wait for the
    // element's application.
    virtual AccessibilityResult copyAttributeValue(std::string_view attribute) const = 0;
    // Writes the attribute; the element is a handle, so writing changes the other application, not
    // this object.
    virtual AccessibilityError setAttributeValue(std::string_view attribute,
                                                 const AccessibilityValue& value) const = 0;
    virtual AccessibilityActionNames actionNames() const = 0;
    // Performs the action ("AXPress", …).
    virtual AccessibilityError performAction(std::string_view action) const = 0;
    // How long a call on this element waits for its application before failing with cannotComplete;
    // zero or less restores the default.
    virtual AccessibilityError setMessagingTimeout(double seconds) const = 0;
};

// The Accessibility interface: the user interface of other applications.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The element that stands for the whole system (its "AXFocusedUIElement" is the focused element of
    // the frontmost application).
    virtual std::shared_ptr<const AccessibilityElement> systemWideElement() const = 0;
    // The element of the application with this process identifier. Always an element; reading it
    // fails when the process has no user interface or is gone.
    virtual std::shared_ptr<const AccessibilityElement> applicationElement(int processIdentifier) const = 0;
    // Whether the user let this program use the Accessibility interface, and so act on the desktop on
    // the user's behalf (post input, ask the window manager) without being refused.
    virtual bool isProcessTrusted() const = 0;
    // Asks the user for that trust with the system's own prompt, where there is one; returns at once.
    virtual void requestTrust() {}
};

}  // namespace velmo::platform

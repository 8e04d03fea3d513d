#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// An attribute's value as far as the program reads them: text, flag, number or another element.
using AccessibilityValue =
    std::variant<std::string, bool, std::int64_t, double, std::shared_ptr<const AccessibilityElement>>;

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
};

// One element of some application's user interface, or the system-wide element.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;
    // Reads the attribute ("AXRole", "AXFocusedUIElement", …). Main thread only; may wait for the
    // element's application.
    virtual AccessibilityResult copyAttributeValue(std::string_view attribute) const = 0;
};

// The Accessibility interface: the user interface of other applications.
class Accessibility {
public:
    virtual ~Accessibility() = default;
    // The element that stands for the whole system (its "AXFocusedUIElement" is the focused element of
    // the frontmost application).
    virtual std::shared_ptr<const AccessibilityElement> systemWideElement() const = 0;
    // Whether this program may act on the desktop on the user's behalf (post input, ask the window
    // manager) without being refused.
    virtual bool isProcessTrusted() const = 0;
};

}  // namespace velmo::platform

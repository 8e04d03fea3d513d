/*
 * Answers accessibility calls from maps that a test fills. Elements made by one SimAccessibility
 * share its query counter, so reads on them add up in one number. The focused element is an
 * ordinary attribute of the system-wide element: focus() and failFocusedElement() overwrite the
 * same entry, and the later call wins.
 */
#include "platform/sim/SimAccessibility.h"

namespace velmo::platform::sim {

AccessibilityResult SimAccessibilityElement::copyAttributeValue(std::string_view attribute) const {
    // Counted before the lookup, so a read that ends in an error counts too.
    ++*queries_;
    auto it = attributes_.find(attribute);
    if (it == attributes_.end()) return AccessibilityResult::failed(AccessibilityError::noValue);
    return it->second;
}

AccessibilityError SimAccessibilityElement::setAttributeValue(std::string_view attribute,
                                                              const AccessibilityValue& value) const {
    if (auto it = writeErrors_.find(attribute); it != writeErrors_.end()) return it->second;
    // Replaces whatever was scripted, a read error included: after failRead() and a successful
    // write, the next read gives the written value.
    attributes_[std::string(attribute)] = AccessibilityResult::of(value);
    ++writes_[std::string(attribute)];
    return AccessibilityError::success;
}

AccessibilityActionNames SimAccessibilityElement::actionNames() const {
    AccessibilityActionNames result;
    // Names come in the map's sorted order, not in the order they were added. An action known only
    // through failAction() is not listed.
    for (const auto& [name, handler] : actions_) result.names.push_back(name);
    return result;
}

AccessibilityError SimAccessibilityElement::performAction(std::string_view action) const {
    // Checked before the added actions, so a scripted error also applies to an action that was
    // never added, and such a try is not counted.
    if (auto it = actionErrors_.find(action); it != actionErrors_.end()) return it->second;
    auto it = actions_.find(action);
    if (it == actions_.end()) return AccessibilityError::actionUnsupported;
    ++performed_[std::string(action)];
    // An action may be added without a handler; calling an empty std::function would throw.
    if (it->second) it->second();
    return AccessibilityError::success;
}

AccessibilityError SimAccessibilityElement::setMessagingTimeout(double seconds) const {
    // Zero and negative values are stored as 0: -1 becomes 0, while 0.5 stays 0.5.
    messagingTimeout_ = seconds > 0 ? seconds : 0;
    return AccessibilityError::success;
}

void SimAccessibilityElement::addAction(const std::string& action, std::function<void()> handler) {
    actions_[action] = std::move(handler);
}

int SimAccessibilityElement::writes(const std::string& attribute) const {
    auto it = writes_.find(attribute);
    return it == writes_.end() ? 0 : it->second;
}

int SimAccessibilityElement::performed(const std::string& action) const {
    auto it = performed_.find(action);
    return it == performed_.end() ? 0 : it->second;
}

// makeElement() hands on queries_, so queries_ must stay declared before systemWide_ to be
// constructed by then.
SimAccessibility::SimAccessibility() : systemWide_(makeElement()) {
    failFocusedElement(AccessibilityError::noValue);
}

std::shared_ptr<const AccessibilityElement> SimAccessibility::applicationElement(
    int processIdentifier) const {
    auto it = applications_.find(processIdentifier);
    if (it != applications_.end()) return it->second;
    // Not stored: each call for an unscripted process gives a new empty element, and a later
    // application() call does not fill the ones already handed out.
    return makeElement();
}

std::shared_ptr<SimAccessibilityElement> SimAccessibility::makeElement() const {
    return std::make_shared<SimAccessibilityElement>(queries_);
}

std::shared_ptr<SimAccessibilityElement> SimAccessibility::application(int processIdentifier) {
    auto& element = applications_[processIdentifier];
    if (!element) element = makeElement();
    return element;
}

// Each call makes a new element, so one read earlier keeps its old role. Without a subrole,
// reading AXSubrole answers noValue.
void SimAccessibility::focus(const std::string& role, const std::optional<std::string>& subrole) {
    auto element = makeElement();
    element->set("AXRole", AccessibilityResult::of(role));
    if (subrole) element->set("AXSubrole", AccessibilityResult::of(*subrole));
    systemWide_->set(
        "AXFocusedUIElement",
        AccessibilityResult::of(std::shared_ptr<const AccessibilityElement>(std::move(element))));
}

void SimAccessibility::failFocusedElement(AccessibilityError error) {
    systemWide_->set("AXFocusedUIElement", AccessibilityResult::failed(error));
}

}  // namespace velmo::platform::sim

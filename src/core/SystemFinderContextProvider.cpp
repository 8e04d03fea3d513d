/*
 * Fills a context step by step and returns it as far as it got: first the frontmost application's
 * bundle identifier, then, for Finder alone, the role and subrole of the focused element.
 */
#include "core/SystemFinderContextProvider.h"

namespace velmo {

namespace {

std::optional<std::string> textAttribute(const platform::AccessibilityElement& element,
                                         std::string_view name) {
    // The result is kept in a local because the text is reached through a pointer, and it is
    // copied before the result goes.
    const platform::AccessibilityResult result = element.copyAttributeValue(name);
    if (const std::string* text = result.text()) return *text;
    return std::nullopt;
}

}  // namespace

FinderContext SystemFinderContextProvider::currentContext() {
    FinderContext context;
    auto frontmost = workspace_->frontmostApplication();
    if (!frontmost || !frontmost->bundleIdentifier) return context;
    // The identifier is moved out here, so the comparison below has to read the context's member.
    context.frontmostBundleIdentifier = std::move(frontmost->bundleIdentifier);
    if (context.frontmostBundleIdentifier != FinderContext::finderBundleIdentifier) return context;

    const auto systemWide = accessibility_->systemWideElement();
    if (!systemWide) return context;
    const auto focused = systemWide->copyAttributeValue("AXFocusedUIElement").element();
    if (!focused) return context;
    context.focusedRole = textAttribute(*focused, "AXRole");
    context.focusedSubrole = textAttribute(*focused, "AXSubrole");
    return context;
}

}  // namespace velmo

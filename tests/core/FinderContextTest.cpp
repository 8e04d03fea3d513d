/*
 * Checks when a file shortcut may act in Finder. A context holds the bundle identifier of the app
 * in front and the role and subrole of its focused element, and allowsFileShortcut decides from
 * these three alone. The provider fills the context from a simulated workspace and a simulated
 * accessibility service, which it may query only while Finder is in front. Whatever can't be found
 * out stays absent, and an absent role means no shortcut.
 */
#include <gtest/gtest.h>

#include "core/SystemFinderContextProvider.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"

using namespace velmo;

namespace {

// Builds a context with Finder in front, so that the cases only have to name the role and, where
// it matters, the subrole.
FinderContext finder(std::optional<std::string> role, std::optional<std::string> subrole = std::nullopt) {
    return {"com.apple.finder", std::move(role), std::move(subrole)};
}

}  // namespace

TEST(FinderContext, AllowsAFileShortcutOnlyInAFinderFileViewOutsideTextEntry) {
    // Roles are allowed by name, so anything else is refused, including a button or a split group
    // that takes no text. The subrole can overrule an allowed role: AXGroup passes with AXUnknown
    // but not with AXSearchField. The last two have an allowed role but the wrong app or none.
    const std::vector<std::pair<FinderContext, bool>> cases = {
        {finder("AXOutline"), true},
        {finder("AXBrowser"), true},
        {finder("AXList"), true},
        {finder("AXGrid"), true},
        {finder("AXScrollArea"), true},
        {finder("AXWindow"), true},
        {finder("AXGroup", "AXUnknown"), true},
        {finder("AXGroup", "AXSearchField"), false},
        {finder("AXTextField"), false},  // renaming a file
        {finder("AXTextField", "AXSearchField"), false},
        {finder("AXTextArea"), false},
        {finder("AXComboBox"), false},
        {finder("AXButton"), false},
        {finder("AXSplitGroup"), false},
        {finder(std::nullopt), false},  // nothing focused, or the query failed
        {{"com.example.Editor", "AXOutline", std::nullopt}, false},
        {{std::nullopt, "AXOutline", std::nullopt}, false},
    };
    // The message spells out the failing context, with "-" for a part that is absent.
    for (const auto& [context, allowed] : cases)
        EXPECT_EQ(context.allowsFileShortcut(), allowed)
            << context.frontmostBundleIdentifier.value_or("-") << " " << context.focusedRole.value_or("-")
            << " " << context.focusedSubrole.value_or("-");
}

TEST(SystemFinderContextProvider, AsksFinderForItsFocusedElementOnlyWhileFinderIsInFront) {
    auto workspace = std::make_shared<platform::sim::SimWorkspace>();
    auto accessibility = std::make_shared<platform::sim::SimAccessibility>();
    SystemFinderContextProvider provider(workspace, accessibility);
    // The focus is set before any app is in front. If the provider asked too early, AXOutline
    // would turn up in the contexts below.
    accessibility->focus("AXOutline");

    EXPECT_EQ(provider.currentContext(), FinderContext{});  // nothing in front
    // An app without a bundle identifier can't be recognised as Finder, so it gives the same empty
    // context as no app at all.
    platform::RunningApplication unnamed;  // no bundle identifier
    unnamed.processIdentifier = 42;
    workspace->setFrontmostApplication(unnamed);
    EXPECT_EQ(provider.currentContext(), FinderContext{});
    workspace->bringToFront("com.example.Editor");
    // The other app is named, but its role stays absent although an element has the focus.
    EXPECT_EQ(provider.currentContext(), (FinderContext{"com.example.Editor", std::nullopt, std::nullopt}));
    // Covers the three calls above: none of them may reach the accessibility service.
    EXPECT_EQ(accessibility->queries(), 0);

    workspace->bringToFront("com.apple.finder");
    EXPECT_EQ(provider.currentContext(), finder("AXOutline"));
    // The focus moves while Finder stays in front, so the provider has to ask again and not reuse
    // the last answer.
    accessibility->focus("AXTextField", "AXSearchField");
    EXPECT_EQ(provider.currentContext(), finder("AXTextField", "AXSearchField"));
    // Only that it asked is checked, which leaves the number of queries per call open.
    EXPECT_GT(accessibility->queries(), 0);
}

TEST(SystemFinderContextProvider, EveryAccessibilityFailureLeavesRoleAndSubroleAbsent) {
    auto workspace = std::make_shared<platform::sim::SimWorkspace>();
    auto accessibility = std::make_shared<platform::sim::SimAccessibility>();
    SystemFinderContextProvider provider(workspace, accessibility);
    workspace->bringToFront("com.apple.finder");
    for (const auto error :
         {platform::AccessibilityError::apiDisabled, platform::AccessibilityError::cannotComplete,
          platform::AccessibilityError::noValue}) {
        accessibility->failFocusedElement(error);
        // The bundle identifier survives the failure, since it comes from the workspace. This is
        // the same context that the table above refuses, so a failed query blocks the shortcut.
        EXPECT_EQ(provider.currentContext(), finder(std::nullopt));
    }
}

// The scan and the open of Menu Bar Access over simulated element trees; the workers are real threads,
// their outcomes arrive on the simulated main loop.
#include <gtest/gtest.h>

#include <deque>

#include "platform/sim/SimHost.h"
#include "utilities/menu_bar_access/MenuBarAccessCandidatePolicy.h"
#include "utilities/menu_bar_access/MenuBarAccessService.h"
#include "utilities/menu_bar_access/MenuBarAccessViewModel.h"

using namespace velmo;
using namespace std::chrono_literals;
using platform::AccessibilityElementList;
using platform::AccessibilityError;
using platform::AccessibilityPoint;
using platform::AccessibilitySize;
using platform::RunningApplication;
using platform::sim::SimAccessibilityElement;

namespace {

using Node = std::shared_ptr<SimAccessibilityElement>;

// An element whose presses answer from a script (then success), counting every attempt.
class ScriptedElement : public SimAccessibilityElement {
public:
    using SimAccessibilityElement::SimAccessibilityElement;
    // Counts the attempt before looking at the script, so refused presses count as well. A
    // scripted answer returns early and the base class does not see that press; once the script is
    // empty, presses go through to the base class.
    AccessibilityError performAction(std::string_view action) const override {
        ++attempts;
        if (action == "AXPress" && !script.empty()) {
            const auto next = script.front();
            script.pop_front();
            return next;
        }
        return SimAccessibilityElement::performAction(action);
    }
    // Both fields are mutable because performAction is const in the base class, yet each press has
    // to use up an answer and be counted.
    mutable std::deque<AccessibilityError> script;
    mutable int attempts = 0;
};

// Each case names only the fields of an element that matter to it.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

struct ElementFields {
    // An empty optional leaves the attribute off the element altogether, which is not the same as
    // setting an empty string; some cases below depend on that difference.
    std::optional<std::string> title;
    std::optional<std::string> identifier;
    // The defaults describe an element that the scan accepts: a status role, a size within the
    // limits and a press action. A case overrides just what it wants to test.
    std::optional<std::string> role = "AXMenuBarItem";
    std::optional<std::string> subrole;
    std::optional<AccessibilitySize> size = AccessibilitySize{22, 22};
    std::optional<double> x;
    bool pressable = true;
};

// Builds simulated applications with extras menu bars and turns the service's asynchronous calls
// into blocking ones. The helpers drive the main loop until the callback has run, so a test can
// read the outcome on its next line.
struct MenuBarAccessServiceTest : ::testing::Test {
    platform::sim::SimHost sim;
    std::shared_ptr<MenuBarAccessService> service =
        std::make_shared<MenuBarAccessService>(sim.accessibility, sim.menuExtrasHost, sim.mainLoop);
    // The whole list of running applications. The host is given the full list again after each
    // change, so edit this one and hand it over.
    std::vector<RunningApplication> running;

    // Sets only the fields that are present. With scripted given, the element is a ScriptedElement
    // and is also returned through that pointer, so the test can load answers and read the
    // attempts.
    Node element(const ElementFields& fields, std::shared_ptr<ScriptedElement>* scripted = nullptr) {
        Node node;
        if (scripted) {
            *scripted = std::make_shared<ScriptedElement>(std::make_shared<int>(0));
            node = *scripted;
        } else {
            node = sim.accessibility->makeElement();
        }
        if (fields.title) node->set("AXTitle", *fields.title);
        if (fields.identifier) node->set("AXIdentifier", *fields.identifier);
        if (fields.role) node->set("AXRole", *fields.role);
        if (fields.subrole) node->set("AXSubrole", *fields.subrole);
        if (fields.size) node->set("AXSize", *fields.size);
        if (fields.x) node->set("AXPosition", AccessibilityPoint{*fields.x, 0});
        if (fields.pressable) node->addAction("AXPress");
        return node;
    }
    // Replaces the whole list of children. Tests also call it after a scan to change the tree
    // under an item already found.
    static void setChildren(const Node& parent, std::vector<Node> children) {
        AccessibilityElementList list(children.begin(), children.end());
        parent->set("AXChildren", list);
    }
    // A running application with an extras menu bar holding the children; the bar itself.
    Node addApplication(int pid, std::optional<std::string> bundleIdentifier, std::optional<std::string> name,
                        std::vector<Node> children = {},
                        std::optional<std::string> bundlePath = std::nullopt) {
        RunningApplication application(std::move(bundleIdentifier), std::move(name), pid);
        application.bundlePath = std::move(bundlePath);
        running.push_back(application);
        sim.menuExtrasHost->setRunningApplications(running);
        auto bar = sim.accessibility->makeElement();
        bar->set("AXRole", std::string("AXMenuBar"));
        setChildren(bar, std::move(children));
        sim.accessibility->application(pid)->set("AXExtrasMenuBar",
                                                 std::shared_ptr<const platform::AccessibilityElement>(bar));
        // Returned so that a test can swap the children later, between a scan and an open.
        return bar;
    }
    // Takes the application off the running list only; its element tree stays in the simulation
    // and could still be reached by process id.
    void quit(int pid) {
        std::erase_if(running, [pid](const RunningApplication& a) { return a.processIdentifier == pid; });
        sim.menuExtrasHost->setRunningApplications(running);
    }

    // Starts a scan and runs the main loop until its callback has delivered. If nothing arrives,
    // the test records a failure and gets scanFailed, so callers have a value to look at either
    // way.
    MenuBarAccessServicing::ScanResult scan() {
        std::optional<MenuBarAccessServicing::ScanResult> result;
        service->scan([&](MenuBarAccessServicing::ScanResult r) { result = std::move(r); });
        EXPECT_TRUE(sim.mainLoop->runUntil([&] { return result.has_value(); }));
        return result.value_or(MenuBarAccessError::scanFailed);
    }
    // For scans that are expected to succeed: an error is recorded as a test failure and gives an
    // empty list.
    std::vector<MenuBarAccessItem> items() {
        auto result = scan();
        EXPECT_TRUE(std::holds_alternative<std::vector<MenuBarAccessItem>>(result));
        auto* list = std::get_if<std::vector<MenuBarAccessItem>>(&result);
        return list ? *list : std::vector<MenuBarAccessItem>{};
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& item : items()) out.push_back(item.title);
        return out;
    }
    // Scans afresh and returns the first item with this title. Without a match it records a
    // failure and returns a default item, so the test goes on.
    MenuBarAccessItem onlyItemTitled(const std::string& title) {
        for (const auto& item : items())
            if (item.title == title) return item;
        ADD_FAILURE() << "no item " << title;
        return {};
    }
    // Opens and runs the main loop (and its virtual clock, were anything left on it) until the outcome
    // arrives.
    std::optional<MenuBarAccessError> open(const MenuBarAccessItem& item) {
        // A separate flag is needed because an empty outcome means success and cannot also stand
        // for "no answer yet".
        bool done = false;
        std::optional<MenuBarAccessError> outcome;
        service->open(item, [&](std::optional<MenuBarAccessError> error) {
            done = true;
            outcome = error;
        });
        // Waits for the outcome or for a timer, whichever comes first. A timer is met by moving
        // the virtual clock on, so delayed work would run without real waiting and the loop would
        // go round again.
        while (!done) {
            EXPECT_TRUE(
                sim.mainLoop->runUntil([&] { return done || sim.mainLoop->nextDeadline().has_value(); }));
            if (!done && sim.mainLoop->nextDeadline()) sim.mainLoop->advance(*sim.mainLoop->nextDeadline());
        }
        return outcome;
    }
};

TEST_F(MenuBarAccessServiceTest, OnlyApplicationsOutsideTheSystemAndOtherThanThisOneAreRead) {
    struct Case {
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> bundlePath;
        bool read;
    };
    // The near misses matter most. "com.applesauce.tray" and "/SystemX" only share leading letters
    // with "com.apple" and "/System", so they are read. White space around an identifier does not
    // hide it, and "/Applications/../System/Tray.app" counts as the system path it resolves to. An
    // application without a usable identifier is left out.
    const std::vector<Case> cases = {
        {" com.apple.finder\n", std::nullopt, false},
        {"com.apple", std::nullopt, false},
        {"com.applesauce.tray", std::nullopt, true},
        {"Com.Apple.Music", std::nullopt, true},  // compared with case
        {std::nullopt, std::nullopt, false},
        {"  \t", std::nullopt, false},
        {"org.example.nopath", std::nullopt, true},
        {"org.example.system", "/System/Applications/Tray.app", false},
        {"org.example.systemroot", "/System", false},
        {"org.example.dotted", "/Applications/../System/Tray.app", false},
        {"org.example.systemx", "/SystemX/Tray.app", true},
        {"org.example.apps", "/Applications/Tray.app", true},
    };
    int pid = 100;
    // Process ids count up from 100 and name the label, so case 0 is "app100" and case 2,
    // "com.applesauce.tray", is "app102". The checks below rebuild the labels from the index.
    for (const auto& c : cases) {
        const std::string label = "app" + std::to_string(pid);
        addApplication(pid, c.bundleIdentifier, label, {element({.title = label})}, c.bundlePath);
        ++pid;
    }
    addApplication(1, "org.example.self", "Self", {element({.title = "self"})});  // this program (pid 1)
    auto terminated = addApplication(300, "org.example.gone", "Gone", {element({.title = "gone"})});
    // addApplication has just appended this one, so back() is the right entry. The host is then
    // given the changed list.
    running.back().isTerminated = true;
    sim.menuExtrasHost->setRunningApplications(running);

    const auto found = titles();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string label = "app" + std::to_string(100 + i);
        const bool listed = std::find(found.begin(), found.end(), label) != found.end();
        EXPECT_EQ(listed, cases[i].read) << label << " " << cases[i].bundleIdentifier.value_or("<none>");
    }
    EXPECT_EQ(std::count(found.begin(), found.end(), "self"), 0);
    EXPECT_EQ(std::count(found.begin(), found.end(), "gone"), 0);
    EXPECT_EQ(sim.accessibility->application(100)->messagingTimeout(), 0.0);  // skipped apps are not touched
    // 102 is the first case that is read, and reading it sets the timeout in seconds; 100 was
    // skipped and keeps its 0.
    EXPECT_EQ(sim.accessibility->application(102)->messagingTimeout(), 0.35);
}

TEST_F(MenuBarAccessServiceTest, CandidatesArePressableSmallStatusElementsAndTheirChildrenAreStillVisited) {
    struct Case {
        std::string title;
        ElementFields fields;
        bool candidate;
    };
    // The largest size accepted is 240 by 80, both included, and a width of 0 is refused, while an
    // element that gives no size passes. Either the role or one of the two status subroles is
    // enough, so a button with "AXStatusItem" counts. Being pressable is required as well.
    const std::vector<Case> cases = {
        {"wide", {.size = AccessibilitySize{241, 22}}, false},
        {"largest", {.size = AccessibilitySize{240, 80}}, true},
        {"tall", {.size = AccessibilitySize{22, 81}}, false},
        {"flat", {.size = AccessibilitySize{0, 22}}, false},
        {"unsized", {.size = std::nullopt}, true},
        {"status", {.role = "AXButton", .subrole = "AXStatusItem"}, true},
        {"extra", {.role = std::nullopt, .subrole = "AXMenuExtra"}, true},
        {"other", {.role = "AXButton", .subrole = "AXOther"}, false},
        {"unpressable", {.pressable = false}, false},
    };
    // The children keep the order of the cases, which makes index 7 below the "other" button,
    // itself no candidate.
    std::vector<Node> children;
    // Taken by copy because the title is filled in on the fields.
    for (auto c : cases) {
        c.fields.title = c.title;
        children.push_back(element(c.fields));
    }
    // A candidate below one that is not is found too.
    setChildren(children[7], {element({.title = "nested"})});
    addApplication(10, "org.example.tray", "Tray", children);

    const auto found = titles();
    for (const auto& c : cases)
        EXPECT_EQ(std::count(found.begin(), found.end(), c.title), c.candidate ? 1 : 0) << c.title;
    EXPECT_EQ(std::count(found.begin(), found.end(), "nested"), 1);
}

TEST_F(MenuBarAccessServiceTest, ReadsFiveLevelsBelowTheBarAndAtMost160ElementsPerApplication) {
    // A chain of candidates, each below the one before: depth 1 to 6.
    auto bar = addApplication(10, "org.example.deep", "Deep");
    // Each round hangs one node below the last. The bar itself is depth 0, so "d5" is the deepest
    // that is read and "d6" falls outside.
    Node parent = bar;
    for (int depth = 1; depth <= 6; ++depth) {
        auto node = element({.title = "d" + std::to_string(depth)});
        setChildren(parent, {node});
        parent = node;
    }
    // 200 candidates side by side: the bar and 159 of them are read.
    std::vector<Node> many;
    for (int i = 0; i < 200; ++i) many.push_back(element({.title = "w" + std::to_string(i)}));
    addApplication(11, "org.example.wide", "Wide", many);

    const auto found = items();
    std::vector<std::string> deep;
    int wide = 0;
    for (const auto& item : found) {
        if (item.applicationName == "Deep") deep.push_back(item.title);
        if (item.applicationName == "Wide") ++wide;
    }
    EXPECT_EQ(deep, (std::vector<std::string>{"d1", "d2", "d3", "d4", "d5"}));
    // The bar uses one of the 160 reads, leaving 159. The count starts anew for each application:
    // the five levels read in "Deep" take nothing from "Wide".
    EXPECT_EQ(wide, 159);
    for (const auto& item : found)
        if (item.title == "d5") {
            // One child index per level, starting below the bar; each node in the chain is the
            // only child, hence five zeros.
            EXPECT_EQ(item.accessibilityPath, (std::vector<int>{0, 0, 0, 0, 0}));
        }
}

TEST_F(MenuBarAccessServiceTest, ItemsCarryTheirIdentityFieldsAndDisplayTitle) {
    // The five children cover the ways to a name: an identifier, a description in place of a blank
    // title, neither of them, an empty identifier, and a nested element. Their order fixes the
    // last part of each id.
    auto identified = element({.title = "  Wi-Fi\n Status ", .identifier = "wifi", .x = 812});
    auto untitled = element({.title = " \n "});
    untitled->set("AXDescription", std::string("Battery"));
    auto blank = element({.title = "\t"});
    auto emptyIdentifier = element({.title = "Clock", .identifier = ""});
    auto group = element({.role = "AXGroup", .pressable = false});
    setChildren(group, {element({.title = "Inner"})});
    addApplication(42, " org.example.tray ", "Tray", {identified, untitled, blank, emptyIdentifier, group});
    addApplication(43, "org.example.nameless", std::nullopt, {element({})});

    std::map<std::string, MenuBarAccessItem> byTitle;
    // Keyed by display title, so the six titles must differ; two items with the same one would
    // collapse and fail the count below.
    for (const auto& item : items()) byTitle[item.title] = item;
    ASSERT_EQ(byTitle.size(), 6u);

    const auto& wifi = byTitle.at("Wi-Fi Status");
    // An id is the bundle identifier, then a name, then the path, joined by bars. The bundle
    // identifier keeps its outer spaces here, although they are ignored when deciding what to
    // read.
    EXPECT_EQ(wifi.id, " org.example.tray |wifi|0");
    EXPECT_EQ(wifi.originalTitle, "  Wi-Fi\n Status ");
    EXPECT_EQ(wifi.bundleIdentifier, " org.example.tray ");
    EXPECT_EQ(wifi.processIdentifier, 42);
    EXPECT_EQ(wifi.role, "AXMenuBarItem");
    EXPECT_EQ(wifi.subrole, std::nullopt);
    EXPECT_EQ(wifi.positionX, 812.0);
    // Title, application name and bundle identifier joined by single spaces; the second space
    // before "org" belongs to the identifier.
    EXPECT_EQ(wifi.searchableText(), "Wi-Fi Status Tray  org.example.tray ");
    // With no identifier the title names the item, here the description that stands in for the
    // blank title.
    EXPECT_EQ(byTitle.at("Battery").id, " org.example.tray |Battery|1");
    EXPECT_EQ(byTitle.at("Tray").id, " org.example.tray |item|2");  // only white space: the app's name
    EXPECT_EQ(byTitle.at("Tray").originalTitle, std::nullopt);
    // An identifier that is present but empty is used as it is and does not fall back to "Clock",
    // so nothing stands between the bars.
    EXPECT_EQ(byTitle.at("Clock").id, " org.example.tray ||3");
    // The group is child 4 and this is its child 0, so the path reads "4.0".
    EXPECT_EQ(byTitle.at("Inner").id, " org.example.tray |Inner|4.0");
    // Without a name the application is shown as "Aplikasi", and its untitled item takes that name
    // as title.
    EXPECT_EQ(byTitle.at("Aplikasi").applicationName, "Aplikasi");
    EXPECT_EQ(byTitle.at("Aplikasi").positionX, std::nullopt);
}

TEST_F(MenuBarAccessServiceTest, TwoInstancesShowingTheSameItemsGiveOneItemFromTheFirstByName) {
    // Both instances yield the id "org.example.dup|d|0", and one item per id is kept.
    addApplication(20, "org.example.dup", "Zed", {element({.title = "Dup", .identifier = "d"})});
    addApplication(21, "org.example.dup", "alpha", {element({.title = "Dup", .identifier = "d"})});
    auto found = items();
    ASSERT_EQ(found.size(), 1u);
    // "alpha" comes before "Zed" only when case is ignored, as by character code "Z" is the
    // smaller. So the instance listed second wins.
    EXPECT_EQ(found[0].processIdentifier, 21);

    running.clear();
    addApplication(30, "org.example.same", "Same", {element({.title = "S", .identifier = "s"})});
    addApplication(31, "org.example.same", "Same", {element({.title = "S", .identifier = "s"})});
    found = items();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].processIdentifier, 30);  // equal names: the one listed first
}

TEST_F(MenuBarAccessServiceTest, TheListIsOrderedByNameTitleAndPositionWithNoPositionLast) {
    addApplication(50, "org.example.b", "beta",
                   {element({.title = "x", .x = 30}), element({.title = "x"}),
                    element({.title = "X", .x = 10}), element({.title = "a"})});
    addApplication(51, "org.example.a", "Alpha", {element({.title = "z"})});
    // Pairs the title with the position because two items share the title "x" and only the
    // position tells them apart.
    std::vector<std::pair<std::string, std::optional<double>>> order;
    for (const auto& item : items()) order.emplace_back(item.title, item.positionX);
    // "Alpha" precedes "beta", so "z" leads although its title sorts last. Within "beta", "X" and
    // "x" compare as equal and the position decides: 10, then 30, then the one without a position.
    EXPECT_EQ(order,
              (std::vector<std::pair<std::string, std::optional<double>>>{
                  {"z", std::nullopt}, {"a", std::nullopt}, {"X", 10.0}, {"x", 30.0}, {"x", std::nullopt}}));
}

TEST_F(MenuBarAccessServiceTest, WithoutTrustNothingIsReadOrPressed) {
    addApplication(10, "org.example.tray", "Tray", {element({.title = "T"})});
    // The item has to be fetched while trust is still given; otherwise there would be nothing to
    // open.
    const auto item = onlyItemTitled("T");
    sim.accessibility->trusted = false;
    const auto queries = sim.accessibility->queries();
    auto result = scan();
    ASSERT_TRUE(std::holds_alternative<MenuBarAccessError>(result));
    EXPECT_EQ(std::get<MenuBarAccessError>(result), MenuBarAccessError::permissionRequired);
    EXPECT_EQ(open(item), MenuBarAccessError::permissionRequired);
    // The query count has not moved, so both refusals came before any element was read.
    EXPECT_EQ(sim.accessibility->queries(), queries);
}

TEST_F(MenuBarAccessServiceTest, OpeningPressesTheElementAtThePath) {
    // The target is the second child, so a press on the first child would not pass.
    auto target = element({.title = "T", .identifier = "t"});
    addApplication(10, "org.example.tray", "Tray", {element({.title = "Other", .identifier = "o"}), target});
    EXPECT_EQ(open(onlyItemTitled("T")), std::nullopt);
    EXPECT_EQ(target->performed("AXPress"), 1);
}

TEST_F(MenuBarAccessServiceTest, OpeningAnItemOfAnApplicationThatQuitEndsUnavailable) {
    auto target = element({.title = "T", .identifier = "t"});
    addApplication(10, "org.example.tray", "Tray", {target});
    const auto item = onlyItemTitled("T");
    quit(10);
    // The target is still in the simulated tree, so the refusal has to come from the running list
    // and not from a failed lookup.
    EXPECT_EQ(open(item), MenuBarAccessError::itemUnavailable);
    // This text is shown to the user and is compared word for word.
    EXPECT_EQ(description(MenuBarAccessError::itemUnavailable),
              "Ikon ini sudah berubah atau aplikasinya sudah ditutup. Refresh lalu coba lagi.");
    EXPECT_EQ(target->performed("AXPress"), 0);
}

TEST_F(MenuBarAccessServiceTest, AStaleItemIsPressedThroughASafeReplacementOnly) {
    struct Case {
        std::string name;
        ElementFields stale;        // what was scanned at index 0
        ElementFields now;          // what index 0 holds at the open
        ElementFields moved;        // what index 1 holds at the open
        bool replacedPressed;  // the element at index 1 is pressed
    };
    // When the element at the old path no longer matches, a replacement must carry the same
    // identifier, even under another title such as "A2". The title serves only if the scanned item
    // had no identifier, and it must match exactly: "A " is not "A". A differing subrole rules a
    // replacement out, and an item with neither identifier nor title cannot be found again.
    const std::vector<Case> cases = {
        {"identifier moved",
         {.title = "A", .identifier = "a"},
         {.title = "B", .identifier = "b"},
         {.title = "A2", .identifier = "a"},
         true},
        {"identifier gone",
         {.title = "A", .identifier = "a"},
         {.title = "B", .identifier = "b"},
         {.title = "A", .identifier = "c"},
         false},
        {"title moved", {.title = "A"}, {.title = "B"}, {.title = "A"}, true},
        {"title changed", {.title = "A"}, {.title = "B"}, {.title = "A "}, false},
        {"other subrole",
         {.title = "A", .identifier = "a", .subrole = "AXMenuExtra"},
         {.title = "B", .identifier = "b"},
         {.title = "A", .identifier = "a"},
         false},
        {"neither identifier nor title",
         {.title = std::nullopt},
         {.title = "B"},
         {.title = std::nullopt},
         false},
    };
    int pid = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a single application under a fresh process id, so no elements
        // carry over from the case before.
        running.clear();
        auto bar = addApplication(pid, "org.example.tray", "Tray", {element(c.stale)});
        const auto found = items();
        ASSERT_EQ(found.size(), 1u);
        const auto stale = found[0];

        auto now = element(c.now);
        auto moved = element(c.moved);
        // Changes the tree after the scan, so the stored path 0 now leads to a different element.
        setChildren(bar, {now, moved});
        const auto outcome = open(stale);
        // In each case the element at the old path differs from the scanned one, so pressing it
        // would open the wrong item.
        EXPECT_EQ(now->performed("AXPress"), 0);
        EXPECT_EQ(moved->performed("AXPress"), c.replacedPressed ? 1 : 0);
        EXPECT_EQ(outcome, c.replacedPressed
                               ? std::nullopt
                               : std::optional<MenuBarAccessError>(MenuBarAccessError::itemUnavailable));
        ++pid;
    }
}

TEST_F(MenuBarAccessServiceTest, AnApplicationRestartedUnderANewProcessIsNeverAReplacement) {
    addApplication(10, "org.example.tray", "Tray", {element({.title = "T", .identifier = "t"})});
    const auto item = onlyItemTitled("T");
    running.clear();
    auto again = element({.title = "T", .identifier = "t"});
    // Bundle identifier, title, identifier and path are all the same as before; only the process
    // id has changed from 10 to 11, and that alone makes the item unavailable.
    addApplication(11, "org.example.tray", "Tray", {again});
    EXPECT_EQ(open(item), MenuBarAccessError::itemUnavailable);
    EXPECT_EQ(again->performed("AXPress"), 0);
}

// A press that was not answered in time still reached the application: it is never sent again.
TEST_F(MenuBarAccessServiceTest, EveryPressIsSentOnceAndWaitsLongerThanAReadForItsAnswer) {
    struct Case {
        std::vector<AccessibilityError> answers;
        std::optional<MenuBarAccessError> outcome;
    };
    // Each list is what the element would answer to successive presses. In the second case a retry
    // would meet success and hide the timeout, so appUnresponsive together with a single attempt
    // shows that there was no retry.
    const std::vector<Case> cases = {
        {{AccessibilityError::success}, std::nullopt},
        // A second press would have been answered: there is none.
        {{AccessibilityError::cannotComplete, AccessibilityError::success},
         MenuBarAccessError::appUnresponsive},
        {{AccessibilityError::apiDisabled}, MenuBarAccessError::permissionRequired},
        {{AccessibilityError::actionUnsupported}, MenuBarAccessError::actionUnsupported},
        {{AccessibilityError::attributeUnsupported}, MenuBarAccessError::actionUnsupported},
        {{AccessibilityError::failure}, MenuBarAccessError::scanFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answers.front()));
        running.clear();
        std::shared_ptr<ScriptedElement> target;
        addApplication(10, "org.example.tray", "Tray", {element({.title = "T", .identifier = "t"}, &target)});
        const auto item = onlyItemTitled("T");
        // Loaded after the scan, just before the open, so the first press takes the first answer.
        target->script.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(open(item), c.outcome);
        EXPECT_EQ(target->attempts, 1);
        // The press timeout is set on the element itself, while the application element keeps the
        // timeout used for reads.
        EXPECT_EQ(target->messagingTimeout(), MenuBarAccessService::kPressTimeoutSeconds);
        EXPECT_EQ(sim.accessibility->application(10)->messagingTimeout(),
                  MenuBarAccessService::kMessagingTimeoutSeconds);
        // Nothing is left on the clock to press it later.
        EXPECT_EQ(sim.mainLoop->nextDeadline(), std::nullopt);
        // Moves far enough ahead for a delayed retry to show up, then counts again.
        sim.mainLoop->advance(10s);
        EXPECT_EQ(target->attempts, 1);
    }
}

TEST_F(MenuBarAccessServiceTest, AnItemWhoseOwnerLeftIsDroppedFromTheListAtOnce) {
    addApplication(10, "org.example.one", "One",
                   {element({.title = "A", .identifier = "a"}), element({.title = "B", .identifier = "b"})});
    // "C" has the same identifier as "A" but belongs to another process, so removing by identifier
    // alone would drop both.
    addApplication(11, "org.example.two", "Two", {element({.title = "C", .identifier = "a"})});
    const auto model = MenuBarAccessViewModel::make(service, sim.mainLoop);
    model->refresh();
    // The refresh finishes on a later turn of the main loop; until then the list is not filled.
    ASSERT_TRUE(sim.mainLoop->runUntil([&] { return !model->isLoading.get(); }));
    ASSERT_EQ(model->items.get().size(), 3u);

    int changes = 0;
    // Connected after the refresh, so the count covers only what the removals cause.
    const auto subscription = model->objectWillChange.connect([&] { ++changes; });
    sim.menuExtrasHost->itemGone(10, "a");
    std::vector<std::string> titles;
    for (const auto& item : model->items.get()) titles.push_back(item.title);
    // Read without running the main loop in between: the item is dropped within the itemGone call
    // itself.
    EXPECT_EQ(titles, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(changes, 1);
    // One that is not listed changes nothing.
    sim.menuExtrasHost->itemGone(12, "b");
    // "b" is still listed, but under process 10. The process and the identifier must both match
    // for an item to go.
    EXPECT_EQ(model->items.get().size(), 2u);
    EXPECT_EQ(changes, 1);
}

TEST(MenuBarAccessCandidatePolicy, DisplayTitlesAndSearchText) {
    EXPECT_EQ(MenuBarAccessCandidatePolicy::displayTitle("  Two\nWords  ", "App"), "Two Words");
    // The no-break space and the tab form one run of white space and become a single plain space.
    EXPECT_EQ(MenuBarAccessCandidatePolicy::displayTitle("a\u00a0\tb", "App"), "a b");  // no-break space too
    EXPECT_EQ(MenuBarAccessCandidatePolicy::displayTitle(" \n\t", "App"), "App");
    EXPECT_EQ(MenuBarAccessCandidatePolicy::displayTitle(std::nullopt, "App"), "App");
    // Only the ends are trimmed, including the wide space U+2003; the space inside stays, and the
    // two-byte "é" is not cut apart.
    EXPECT_EQ(MenuBarAccessCandidatePolicy::trimmed("\n é x \u2003"), "é x");
}

}  // namespace

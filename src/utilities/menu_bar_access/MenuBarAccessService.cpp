/*
 * Reads the status items of other applications through the accessibility interface and presses one
 * on request. Both scan and open check for trust first and then hand the work to a worker, whose
 * completion receives the result or an error. The worker shares ownership of the engine, so the
 * platform objects outlive the service while a scan is still running. No element is kept between a
 * scan and an open: an item carries its process, path, role and titles, and these serve to find
 * the live element again.
 */
#include "utilities/menu_bar_access/MenuBarAccessService.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/Cancellation.h"
#include "support/LocalizedCompare.h"
#include "utilities/SystemCommand.h"
#include "utilities/menu_bar_access/MenuBarAccessCandidatePolicy.h"

namespace velmo {

using platform::AccessibilityElement;
using platform::AccessibilityError;
using platform::RunningApplication;
using Element = std::shared_ptr<const AccessibilityElement>;

namespace {

// The outcome of a press that is not followed by another.
std::optional<MenuBarAccessError> mapFinalPress(AccessibilityError result) {
    // The two values for a vanished element come here only from the press of a replacement,
    // because openSynchronously answers them with a new scan after the first press.
    switch (result) {
        case AccessibilityError::success:
            return std::nullopt;
        case AccessibilityError::noValue:
        case AccessibilityError::invalidUIElement:
            return MenuBarAccessError::itemUnavailable;
        case AccessibilityError::apiDisabled:
            return MenuBarAccessError::permissionRequired;
        case AccessibilityError::actionUnsupported:
        case AccessibilityError::attributeUnsupported:
            return MenuBarAccessError::actionUnsupported;
        case AccessibilityError::cannotComplete:
            return MenuBarAccessError::appUnresponsive;
        default:
            return MenuBarAccessError::scanFailed;
    }
}

// Whether the running application's status items may be read: not terminated, not this program, with a
// bundle identifier that is not the system's own, and not installed in the system's folder.
bool isEligible(const RunningApplication& application, int ownProcessIdentifier) {
    if (application.isTerminated || application.processIdentifier == ownProcessIdentifier) return false;
    if (!application.bundleIdentifier) return false;
    const std::string identifier = MenuBarAccessCandidatePolicy::trimmed(*application.bundleIdentifier);
    // The dot in the prefix limits the match to whole components: "com.apple.dock" is refused,
    // while "com.apples.dock" passes.
    if (identifier.empty() || identifier == "com.apple" || identifier.starts_with("com.apple.")) return false;
    if (application.bundlePath) {
        // Normalising first lets "/Applications/../System/X.app" be recognised as "/System/X.app".
        // The step works on the text alone and does not resolve symbolic links.
        const std::string path = std::filesystem::path(*application.bundlePath).lexically_normal().string();
        if (path == "/System" || path.starts_with("/System/")) return false;
    }
    return true;
}

// The path {0, 2, 1} becomes "0.2.1", and an empty path becomes empty text.
std::string joinedPath(const std::vector<int>& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) text += (i ? "." : "") + std::to_string(path[i]);
    return text;
}

}  // namespace

// The platform objects the workers read through, and the flag that ends a scan once the service goes.
struct MenuBarAccessService::Engine {
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::MenuExtrasHost> extrasHost;
    support::CancellationFlag stopping;

    static std::optional<std::string> stringAttribute(const AccessibilityElement& element,
                                                      std::string_view name) {
        // A result without text gives nothing, so callers cannot tell a missing attribute from a
        // failed read.
        const auto result = element.copyAttributeValue(name);
        if (const auto* text = result.text()) return *text;
        return std::nullopt;
    }
    static std::vector<std::string> actionNames(const AccessibilityElement& element) {
        auto result = element.actionNames();
        // After a failed read the list is empty, and traverse then takes the element for one that
        // cannot be pressed.
        if (result.error != AccessibilityError::success) return {};
        return std::move(result.names);
    }
    // The first of title, description, help and value that is text with more than white space, as read.
    static std::optional<std::string> preferredTitle(const AccessibilityElement& element) {
        for (const char* name : {"AXTitle", "AXDescription", "AXHelp", "AXValue"}) {
            auto text = stringAttribute(element, name);
            if (text && !MenuBarAccessCandidatePolicy::trimmed(*text).empty()) return text;
        }
        return std::nullopt;
    }
    static std::optional<platform::AccessibilitySize> sizeAttribute(const AccessibilityElement& element) {
        const auto result = element.copyAttributeValue("AXSize");
        if (const auto* size = result.as<platform::AccessibilitySize>()) return *size;
        return std::nullopt;
    }
    static std::optional<platform::AccessibilityPoint> pointAttribute(const AccessibilityElement& element) {
        const auto result = element.copyAttributeValue("AXPosition");
        if (const auto* point = result.as<platform::AccessibilityPoint>()) return *point;
        return std::nullopt;
    }
    static platform::AccessibilityElementList children(const AccessibilityElement& element) {
        const auto result = element.copyAttributeValue("AXChildren");
        if (const auto* list = result.as<platform::AccessibilityElementList>()) return *list;
        return {};
    }
    static Element elementAttribute(const AccessibilityElement& element, std::string_view name) {
        return element.copyAttributeValue(name).element();
    }

    // The application's extras menu bar, its element given the messaging time-out first.
    Element extrasMenuBar(int processIdentifier) const {
        // The result is null when the application has no element or no extras menu bar. A scan
        // then skips the application, and a press reports an invalid element.
        const auto application = accessibility->applicationElement(processIdentifier);
        if (!application) return nullptr;
        application->setMessagingTimeout(kMessagingTimeoutSeconds);
        return elementAttribute(*application, "AXExtrasMenuBar");
    }

    std::vector<MenuBarAccessItem> scanSynchronously() const {
        // Trust may have been withdrawn since the caller's own check, and the rescan made by
        // openSynchronously passes through here too.
        if (!accessibility->isProcessTrusted()) throw MenuBarAccessError::permissionRequired;
        // Without a host the value 0 has no effect, since the application list is then empty as
        // well.
        const int own = extrasHost ? extrasHost->ownProcessIdentifier() : 0;
        std::vector<RunningApplication> applications;
        for (auto& application : runningApplications())
            if (isEligible(application, own)) applications.push_back(std::move(application));
        std::stable_sort(applications.begin(), applications.end(),
                         [](const RunningApplication& a, const RunningApplication& b) {
                             return support::compareLocalized(
                                        a.localizedName.value_or(""), b.localizedName.value_or("")) < 0;
                         });
        std::vector<MenuBarAccessItem> found;
        for (const auto& application : applications) {
            // Cancelling does not throw: the scan returns what it has collected so far.
            if (stopping.isCancelled()) break;
            const auto bar = extrasMenuBar(application.processIdentifier);
            if (!bar) continue;
            // The count starts anew for each application, so one with a huge tree cannot use up
            // the visits of the next.
            int visited = 0;
            traverse(bar, application, {}, 0, visited, found);
        }
        std::vector<MenuBarAccessItem> unique;
        // Two processes of one application can yield the same id for matching items. The first one
        // found is kept, in the order of the application names, so the ids in the result are
        // unique.
        std::set<std::string> seen;
        for (auto& item : found)
            if (seen.insert(item.id).second) unique.push_back(std::move(item));
        return MenuBarAccessCandidatePolicy::sorted(std::move(unique));
    }

    // Walks depth first, handling an element before its children, and appends the matches to the
    // output. The bar itself has depth 0 and an empty path; the path grows by one child index per
    // level and is the route that resolve follows later. The visit count is shared by the whole
    // walk, while the depth belongs to each branch.
    void traverse(const Element& element, const RunningApplication& application, const std::vector<int>& path,
                  int depth, int& visited, std::vector<MenuBarAccessItem>& output) const {
        if (stopping.isCancelled() || depth >= kDepthLimit) return;
        if (visited >= kVisitLimit) return;
        ++visited;
        const auto role = stringAttribute(*element, "AXRole");
        const auto subrole = stringAttribute(*element, "AXSubrole");
        const auto actions = actionNames(*element);
        const auto size = sizeAttribute(*element);
        const bool pressable = std::find(actions.begin(), actions.end(), "AXPress") != actions.end();
        // An element that reports no size passes. Otherwise 24 by 22 fits, while 300 by 22 is too
        // wide and 0 by 22 is empty; 240 and 80 themselves are still allowed.
        const bool fits =
            !size || (size->width > 0 && size->width <= 240 && size->height > 0 && size->height <= 80);
        // Either the role or the subrole is enough, and a missing one equals none of these names.
        const bool statusRole =
            role == "AXMenuBarItem" || subrole == "AXMenuExtra" || subrole == "AXStatusItem";
        if (pressable && fits && statusRole) {
            MenuBarAccessItem item;
            item.applicationName = application.localizedName.value_or("Aplikasi");
            item.originalTitle = preferredTitle(*element);
            item.accessibilityIdentifier = stringAttribute(*element, "AXIdentifier");
            if (const auto position = pointAttribute(*element)) item.positionX = position->x;
            // Bundle "org.sample", identifier "net" and path {2} give "org.sample|net|2". The path
            // keeps apart items of one application that share an identifier or a title.
            item.id = application.bundleIdentifier.value_or(item.applicationName) + "|" +
                      item.accessibilityIdentifier.value_or(item.originalTitle.value_or("item")) + "|" +
                      joinedPath(path);
            item.title = MenuBarAccessCandidatePolicy::displayTitle(item.originalTitle, item.applicationName);
            item.bundleIdentifier = application.bundleIdentifier;
            item.processIdentifier = application.processIdentifier;
            item.accessibilityPath = path;
            item.role = role;
            item.subrole = subrole;
            output.push_back(std::move(item));
        }
        // Children are read even below an element that was just added, so nested status items are
        // found as well.
        const auto kids = children(*element);
        for (std::size_t index = 0; index < kids.size(); ++index) {
            // A null child is skipped but still uses up its index, which keeps the stored paths in
            // line with the lists that resolve indexes.
            if (!kids[index]) continue;
            auto childPath = path;
            childPath.push_back(static_cast<int>(index));
            traverse(kids[index], application, childPath, depth + 1, visited, output);
            if (visited >= kVisitLimit) break;
        }
    }

    // The element at the item's path below the extras menu bar; nothing when the path leads nowhere.
    static Element resolve(const MenuBarAccessItem& item, Element from) {
        // An empty path returns the bar itself. The list of children is read afresh at each level,
        // and it may have become shorter since the scan, hence the range check.
        for (const int index : item.accessibilityPath) {
            const auto kids = children(*from);
            if (index < 0 || static_cast<std::size_t>(index) >= kids.size() || !kids[index]) return nullptr;
            from = kids[index];
        }
        return from;
    }

    static bool matches(const AccessibilityElement& element, const MenuBarAccessItem& item) {
        // Another item may have moved to the same path, so the element found there must also agree
        // with what the scan read. A non-empty identifier decides alone, so an item whose title
        // changes still matches; without one the titles must be equal exactly as read, and two
        // missing titles count as equal.
        if (stringAttribute(element, "AXRole") != item.role) return false;
        if (stringAttribute(element, "AXSubrole") != item.subrole) return false;
        if (item.accessibilityIdentifier && !item.accessibilityIdentifier->empty())
            return stringAttribute(element, "AXIdentifier") == item.accessibilityIdentifier;
        return preferredTitle(element) == item.originalTitle;
    }

    static bool isSafeReplacement(const MenuBarAccessItem& candidate, const MenuBarAccessItem& stale) {
        // The path is left out of the comparison, because a moved item is just what is being
        // looked for. The process must be the same, so an item of a restarted application is not
        // accepted as a replacement.
        if (candidate.processIdentifier != stale.processIdentifier) return false;
        if (candidate.bundleIdentifier != stale.bundleIdentifier || candidate.role != stale.role ||
            candidate.subrole != stale.subrole)
            return false;
        if (stale.accessibilityIdentifier && !stale.accessibilityIdentifier->empty())
            return candidate.accessibilityIdentifier == stale.accessibilityIdentifier;
        // Without an identifier only a title that says something ties the two together.
        if (!stale.originalTitle || MenuBarAccessCandidatePolicy::trimmed(*stale.originalTitle).empty())
            return false;
        return candidate.originalTitle == stale.originalTitle;
    }

    // Without a host of status items there are none.
    std::vector<RunningApplication> runningApplications() const {
        return extrasHost ? extrasHost->runningApplications() : std::vector<RunningApplication>{};
    }

    AccessibilityError press(const MenuBarAccessItem& item) const {
        // Each lookup that fails before the action gives invalidUIElement, which lets
        // openSynchronously try a replacement.
        const auto applications = runningApplications();
        const bool running = std::any_of(
            applications.begin(), applications.end(),
            [&](const RunningApplication& a) { return a.processIdentifier == item.processIdentifier; });
        if (!running) return AccessibilityError::invalidUIElement;
        const auto bar = extrasMenuBar(item.processIdentifier);
        if (!bar) return AccessibilityError::invalidUIElement;
        const auto element = resolve(item, bar);
        if (!element || !matches(*element, item)) return AccessibilityError::invalidUIElement;
        element->setMessagingTimeout(kPressTimeoutSeconds);
        return element->performAction("AXPress");
    }

    // The item pressed once; a stale one (found nowhere, so nothing was pressed) through the first safe
    // replacement of a fresh scan, once.
    std::optional<MenuBarAccessError> openSynchronously(const MenuBarAccessItem& item) const {
        const auto result = press(item);
        // Any other failure is final. After cannotComplete, for instance, the application may
        // already have acted on the press, and a second one could undo it.
        if (result != AccessibilityError::noValue && result != AccessibilityError::invalidUIElement)
            return mapFinalPress(result);
        // Candidates come in display order and the first that fits is pressed, whatever its
        // result. The scan can throw permissionRequired, which reaches the completion through
        // failureOf.
        for (const auto& candidate : scanSynchronously())
            if (isSafeReplacement(candidate, item)) return mapFinalPress(press(candidate));
        return MenuBarAccessError::itemUnavailable;
    }
};

namespace {

// The error a worker ended with: its own, or scanFailed for anything unexpected (no thread to be had).
MenuBarAccessError failureOf(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the type behind the pointer is found. The error is a plain enumeration
        // value and not a std::exception, so it needs a handler of its own.
        std::rethrow_exception(error);
    } catch (MenuBarAccessError known) {
        return known;
    } catch (...) {
        return MenuBarAccessError::scanFailed;
    }
}

}  // namespace

// The accessibility object and the main loop are used without a null check and must be present,
// while the host of status items may be null.
MenuBarAccessService::MenuBarAccessService(std::shared_ptr<platform::Accessibility> accessibility,
                                           std::shared_ptr<platform::MenuExtrasHost> extrasHost,
                                           std::shared_ptr<platform::MainLoop> mainLoop)
    : engine_(std::make_shared<Engine>(Engine{std::move(accessibility), std::move(extrasHost), {}})),
      mainLoop_(std::move(mainLoop)) {}

// Raises the flag without waiting for a worker, which sees it through the shared engine.
MenuBarAccessService::~MenuBarAccessService() { engine_->stopping.cancel(); }

bool MenuBarAccessService::isTrusted() const { return engine_->accessibility->isProcessTrusted(); }

void MenuBarAccessService::requestPermission() { engine_->accessibility->requestTrust(); }

void MenuBarAccessService::setItemGoneHandler(ItemGoneHandler handler) {
    // Without a host the handler is dropped.
    if (engine_->extrasHost) engine_->extrasHost->setItemGoneHandler(std::move(handler));
}

void MenuBarAccessService::scan(ScanCompletion completion) {
    if (!isTrusted()) {
        // Posted to the main loop instead of called here, so a refusal reaches the caller by the
        // same route as a result.
        mainLoop_->post(
            [completion = std::move(completion)] { completion(MenuBarAccessError::permissionRequired); });
        return;
    }
    // Filled by the worker and emptied by the completion; both lambdas share ownership, so it
    // lives until the later of them is gone.
    auto items = std::make_shared<std::vector<MenuBarAccessItem>>();
    runOnWorker(
        mainLoop_, [engine = engine_, items] { *items = engine->scanSynchronously(); },
        [items, completion = std::move(completion)](std::exception_ptr error) {
            if (error) {
                completion(failureOf(error));
                return;
            }
            completion(std::move(*items));
        });
}

void MenuBarAccessService::open(const MenuBarAccessItem& item, OpenCompletion completion) {
    if (!isTrusted()) {
        mainLoop_->post(
            [completion = std::move(completion)] { completion(MenuBarAccessError::permissionRequired); });
        return;
    }
    // An empty value means that the item was opened.
    auto outcome = std::make_shared<std::optional<MenuBarAccessError>>();
    runOnWorker(
        mainLoop_, [engine = engine_, item, outcome] { *outcome = engine->openSynchronously(item); },
        [outcome, completion = std::move(completion)](std::exception_ptr error) {
            // The error is tested first because the outcome is still empty after a throw and would
            // read as success.
            completion(error ? failureOf(error) : *outcome);
        });
}

}  // namespace velmo

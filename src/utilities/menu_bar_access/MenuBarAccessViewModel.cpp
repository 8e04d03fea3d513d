/*
 * Publishes what the service answers, so the panel can follow permission, scan and press through
 * state, message and items. Showing the panel leads to a scan at once when trusted, otherwise to a
 * prompt and repeated checks that end in the same scan. Each scan, delayed refresh and press
 * carries a Task shared by the model and its callback; cancelling sets its flag, and a callback
 * that finds the flag set returns before publishing. Callbacks hold the model weakly, so a late
 * answer does not keep it alive.
 */
#include "utilities/menu_bar_access/MenuBarAccessViewModel.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "utilities/menu_bar_access/MenuBarAccessCandidatePolicy.h"

namespace velmo {

namespace {

// Full case folding can change the length of the text: "Straße" and "STRASSE" both become
// "strasse". The needle and the searched text must therefore both pass through here.
icu::UnicodeString folded(const std::string& text) {
    auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    return unicode;
}

}  // namespace

// As each delay follows the one before, the checks fall at about 0, 400, 1200, 2700, 5200 and 9200
// ms.
const std::vector<support::Milliseconds> MenuBarAccessViewModel::kPermissionWaitDelays = {
    support::Milliseconds(0),    support::Milliseconds(400),  support::Milliseconds(800),
    support::Milliseconds(1500), support::Milliseconds(2500), support::Milliseconds(4000)};

std::shared_ptr<MenuBarAccessViewModel> MenuBarAccessViewModel::make(
    std::shared_ptr<MenuBarAccessServicing> service, std::shared_ptr<platform::MainLoop> mainLoop) {
    auto model = std::shared_ptr<MenuBarAccessViewModel>(
        new MenuBarAccessViewModel(std::move(service), std::move(mainLoop)));
    // The model owns the service, so a strong capture kept there would hold both alive in a cycle.
    model->service_->setItemGoneHandler(
        [weak = std::weak_ptr(model)](int processIdentifier, const std::string& identifier) {
            if (const auto self = weak.lock()) self->dropItem(processIdentifier, identifier);
        });
    return model;
}

// An item whose owner left is no longer offered, without waiting for the next scan.
void MenuBarAccessViewModel::dropItem(int processIdentifier, const std::string& identifier) {
    auto remaining = items.get();
    const auto dropped = std::erase_if(remaining, [&](const MenuBarAccessItem& item) {
        return item.processIdentifier == processIdentifier && item.accessibilityIdentifier == identifier;
    });
    // The list is published again only when something was removed; an unknown identifier leaves it
    // untouched.
    if (dropped > 0) items = std::move(remaining);
}

// Members are initialised in declaration order: mainLoop_ copies the pointer before
// permissionWait_ takes it by move. Declaring them the other way round would leave mainLoop_ null.
MenuBarAccessViewModel::MenuBarAccessViewModel(std::shared_ptr<MenuBarAccessServicing> service,
                                               std::shared_ptr<platform::MainLoop> mainLoop)
    : service_(std::move(service)), mainLoop_(mainLoop), permissionWait_(std::move(mainLoop)) {}

std::vector<MenuBarAccessItem> MenuBarAccessViewModel::filteredItems() const {
    const std::string needle = MenuBarAccessCandidatePolicy::trimmed(query.get());
    if (needle.empty()) return items.get();
    const auto foldedNeedle = folded(needle);
    std::vector<MenuBarAccessItem> matching;
    // indexOf gives 0 for a match at the very start and -1 for none, hence the comparison with >=
    // 0.
    for (const auto& item : items.get())
        if (folded(item.searchableText()).indexOf(foldedNeedle) >= 0) matching.push_back(item);
    return matching;
}

// The permission wait runs without a Task, so both have to be asked.
bool MenuBarAccessViewModel::hasLoadTask() const {
    return loadTask_ != nullptr || permissionWait_.isRunning();
}

void MenuBarAccessViewModel::cancelLoadTask() {
    // Cancelled ahead of the early return, because a permission wait can run while loadTask_ is
    // null.
    permissionWait_.cancel();
    if (!loadTask_) return;
    // The callback owns its own reference to the task, so resetting loadTask_ alone would not
    // silence it. The scan itself is not stopped here, only its result ignored.
    loadTask_->cancelled = true;
    loadTask_->timer.cancel();
    loadTask_.reset();
}

// The press is not called back; only its answer is discarded, so a failure that arrives later
// cannot bring the panel up again.
void MenuBarAccessViewModel::cancelOpenTask() {
    if (!openTask_) return;
    openTask_->cancelled = true;
    openTask_.reset();
}

std::shared_ptr<MenuBarAccessViewModel::Task> MenuBarAccessViewModel::startLoadTask() {
    cancelLoadTask();
    loadTask_ = std::make_shared<Task>();
    return loadTask_;
}

void MenuBarAccessViewModel::show() {
    // Read once, so that the published state and the branch taken below agree.
    const bool trusted = service_->isTrusted();
    state = trusted ? FeatureState::activating : FeatureState::requestingPermission;
    message = std::nullopt;
    if (onPresent) onPresent();
    if (trusted)
        refresh();
    else
        requestPermission();
}

void MenuBarAccessViewModel::refresh() {
    cancelLoadTask();
    // Checked again on every refresh, since the trust can be withdrawn between scans. The items
    // found earlier stay in the list.
    if (!service_->isTrusted()) {
        state = FeatureState::requestingPermission;
        isLoading = false;
        message = description(MenuBarAccessError::permissionRequired);
        return;
    }
    isLoading = true;
    message = std::nullopt;
    state = FeatureState::activating;
    const auto task = startLoadTask();
    service_->scan([weak = weak_from_this(), task](MenuBarAccessServicing::ScanResult result) {
        const auto self = weak.lock();
        if (!self || task->cancelled) return;
        if (self->loadTask_ == task) self->loadTask_.reset();
        if (auto* found = std::get_if<std::vector<MenuBarAccessItem>>(&result)) {
            // Read before the move, which leaves the vector's contents unspecified.
            const bool empty = found->empty();
            self->items = std::move(*found);
            self->state = FeatureState::active;
            if (empty) self->message = std::string(kEmptyScanMessage);
            self->isLoading = false;
            return;
        }
        // A failed scan replaces the state and message but keeps the previous items.
        const std::string text = description(std::get<MenuBarAccessError>(result));
        self->state = FeatureState::failed(text);
        self->message = text;
        self->isLoading = false;
    });
}

void MenuBarAccessViewModel::open(const MenuBarAccessItem& item) {
    // openingItemID is the gate against a second press: it is set before the service is called and
    // cleared by the answer or by dismiss.
    if (openingItemID.get()) return;
    openingItemID = item.id;
    message = std::nullopt;
    if (onHideBeforeOpening) onHideBeforeOpening();
    cancelOpenTask();
    const auto task = openTask_ = std::make_shared<Task>();
    service_->open(item, [weak = weak_from_this(), task](std::optional<MenuBarAccessError> error) {
        const auto self = weak.lock();
        if (!self || task->cancelled) return;
        if (self->openTask_ == task) self->openTask_.reset();
        self->openingItemID = std::nullopt;
        if (!error) {
            self->state = FeatureState::inactive;  // the panel stays hidden
            return;
        }
        // The panel was hidden before the press, so the text is published first and the panel then
        // shown again with it.
        const std::string text = description(*error);
        self->state = FeatureState::failed(text);
        self->message = text;
        if (self->onPresent) self->onPresent();
        self->refreshAfterFailure();
    });
}

void MenuBarAccessViewModel::refreshAfterFailure() {
    // The delayed refresh takes the place of a load, so dismissing or refreshing before the timer
    // fires cancels it.
    const auto task = startLoadTask();
    // The failure text stays on the panel until this refresh clears it.
    task->timer = mainLoop_->after(kRefreshAfterFailureDelay, [weak = weak_from_this(), task] {
        const auto self = weak.lock();
        if (!self || task->cancelled) return;
        self->refresh();
    });
}

void MenuBarAccessViewModel::requestPermission() {
    service_->requestPermission();
    waitForPermission();
}

void MenuBarAccessViewModel::waitForPermission() {
    cancelLoadTask();
    permissionWait_.start<MenuBarAccessViewModel>(
        kPermissionWaitDelays, weak_from_this(),
        [](MenuBarAccessViewModel& self, std::size_t) {
            // The first check comes after a zero delay, so a trust already granted is noticed
            // without a noticeable wait.
            if (!self.service_->isTrusted()) return support::ScheduleStep::next;
            // This cancels permissionWait_ from inside its own step, because refresh begins with
            // cancelLoadTask.
            self.refresh();
            return support::ScheduleStep::stop;
        },
        [](MenuBarAccessViewModel& self) {
            const std::string text = description(MenuBarAccessError::permissionRequired);
            self.state = FeatureState::failed(text);
            self.message = text;
        });
}

void MenuBarAccessViewModel::dismiss() {
    cancelLoadTask();
    cancelOpenTask();
    // The cancelled callbacks return before they reset openingItemID and isLoading, so both are
    // cleared here. Otherwise a press cut short would make open ignore every later item.
    openingItemID = std::nullopt;
    isLoading = false;
    state = FeatureState::inactive;
    if (onDismiss) onDismiss();
}

}  // namespace velmo

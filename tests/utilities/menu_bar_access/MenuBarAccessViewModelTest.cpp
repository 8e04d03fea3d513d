// The Menu Bar Access view model over a scripted service, on the simulated main loop's virtual clock.
#include <gtest/gtest.h>

#include "platform/sim/SimMainLoop.h"
#include "utilities/menu_bar_access/MenuBarAccessFeature.h"
#include "utilities/menu_bar_access/MenuBarAccessViewModel.h"

using namespace velmo;
using namespace std::chrono_literals;

namespace {

// Keeps every scan and open until the test completes it; records when trust was checked.
class ScriptedService : public MenuBarAccessServicing {
public:
    // The service needs the same loop the view model runs on, because the times it records are
    // compared with the view model's own timers.
    explicit ScriptedService(std::shared_ptr<platform::sim::SimMainLoop> mainLoop)
        : mainLoop_(std::move(mainLoop)) {}
    bool isTrusted() const override {
        trustChecks.push_back(mainLoop_->continuousNow());
        return trusted;
    }
    void requestPermission() override { ++prompts; }
    // Parks the completion instead of calling it, so scans[n] belongs to the n-th scan counted
    // from zero. A test can finish any of them later, even one the view model has already given
    // up.
    void scan(ScanCompletion completion) override { scans.push_back(std::move(completion)); }
    void open(const MenuBarAccessItem& item, OpenCompletion completion) override {
        // Grows in step with opens, so the same index gives the requested id and its completion.
        opened.push_back(item.id);
        opens.push_back(std::move(completion));
    }

    bool trusted = true;
    int prompts = 0;
    // Mutable because isTrusted() is const and still has to note the time of each call.
    mutable std::vector<platform::MainLoop::ContinuousTime> trustChecks;
    std::vector<ScanCompletion> scans;
    std::vector<std::string> opened;
    std::vector<OpenCompletion> opens;

private:
    std::shared_ptr<platform::sim::SimMainLoop> mainLoop_;
};

// Fields of the item that are not set here keep their default values.
MenuBarAccessItem item(std::string id, std::string title, std::string application, std::string bundle) {
    MenuBarAccessItem made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.applicationName = std::move(application);
    made.bundleIdentifier = std::move(bundle);
    return made;
}

// Has to match the view model's text exactly. It is expected both when the permission wait runs
// out and when a refresh finds no permission.
const std::string kPermissionText = "Aktifkan Accessibility buat membuka ikon panel.";

// The declaration order matters: the service is built from the loop, and the view model from both,
// so each must be initialized before the next.
struct MenuBarAccessViewModelTest : ::testing::Test {
    std::shared_ptr<platform::sim::SimMainLoop> mainLoop = std::make_shared<platform::sim::SimMainLoop>();
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>(mainLoop);
    std::shared_ptr<MenuBarAccessViewModel> viewModel = MenuBarAccessViewModel::make(service, mainLoop);
    int presented = 0;
    int hidden = 0;
    int dismissed = 0;
    // Two items are enough to tell a filter that matches one from a filter that matches both, and
    // to try a second open while the first is pending.
    const std::vector<MenuBarAccessItem> listed = {item("a|wifi|0", "Wi-Fi", "Network", "org.example.net"),
                                                   item("b|vol|0", "Volume", "Sound", "org.example.sound")};

    // The callbacks only count, which lets a test see how often the panel was asked to appear, to
    // hide before an open, or to go away.
    void SetUp() override {
        viewModel->onPresent = [this] { ++presented; };
        viewModel->onHideBeforeOpening = [this] { ++hidden; };
        viewModel->onDismiss = [this] { ++dismissed; };
    }
    // Call this before anything else that scans, since it insists that its own scan is the first.
    // A failed ASSERT here leaves only this helper, not the test that called it.
    void loadList() {
        viewModel->show();
        ASSERT_EQ(service->scans.size(), 1u);
        service->scans.back()(listed);
    }
};

TEST_F(MenuBarAccessViewModelTest, ShowScansAndPublishesTheListOrTheEmptyNoteOrTheFailure) {
    viewModel->show();
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(viewModel->state.get(), FeatureState::activating);
    EXPECT_TRUE(viewModel->isLoading.get());
    ASSERT_EQ(service->scans.size(), 1u);
    service->scans[0](listed);
    EXPECT_EQ(viewModel->items.get(), listed);
    EXPECT_EQ(viewModel->state.get(), FeatureState::active);
    EXPECT_FALSE(viewModel->isLoading.get());
    EXPECT_EQ(viewModel->message.get(), std::nullopt);

    // A refresh keeps the listed items until its result replaces them.
    viewModel->refresh();
    EXPECT_EQ(viewModel->items.get(), listed);
    // An empty list is a successful scan: the state becomes active, not failed, and only the
    // message tells the user that there is nothing to open.
    service->scans[1](std::vector<MenuBarAccessItem>{});
    EXPECT_TRUE(viewModel->items.get().empty());
    EXPECT_EQ(viewModel->state.get(), FeatureState::active);
    EXPECT_EQ(viewModel->message.get(), "Belum ada ikon yang bisa dibuka lewat Accessibility.");

    viewModel->refresh();
    // The note from the previous result goes as soon as a refresh starts, before the new result is
    // known.
    EXPECT_EQ(viewModel->message.get(), std::nullopt);
    service->scans[2](MenuBarAccessError::scanFailed);
    EXPECT_EQ(viewModel->state.get(), FeatureState::failed("Ikon panel belum bisa dibaca. Coba Refresh."));
    EXPECT_EQ(viewModel->message.get(), "Ikon panel belum bisa dibaca. Coba Refresh.");
    EXPECT_FALSE(viewModel->isLoading.get());
}

TEST_F(MenuBarAccessViewModelTest, WithoutPermissionShowPromptsAndChecksSixTimesThenFails) {
    service->trusted = false;
    viewModel->show();
    EXPECT_EQ(viewModel->state.get(), FeatureState::requestingPermission);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(service->prompts, 1);
    const auto start = mainLoop->continuousNow();
    // Drops whatever show() itself recorded. The check expected at 0 ms is therefore one that runs
    // from the loop after show() has returned.
    service->trustChecks.clear();
    mainLoop->advance(10s);
    std::vector<std::chrono::milliseconds> offsets;
    for (const auto at : service->trustChecks)
        offsets.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(at - start));
    // The gaps between checks are 400, 800, 1500, 2500 and 4000 ms, which add up to these offsets.
    // The last check falls at 9.2 s, inside the 10 s advanced above.
    EXPECT_EQ(offsets, (std::vector<std::chrono::milliseconds>{0ms, 400ms, 1200ms, 2700ms, 5200ms, 9200ms}));
    EXPECT_EQ(viewModel->state.get(), FeatureState::failed(kPermissionText));
    EXPECT_EQ(viewModel->message.get(), kPermissionText);
    EXPECT_TRUE(service->scans.empty());
}

TEST_F(MenuBarAccessViewModelTest, APermissionGrantedDuringTheWaitLoadsTheListWithoutFurtherAction) {
    service->trusted = false;
    viewModel->show();
    mainLoop->advance(1s);  // checks at 0 and 0.4 s
    // Trust changes at 1 s, between two checks, so nothing notices it yet. At 1199 ms there is
    // still no scan; one more millisecond reaches the check at 1200 ms, which starts it.
    service->trusted = true;
    mainLoop->advance(199ms);
    EXPECT_TRUE(service->scans.empty());
    mainLoop->advance(1ms);  // the check at 1.2 s
    ASSERT_EQ(service->scans.size(), 1u);
    EXPECT_EQ(viewModel->state.get(), FeatureState::activating);
    service->trustChecks.clear();
    // Longer than the whole 9.2 s schedule, so a check left over from the wait would show up here.
    mainLoop->advance(20s);
    EXPECT_TRUE(service->trustChecks.empty());  // the wait is over
    service->scans[0](listed);
    EXPECT_EQ(viewModel->state.get(), FeatureState::active);
}

TEST_F(MenuBarAccessViewModelTest, RefreshWithoutPermissionOnlyReportsIt) {
    service->trusted = false;
    // Where show() prompts and waits before it gives the permission text, refresh() sets that text
    // at once and does not prompt.
    viewModel->refresh();
    EXPECT_EQ(viewModel->state.get(), FeatureState::requestingPermission);
    EXPECT_EQ(viewModel->message.get(), kPermissionText);
    EXPECT_FALSE(viewModel->isLoading.get());
    EXPECT_TRUE(service->scans.empty());
    EXPECT_EQ(service->prompts, 0);
}

TEST_F(MenuBarAccessViewModelTest, OneOpenAtATimeAndASuccessLeavesThePanelHidden) {
    loadList();
    viewModel->open(listed[0]);
    // Arrives while the first open is still pending and is dropped, not queued: after the first
    // one completes, the count reaches two only through the new call at the end.
    viewModel->open(listed[1]);
    EXPECT_EQ(service->opened, (std::vector<std::string>{"a|wifi|0"}));
    EXPECT_EQ(viewModel->openingItemID.get(), "a|wifi|0");
    EXPECT_EQ(hidden, 1);
    // No error means success. The panel stays hidden, so presented keeps the 1 it got from
    // loadList().
    service->opens[0](std::nullopt);
    EXPECT_EQ(viewModel->openingItemID.get(), std::nullopt);
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_EQ(presented, 1);
    viewModel->open(listed[1]);
    EXPECT_EQ(service->opened.size(), 2u);
}

TEST_F(MenuBarAccessViewModelTest, AFailedOpenShowsThePanelAndRefreshes350MillisecondsLater) {
    loadList();
    viewModel->open(listed[0]);
    // An error brings the panel back, so presented goes from 1 to 2, and the item no longer counts
    // as being opened.
    service->opens[0](MenuBarAccessError::appUnresponsive);
    const std::string text = "Aplikasi pemilik ikon belum merespons. Coba lagi sebentar.";
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(viewModel->state.get(), FeatureState::failed(text));
    EXPECT_EQ(viewModel->message.get(), text);
    EXPECT_EQ(viewModel->openingItemID.get(), std::nullopt);
    // One millisecond short of the delay: the failure text must still be there and no second scan
    // may have begun. The next millisecond starts the refresh, which clears the text.
    mainLoop->advance(349ms);
    EXPECT_EQ(service->scans.size(), 1u);
    EXPECT_EQ(viewModel->message.get(), text);
    mainLoop->advance(1ms);
    EXPECT_EQ(service->scans.size(), 2u);
    EXPECT_EQ(viewModel->message.get(), std::nullopt);
    EXPECT_EQ(viewModel->state.get(), FeatureState::activating);
}

TEST_F(MenuBarAccessViewModelTest, WorkThatWasCancelledPublishesNothing) {
    // Dismissed during a scan.
    viewModel->show();
    viewModel->dismiss();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_FALSE(viewModel->isLoading.get());
    // The service still delivers its result after the dismissal; the view model has to ignore it.
    service->scans[0](listed);
    EXPECT_TRUE(viewModel->items.get().empty());
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);

    // A scan replaced by a newer one.
    viewModel->refresh();
    viewModel->refresh();
    // Index 0 was the scan from show(), so this is the first of the two refreshes. Its late
    // failure must not disturb the second, which is still loading.
    service->scans[1](MenuBarAccessError::scanFailed);
    EXPECT_EQ(viewModel->state.get(), FeatureState::activating);
    service->scans[2](listed);
    EXPECT_EQ(viewModel->items.get(), listed);

    // Dismissed during an open, and during the delay before the refresh after a failed one.
    viewModel->open(listed[0]);
    viewModel->dismiss();
    service->opens[0](MenuBarAccessError::itemUnavailable);
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_EQ(viewModel->message.get(), std::nullopt);
    // Accepted although the first open ended by dismissal, so dismissing also frees the slot for
    // the next open.
    viewModel->open(listed[1]);
    service->opens[1](MenuBarAccessError::itemUnavailable);
    viewModel->dismiss();
    // Well past the 350 ms delay. The count stays at three, one scan from show() and two from the
    // refreshes, because the dismissal cancelled the pending one.
    mainLoop->advance(1s);
    EXPECT_EQ(service->scans.size(), 3u);

    // Dismissed during the permission wait.
    service->trusted = false;
    viewModel->show();
    viewModel->dismiss();
    // Covers all the checks up to 9.2 s, so a wait that survived the dismissal would end in the
    // failed state.
    mainLoop->advance(10s);
    EXPECT_EQ(viewModel->state.get(), FeatureState::inactive);
    EXPECT_FALSE(viewModel->hasLoadTask());
}

TEST_F(MenuBarAccessViewModelTest, TheQueryMatchesTitleNameAndBundleIdentifierIgnoringCase) {
    loadList();
    // Filters anew on each call, so it reflects the query set just before.
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& each : viewModel->filteredItems()) out.push_back(each.id);
        return out;
    };
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // Blanks and line breaks around the query are trimmed, so " \n " lists everything, as an empty
    // query does. "WI-FI" can only match a title, since the other fields lack the hyphen, while
    // "ORG.EXAMPLE." matches both bundle identifiers.
    for (const auto& c : std::vector<Case>{{"", {"a|wifi|0", "b|vol|0"}},
                                           {" \n ", {"a|wifi|0", "b|vol|0"}},
                                           {"WI-FI", {"a|wifi|0"}},
                                           {"  sound ", {"b|vol|0"}},
                                           {"ORG.EXAMPLE.", {"a|wifi|0", "b|vol|0"}},
                                           {"bluetooth", {}}}) {
        viewModel->query = c.query;
        EXPECT_EQ(ids(), c.ids) << "query '" << c.query << "'";
    }
}

TEST_F(MenuBarAccessViewModelTest, TheFeatureCleansUpByClearingAndDismissing) {
    MenuBarAccessFeature feature(viewModel);
    loadList();
    viewModel->query = std::string("wifi");
    // Leaves a scan in flight for cleanup() to cancel; its result, delivered at the end, must not
    // refill the cleared list.
    viewModel->refresh();
    feature.cleanup();
    EXPECT_TRUE(viewModel->items.get().empty());
    EXPECT_EQ(viewModel->query.get(), "");
    EXPECT_EQ(dismissed, 1);
    service->scans[1](listed);
    EXPECT_TRUE(viewModel->items.get().empty());
}

}  // namespace

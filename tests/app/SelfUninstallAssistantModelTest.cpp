// The self-uninstall assistant's model over a scripted service, on the virtual clock: the extension
// first, the confirmation, the uninstall that quits once or shows the service's reason, and the
// checks after a visit to the system's settings.
#include <gtest/gtest.h>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "app/SelfUninstallAssistantModel.h"
#include "platform/sim/SimHost.h"
#include "testkit/TempDir.h"

using namespace std::chrono_literals;
using namespace velmo;

namespace {

// Answers as the test says, later (on the main loop) or at once.
class ScriptedService : public SelfUninstalling {
public:
    explicit ScriptedService(std::shared_ptr<platform::MainLoop> mainLoop) : mainLoop_(std::move(mainLoop)) {}
    bool isEligible() const override { return eligible; }
    // Keeps the callback and answers nothing, so the model stays in its uninstalling state until
    // the test calls answer().
    void uninstall(Completion completion) override {
        ++uninstalls;
        pending = std::move(completion);
    }
    // Needs an uninstall() before it. The result is delivered by the main loop and not inside this
    // call, so a test has to run the loop before it looks at the outcome.
    void answer(Result result) {
        auto completion = std::move(pending);
        pending = nullptr;
        mainLoop_->post([completion, result] { completion(result); });
    }

    bool eligible = true;
    int uninstalls = 0;
    Completion pending;

private:
    std::shared_ptr<platform::MainLoop> mainLoop_;
};

struct UninstallModel : ::testing::Test {
    testkit::TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>(sim.mainLoop);
    int terminations = 0;
    std::vector<std::string> events;
    // When the extension's status was read, in milliseconds since start; a test resets both to
    // measure a new schedule from zero.
    std::vector<std::chrono::milliseconds> checks;
    platform::MainLoop::ContinuousTime start = sim.mainLoop->continuousNow();

    std::shared_ptr<SelfUninstallAssistantModel> make() {
        auto deps = SelfUninstallAssistantModel::dependencies(
            service, sim.finderExtension,
            [this] {
                ++terminations;
                events.push_back("terminate");
            },
            sim.mainLoop);
        // Replaces the status reading of the ordinary wiring with one that also notes the time. It
        // has to happen before deps is moved into the model.
        deps.finderExtensionStatus = [this] {
            checks.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(sim.mainLoop->continuousNow() - start));
            return sim.finderExtension->enabled;
        };
        auto model = SelfUninstallAssistantModel::make(std::move(deps));
        model->prepareForUninstall = [this] { events.push_back("prepare"); };
        return model;
    }

    int settingsOpened() const {
        return static_cast<int>(std::count(sim.finderExtension->calls().begin(), sim.finderExtension->calls().end(),
                                           "showExtensionManagementInterface"));
    }
};

}  // namespace

TEST_F(UninstallModel, ConfirmingRunsThePreparationThenTheServiceAndASuccessQuitsOnce) {
    const auto model = make();
    model->present();
    EXPECT_TRUE(model->isPresented());
    EXPECT_TRUE(model->canRemoveApplication());

    // The confirmation is a gate: without requestUninstall() before it, confirmUninstall() reaches
    // neither the preparation nor the service.
    model->confirmUninstall();  // no confirmation shown
    EXPECT_EQ(service->uninstalls, 0);
    EXPECT_FALSE(model->isUninstalling());

    model->requestUninstall();
    EXPECT_TRUE(model->showsConfirmation());
    model->confirmUninstall();
    EXPECT_FALSE(model->showsConfirmation());
    EXPECT_TRUE(model->isUninstalling());
    EXPECT_EQ(service->uninstalls, 1);
    // The service has been asked but has not answered; the program must not quit before the
    // answer.
    EXPECT_EQ(events, std::vector<std::string>{"prepare"});

    model->dismiss();  // ignored while it runs
    EXPECT_TRUE(model->isPresented());
    EXPECT_TRUE(model->isUninstalling());

    service->answer({});
    sim.mainLoop->runUntilIdle();
    EXPECT_FALSE(model->isUninstalling());
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(events, (std::vector<std::string>{"prepare", "terminate"}));
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST_F(UninstallModel, AFailureShowsTheServicesTextWhichReopeningClears) {
    const auto model = make();
    model->present();
    model->requestUninstall();
    model->confirmUninstall();
    service->answer(
        {"Velmo belum bisa dipindahkan ke Trash. Pastikan folder ~/Applications atau /opt bisa diubah."});
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(terminations, 0);
    EXPECT_FALSE(model->isUninstalling());
    EXPECT_EQ(model->errorMessage(),
              "Velmo belum bisa dipindahkan ke Trash. Pastikan folder ~/Applications atau /opt bisa diubah.");
    EXPECT_TRUE(model->isPresented());

    // present() clears the old error even though the sheet is already open; dismiss() does the
    // same below.
    model->present();
    EXPECT_FALSE(model->errorMessage().has_value());
    model->errorMessage = std::string("x");
    model->dismiss();
    EXPECT_FALSE(model->isPresented());
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST_F(UninstallModel, AnAnswerAfterTheModelIsGoneDoesNothing) {
    auto model = make();
    model->requestUninstall();
    model->confirmUninstall();
    // Drops the last reference while the answer is outstanding. The callback outlives the model
    // inside the service, so it must neither own the model nor quit the program by itself; the
    // success below would otherwise count a termination.
    model.reset();
    service->answer({});
    sim.mainLoop->runUntilIdle();
    EXPECT_EQ(terminations, 0);
}

TEST_F(UninstallModel, ARequestWithTheExtensionBackOnOpensItsSettingsWithoutAConfirmation) {
    const auto model = make();
    model->present();
    EXPECT_FALSE(model->finderExtensionEnabled());
    sim.finderExtension->enabled = true;  // switched on again since the sheet last looked
    // The model went by its earlier reading until now. The request reads the status again and,
    // finding the extension on, leads to the settings and starts the repeated checks instead of
    // asking for confirmation.
    model->requestUninstall();
    EXPECT_TRUE(model->finderExtensionEnabled());
    EXPECT_FALSE(model->showsConfirmation());
    EXPECT_EQ(settingsOpened(), 1);
    EXPECT_TRUE(model->isRefreshing());

    // A confirmation shown before stays without effect once the extension reads on.
    model->showsConfirmation = true;
    model->confirmUninstall();
    EXPECT_EQ(service->uninstalls, 0);
}

TEST_F(UninstallModel, ACopyThatMayNotRemoveItselfShowsWhyOnRequest) {
    service->eligible = false;
    const auto model = make();
    EXPECT_FALSE(model->canRemoveApplication());
    model->requestUninstall();
    EXPECT_FALSE(model->showsConfirmation());
    EXPECT_EQ(model->errorMessage(),
              "Buka Velmo resmi dari folder ~/Applications atau /opt, lalu coba lagi.");
}

TEST_F(UninstallModel, TheChecksStopAtTheFirstThatReadsTheExtensionOffAndAfterFiveOtherwise) {
    sim.finderExtension->enabled = true;
    const auto model = make();
    // Whatever was read while the model was made is dropped, so that the list starts with the
    // schedule.
    checks.clear();
    model->openFinderExtensionSettings();
    sim.mainLoop->advance(10s);
    // Five checks with gaps of 400, 800, 1500 and 2500 ms. The extension stays on here, so all
    // five run.
    EXPECT_EQ(checks, (std::vector<std::chrono::milliseconds>{0ms, 400ms, 1200ms, 2700ms, 5200ms}));
    EXPECT_FALSE(model->isRefreshing());

    checks.clear();
    start = sim.mainLoop->continuousNow();
    model->refreshAfterSystemSettings();
    sim.mainLoop->advance(500ms);
    // Switched off at 500 ms, after the check at 400 ms. The one at 1200 ms is the first to see
    // it, and those due at 2700 and 5200 ms are dropped.
    sim.finderExtension->enabled = false;
    sim.mainLoop->advance(10s);
    EXPECT_EQ(checks, (std::vector<std::chrono::milliseconds>{0ms, 400ms, 1200ms}));
    EXPECT_FALSE(model->finderExtensionEnabled());

    // Closing the sheet ends a running schedule.
    sim.finderExtension->enabled = true;
    model->refreshAfterSystemSettings();
    model->dismiss();
    // Cleared after dismiss(), so the immediate check of the schedule is gone and an entry could
    // come from a later one alone. The extension is on, so the schedule would not have ended by
    // itself.
    checks.clear();
    sim.mainLoop->advance(10s);
    EXPECT_TRUE(checks.empty());
}

TEST_F(UninstallModel, TheRuntimesGuideOpensTheSheetAndThePreparationSwitchesLaunchAtLoginOff) {
    const auto runtime = AppRuntime::make(sim.host());
    const auto model = runtime->selfUninstallAssistant();
    EXPECT_FALSE(model->isPresented());
    EXPECT_FALSE(model->canRemoveApplication()) << "the simulated program runs from no bundle";
    model->errorMessage = std::string("Coba lagi.");
    MainViewActions::make(runtime).showUninstallGuide();
    EXPECT_TRUE(model->isPresented());
    EXPECT_FALSE(model->errorMessage().has_value());

    runtime->settings()->setFlag(&AppSettings::launchAtLogin, true);
    // Called directly, without an uninstall: the runtime has given the model its own preparation,
    // and this looks at that step's effect on the settings.
    model->prepareForUninstall();
    EXPECT_FALSE(runtime->settings()->launchAtLogin());
}

#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <memory>

#include "app/AppRuntime.h"
#include "app/MainViewActions.h"
#include "platform/sim/SimHost.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"
#include "ui/AppRootView.h"
#include "ui/MainView.h"

namespace velmo::testkit {

// A main view over a runtime built on the simulated host, as the root view builds it.
struct MainViewFixture : ::testing::Test {
    TempDir home;
    platform::sim::SimHost sim{home.path()};
    std::shared_ptr<AppRuntime> runtime;
    MainViewActions actions;
    std::unique_ptr<MainView> view;

    void SetUp() override {
        ASSERT_NE(qtApp<QApplication>("velmo_ui_tests"), nullptr);
        runtime = AppRuntime::make(sim.host());
        actions = MainViewActions::make(runtime);
    }
    void TearDown() override {
        view.reset();
        QApplication::processEvents();  // lets alerts that were let go be deleted
    }
    MainView& makeView() {
        view = std::make_unique<MainView>(mainViewModels(*runtime), actions, sim.host());
        return *view;
    }
    const MainViewModels& models() const { return view->models(); }
    void grantPermissions() {
        sim.permissions->setGranted(platform::Permission::accessibility, true);
        sim.permissions->setGranted(platform::Permission::inputMonitoring, true);
    }
};

// Turns a switch as an assistive technology does through AT-SPI's Toggle action: the state changes
// without a click.
inline void accessibleToggle(QAbstractButton* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction())) {
        ADD_FAILURE() << "the switch offers no Toggle action";
        return;
    }
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

}  // namespace velmo::testkit

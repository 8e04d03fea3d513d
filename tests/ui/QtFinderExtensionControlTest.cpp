// The extension's on/off window: its states, and a tick that stores the state, writes the file
// managers' entries and tells the application at once; unticking undoes all three.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/sim/SimDefaults.h"
#include "shared/FinderSuiteKeys.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"
#include "ui/QtFinderExtensionControl.h"

using namespace velmo;
namespace fs = std::filesystem;
using platform::linux_impl::FileManagerEntries;

namespace {

struct FinderExtensionWindow : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        // Nautilus and Thunar get a program and Dolphin gets none, which is what makes its status
        // "nggak terpasang" below. A newly written file has no execute bit, so owner_all adds it.
        // The stream is a temporary and has closed the file by then.
        for (const fs::path& program : {home / "bin/nautilus", home / "bin/thunar", host,
                                        host.parent_path() / "velmo-finder-extension-display"}) {
            fs::create_directories(program.parent_path());
            std::ofstream(program) << "#!/bin/sh\n";
            fs::permissions(program, fs::perms::owner_all);
        }
    }
    // Builds a control on the shared suite, so a state stored before this call is the one it
    // finds. The counter is connected after construction and counts only what is announced from
    // then on.
    std::unique_ptr<QtFinderExtensionControl> make() {
        FileManagerEntries::Places places;
        places.dataHome = home / "data";
        places.configHome = home / "config";
        places.searchPath = {home / "bin"};
        auto control = std::make_unique<QtFinderExtensionControl>(suite, FileManagerEntries(places, host));
        connection = control->extensionEnabledChanged.connect([this] { ++announced; });
        return control;
    }
    QString status(const QtFinderExtensionControl& control, const char* manager) const {
        const auto* label = control.window()->findChild<QLabel*>(QString("status:") + manager);
        return label ? label->text() : QString("<none>");
    }

    testkit::TempDir home;
    // Built from home, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path host = home / "Velmo.app/Contents/bin/velmo-finder-extension";
    std::shared_ptr<platform::Defaults> suite = std::make_shared<platform::sim::SimDefaultsStore>()->suite(
        platform::kAppGroupSuiteName);
    support::Connection connection;
    int announced = 0;
};

}  // namespace

TEST_F(FinderExtensionWindow, TickingSwitchesTheExtensionOnAndUntickingUndoesIt) {
    auto control = make();
    EXPECT_FALSE(control->isExtensionEnabled());
    control->showExtensionManagementInterface();
    QWidget* window = control->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "File Manager Extension");
    auto* box = window->findChild<QCheckBox*>("extensionCheckBox");
    EXPECT_EQ(box->text(), "Velmo File Manager Extension");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(window->findChild<QLabel*>("extensionDetail")->text(),
              "Menampilkan tindakan Velmo saat kamu klik kanan file di file manager.");
    EXPECT_EQ(window->findChild<QLabel*>("restartNote")->text(), "Buka ulang file manager-nya biar menu Velmo muncul.");
    EXPECT_EQ(status(*control, "GNOME Files"), "butuh paket python3-nautilus");
    EXPECT_EQ(status(*control, "Dolphin"), "nggak terpasang");
    EXPECT_EQ(status(*control, "Thunar"), "siap");
    // isVisibleTo tells whether the label itself is hidden, whatever the state of the window on
    // screen.
    EXPECT_FALSE(window->findChild<QLabel*>("missingHost")->isVisibleTo(window));

    // click() runs the handlers before it returns, so the results are checked without spinning the
    // event loop. GNOME Files gets its entry although its status still asks for a package;
    // Dolphin, not installed, gets none.
    box->click();
    EXPECT_TRUE(control->isExtensionEnabled());
    EXPECT_EQ(suite->boolean(FinderSuiteKeys::extensionEnabled), true);
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(fs::exists(home / "data/nautilus-python/extensions/velmo_finder_extension.py"));
    EXPECT_TRUE(fs::exists(home / "config/Thunar/uca.xml"));
    EXPECT_FALSE(fs::exists(home / "data/kio/servicemenus/velmo-finder-extension.desktop"));

    // Opened again, the one window comes up with the stored state.
    control->showExtensionManagementInterface();
    // The same pointer means the window was reused, which also keeps box valid for the checks that
    // follow.
    EXPECT_EQ(control->window(), window);
    EXPECT_TRUE(box->isChecked());

    box->click();
    EXPECT_FALSE(control->isExtensionEnabled());
    EXPECT_EQ(announced, 2);
    EXPECT_FALSE(fs::exists(home / "data/nautilus-python/extensions/velmo_finder_extension.py"));
    // Thunar's actions share one file, so the test looks for the extension's name in it rather
    // than for the file's absence. A file that is gone reads as empty and passes too.
    std::ifstream uca(home / "config/Thunar/uca.xml");
    const std::string actions((std::istreambuf_iterator<char>(uca)), {});
    EXPECT_EQ(actions.find("velmo-finder-extension"), std::string::npos) << actions;

    // Closing must only hide the window, as it is still read afterwards.
    window->findChild<QPushButton*>("closeButton")->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FinderExtensionWindow, AStoredStateWritesTheEntriesAgainAtStart) {
    // Stored before the control exists, as a previous run would have left it.
    suite->set(FinderSuiteKeys::extensionEnabled, true);
    auto control = make();
    control->refreshEntries();
    EXPECT_TRUE(control->isExtensionEnabled());
    EXPECT_TRUE(fs::exists(home / "config/Thunar/uca.xml"));
    // Writing the entries again is no change of state, so nothing is announced.
    EXPECT_EQ(announced, 0);
}

TEST_F(FinderExtensionWindow, WithoutItsHostTheWindowSaysWhatIsMissingAndWritesNothing) {
    // Only the host goes; its display companion stays, so the host alone decides the outcome.
    fs::remove(host);
    auto control = make();
    control->showExtensionManagementInterface();
    QWidget* window = control->window();
    const auto* missing = window->findChild<QLabel*>("missingHost");
    EXPECT_TRUE(missing->isVisibleTo(window));
    EXPECT_EQ(
        missing->text().toStdString(),
        "Program " + host.string() +
            " nggak ada atau nggak bisa dijalanin, jadi menu Velmo belum bisa dipasang. Pasang ulang Velmo.");
    EXPECT_EQ(status(*control, "Thunar"), "belum bisa, programnya nggak ada");
    // A manager that is not installed keeps that status even when the host is missing too.
    EXPECT_EQ(status(*control, "Dolphin"), "nggak terpasang");

    // The tick is still stored without a host, but no entry is written and the status stays the
    // same.
    window->findChild<QCheckBox*>("extensionCheckBox")->click();
    EXPECT_TRUE(control->isExtensionEnabled());
    EXPECT_FALSE(fs::exists(home / "config/Thunar/uca.xml"));
    EXPECT_FALSE(fs::exists(home / "data/nautilus-python/extensions/velmo_finder_extension.py"));
    EXPECT_EQ(status(*control, "Thunar"), "belum bisa, programnya nggak ada");
}

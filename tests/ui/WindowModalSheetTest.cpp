// The window-modal sheet: shown while its binding reads true, dismissed through the binding, kept while
// the model refuses a dismissal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "testkit/QtApp.h"
#include "ui/WindowModalSheet.h"

using namespace velmo;

namespace {

// The lambdas capture this fixture, so the sheet reads and writes `presented` directly. `sheet` is
// declared after `window` and is therefore destroyed first, while its parent window still exists.
struct Sheet : ::testing::Test {
    bool presented = false;
    bool refuseDismissal = false;
    int builds = 0;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<WindowModalSheet> sheet;

    void SetUp() override {
        ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr);
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
        FlagBinding binding{[this] { return presented; },
                            [this](bool value) {
                                // A refusing model drops the write, so the next read still gives
                                // true and the sheet has to stay.
                                if (!refuseDismissal) presented = value;
                            }};
        sheet = std::make_unique<WindowModalSheet>(window.get(), binding, [this](SheetDialog* dialog) {
            ++builds;
            (new QVBoxLayout(dialog))->addWidget(new QLabel("Isi"));
        });
    }

    void pressEscape() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key before it returns; processEvents then runs whatever the
        // dismissal has queued. A dialog must be shown, as its pointer is used unchecked.
        QApplication::sendEvent(sheet->dialog(), &press);
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(Sheet, FollowsTheBindingAndIsBuiltOncePerPresentation) {
    sheet->sync();
    EXPECT_EQ(sheet->dialog(), nullptr);

    presented = true;
    sheet->sync();
    // With the flag still true, a repeated sync must keep the dialog; `builds` stays at 1.
    sheet->sync();
    ASSERT_NE(sheet->dialog(), nullptr);
    EXPECT_TRUE(sheet->dialog()->isVisible());
    EXPECT_EQ(sheet->dialog()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->dialog()->parentWidget(), window.get());
    EXPECT_EQ(builds, 1);

    presented = false;
    sheet->sync();
    EXPECT_EQ(sheet->dialog(), nullptr);

    presented = true;
    sheet->sync();
    EXPECT_EQ(builds, 2);
}

TEST_F(Sheet, EscapeAndCloseDismissThroughTheBinding) {
    presented = true;
    sheet->sync();
    pressEscape();
    EXPECT_FALSE(presented);
    EXPECT_EQ(sheet->dialog(), nullptr);

    presented = true;
    sheet->sync();
    ASSERT_NE(sheet->dialog(), nullptr);
    // No events are processed after close(), so the binding and dialog() must have changed by the
    // time it returns.
    sheet->dialog()->close();
    EXPECT_FALSE(presented);
    EXPECT_EQ(sheet->dialog(), nullptr);
}

TEST_F(Sheet, StaysWhileTheModelRefusesTheDismissal) {
    presented = true;
    refuseDismissal = true;
    sheet->sync();
    QDialog* shown = sheet->dialog();
    pressEscape();
    shown->close();
    shown->reject();
    EXPECT_TRUE(presented);
    EXPECT_EQ(sheet->dialog(), shown);
    EXPECT_TRUE(shown->isVisible());

    refuseDismissal = false;
    shown->reject();
    // `shown` is read after its dismissal: dialog() is already null, yet the object itself must
    // not be deleted inside reject().
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(sheet->dialog(), nullptr);
}

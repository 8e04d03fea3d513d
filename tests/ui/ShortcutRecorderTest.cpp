// The shortcut recorder on Qt's offscreen platform: events without a native key, translated through
// Qt's key.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>

#include "testkit/QtApp.h"
#include "ui/ShortcutRecorderButton.h"
#include "ui/ShortcutRecorderView.h"

namespace velmo {
namespace {

using Bits = KeyboardShortcut::Modifiers;

// A page with one recorder whose owner stores what it hears unless it refuses it, and pushes the
// stored value back, as the Shortcuts page does; and a menu shortcut that must not fire meanwhile.
struct RecorderPage {
    QMainWindow window;
    // This button and the recorder view belong to the window through its central widget; the
    // pointers here don't own them.
    QPushButton* elsewhere = nullptr;
    ShortcutRecorderView* view = nullptr;
    // Key 40 with command is shown as "Super+K", the title the tests expect whenever recording
    // ends without a change.
    std::optional<KeyboardShortcut> stored = KeyboardShortcut(40, Bits::command);
    // One entry for each call of the owner's callback. An empty list means it was never called; an
    // entry without a value means the shortcut was cleared.
    std::vector<std::optional<KeyboardShortcut>> heard;
    bool refuses = false;
    int menuShortcutFired = 0;

    RecorderPage() {
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        // The callback keeps the page's address. The window member makes the page impossible to
        // copy, so that address can't go stale through a copy.
        view = new ShortcutRecorderView(stored, [this](const auto& shortcut) { onChange(shortcut); });
        elsewhere = new QPushButton("elsewhere");
        layout->addWidget(view);
        layout->addWidget(elsewhere);
        window.setCentralWidget(central);
        auto* action = new QAction(&window);
        // The same keys as the first recording row, so a recorder that let them through would
        // trigger this action.
        action->setShortcut(QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_K));
        QObject::connect(action, &QAction::triggered, [this] { ++menuShortcutFired; });
        window.addAction(action);
        window.show();
        window.activateWindow();
        // Focus and window shortcuts need an active window. An expectation is used because a fatal
        // assert can't return from a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Notes the call before deciding, so a refused shortcut is still seen in heard. The view is
    // rebuilt in both cases: after a refusal that puts the old title back. The callback is handed
    // over again with the value, so later recordings still arrive here.
    void onChange(const std::optional<KeyboardShortcut>& shortcut) {
        heard.push_back(shortcut);
        if (!refuses) stored = shortcut;
        view->rebuild(stored, [this](const auto& next) { onChange(next); });
    }
    ShortcutRecorderButton* button() const { return view->button(); }
    QString title() const { return button()->text(); }
    void click() { QTest::mouseClick(button(), Qt::LeftButton); }
};

struct ShortcutRecorderTest : ::testing::Test {
    // Runs before a test body makes its RecorderPage, whose widgets need the application object.
    void SetUp() override { ASSERT_NE(testkit::qtApp<QApplication>("velmo_ui_tests"), nullptr); }
};

TEST_F(ShortcutRecorderTest, StartsIdleWithTheShortcutOrTheTitleWithoutOne) {
    RecorderPage page;
    EXPECT_EQ(page.title(), QString::fromUtf8("Super+K"));
    EXPECT_EQ(page.button()->toolTip(),
              QString::fromUtf8("Klik lalu pencet shortcut. Esc buat batal, Delete buat hapus."));
    // Without a shortcut or a callback the recorder must still be able to start recording; nothing
    // is recorded here, so no callback is needed.
    page.view->rebuild(std::nullopt, nullptr);
    EXPECT_EQ(page.title(), "Record Shortcut");
    page.click();
    EXPECT_TRUE(page.button()->isRecording());
    EXPECT_TRUE(page.button()->hasFocus());
    EXPECT_EQ(page.title(), QString::fromUtf8("Press Shortcut…"));
}

TEST_F(ShortcutRecorderTest, KeysPressedWhileRecording) {
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Empty when the owner must not be called, one entry without a value when the shortcut is
        // cleared.
        std::vector<std::optional<KeyboardShortcut>> heard;  // what the owner hears
        bool stillRecording;
        const char* title;  // afterwards
    };
    // Modifiers decide what a key means. Escape cancels with or without Super, while Backspace
    // clears when alone and is recorded with Super: key 51 with command is stored and comes back
    // as "Super+Backspace". A key that beeps is not reported and leaves the recorder waiting. The
    // keypad flag makes Key_1 key 83.
    const std::vector<Row> rows = {
        {"command shift K",
         Qt::Key_K,
         Qt::MetaModifier | Qt::ShiftModifier,
         {KeyboardShortcut(40, Bits::command | Bits::shift)},
         false,
         "Super+Shift+K"},
        {"K alone beeps", Qt::Key_K, Qt::NoModifier, {}, true, "Press Shortcut…"},
        {"Escape cancels", Qt::Key_Escape, Qt::NoModifier, {}, false, "Super+K"},
        {"command Escape cancels", Qt::Key_Escape, Qt::MetaModifier, {}, false, "Super+K"},
        {"Delete clears", Qt::Key_Backspace, Qt::NoModifier, {std::nullopt}, false, "Record Shortcut"},
        {"forward Delete clears", Qt::Key_Delete, Qt::NoModifier, {std::nullopt}, false, "Record Shortcut"},
        {"command Delete records key 51",
         Qt::Key_Backspace,
         Qt::MetaModifier,
         {KeyboardShortcut(51, Bits::command)},
         false,
         "Super+Backspace"},
        {"command Return beeps", Qt::Key_Return, Qt::MetaModifier, {}, true, "Press Shortcut…"},
        {"option control F5",
         Qt::Key_F5,
         Qt::AltModifier | Qt::ControlModifier,
         {KeyboardShortcut(96, Bits::option | Bits::control)},
         false,
         "Ctrl+Alt+F5"},
        {"option keypad 1",
         Qt::Key_1,
         Qt::AltModifier | Qt::KeypadModifier,
         {KeyboardShortcut(83, Bits::option)},
         false,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new page for each row, so recording starts from "Super+K" every time and a cleared or
        // changed shortcut doesn't reach the next row.
        RecorderPage page;
        page.click();
        QTest::keyClick(page.button(), row.key, row.modifiers);
        EXPECT_EQ(page.heard, row.heard);
        EXPECT_EQ(page.button()->isRecording(), row.stillRecording);
        // A null title means that the row leaves the title unchecked.
        if (row.title) {
            EXPECT_EQ(page.title(), QString::fromUtf8(row.title));
        }
        // Matters most for the first row, whose keys are also the menu's: the recorder has to take
        // them before the window's action does.
        EXPECT_EQ(page.menuShortcutFired, 0);
    }
}

TEST_F(ShortcutRecorderTest, HeldModifiersShowTheirNamesUntilReleased) {
    RecorderPage page;
    page.click();
    // One key at a time, as the keyboard sends them (QTest would press and release the modifiers too).
    const auto send = [&](QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, key, modifiers);
        QApplication::sendEvent(page.button(), &event);
    };
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_EQ(page.title(), QString::fromUtf8("Alt+…"));
    // The modifiers passed here are those held before the event, so the recorder has to add the
    // pressed key itself: Alt held plus Super pressed gives "Super+Alt+…".
    send(QEvent::KeyPress, Qt::Key_Meta, Qt::AltModifier);
    EXPECT_EQ(page.title(), QString::fromUtf8("Super+Alt+…"));
    // On release the flags still include the key being let go, so it has to be taken out: Alt and
    // Super minus Super leaves "Alt+…".
    send(QEvent::KeyRelease, Qt::Key_Meta, Qt::AltModifier | Qt::MetaModifier);
    EXPECT_EQ(page.title(), QString::fromUtf8("Alt+…"));
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(page.title(), QString::fromUtf8("Press Shortcut…"));
    // The names come in a fixed order, whatever the order of the flags: shift is passed before
    // option here but is shown last.
    EXPECT_EQ(ShortcutRecorderButton::heldModifiersTitle(Bits::command | Bits::shift | Bits::option |
                                                         Bits::control),
              QString::fromUtf8("Super+Ctrl+Alt+Shift+…"));
    // Modifiers alone never make a shortcut, so the owner hears nothing.
    EXPECT_TRUE(page.heard.empty());
}

TEST_F(ShortcutRecorderTest, FocusMovingElsewhereEndsRecordingWithoutAChange) {
    RecorderPage page;
    page.click();
    // Moving the focus ends recording like Escape does: the old shortcut is shown again and the
    // owner isn't called.
    page.elsewhere->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(page.button()->isRecording());
    EXPECT_EQ(page.title(), QString::fromUtf8("Super+K"));
    EXPECT_TRUE(page.heard.empty());
}

TEST_F(ShortcutRecorderTest, ARefusedShortcutLeavesTheOldTitle) {
    RecorderPage page;
    page.refuses = true;
    page.click();
    QTest::keyClick(page.button(), Qt::Key_J, Qt::MetaModifier | Qt::AltModifier);
    // The recorder itself accepts Super+Alt+J and reports it once; the refusal is the owner's,
    // which rebuilds the view with the stored "Super+K".
    ASSERT_EQ(page.heard.size(), 1u);
    EXPECT_EQ(page.title(), QString::fromUtf8("Super+K"));
}

TEST_F(ShortcutRecorderTest, WhileNotRecordingTheMenuShortcutStillFires) {
    RecorderPage page;
    // Focused but not clicked, so the recorder is idle and must let the keys go on to the window's
    // action. The same keys fire nothing while it records.
    page.button()->setFocus();
    QTest::keyClick(page.button(), Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(page.menuShortcutFired, 1);
    EXPECT_TRUE(page.heard.empty());
}

}  // namespace
}  // namespace velmo

/*
 * Turns a Qt key event into the program's key code by way of an X keysym. With a native scan code
 * and an X display, the X server's keymap supplies the keysym; otherwise it is derived from Qt's
 * key and the keypad modifier. Both paths end in the same X11KeyTable lookup.
 */
#include "platform/linux/QtKeyCodes.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include "platform/linux/X11KeyTable.h"

// Xlib last: its macros clash with Qt.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velmo::platform::linux_impl {

namespace {

// Null without a GUI application or when Qt runs on another platform such as Wayland; keyCodeOf
// then falls back to Qt's key. Qt owns the display, so it must not be closed here.
Display* x11Display() {
    const auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native ? native->display() : nullptr;
}

}  // namespace

unsigned long keysymForQtKey(int key, bool keypad) {
    if (keypad) {
        // Both ranges are contiguous, so the offset carries over: Key_7 gives XK_KP_0 + 7, which
        // is XK_KP_7.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return XK_KP_0 + static_cast<unsigned long>(key - Qt::Key_0);
        switch (key) {
            case Qt::Key_Asterisk:
                return XK_KP_Multiply;
            case Qt::Key_Plus:
                return XK_KP_Add;
            case Qt::Key_Minus:
                return XK_KP_Subtract;
            case Qt::Key_Slash:
                return XK_KP_Divide;
            case Qt::Key_Period:
                return XK_KP_Decimal;
            case Qt::Key_Equal:
                return XK_KP_Equal;
            case Qt::Key_Enter:
                return XK_KP_Enter;
            default:
                // Other keypad keys, such as the arrows, go on to the general mapping and get the
                // same keysym as their main-block twins.
                break;
        }
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + static_cast<unsigned long>(key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Escape:
            return XK_Escape;
        case Qt::Key_Backspace:
            return XK_BackSpace;
        case Qt::Key_Delete:
            return XK_Delete;
        case Qt::Key_Return:
            return XK_Return;
        // Qt uses Key_Enter for the keypad's key and Key_Return for the main one, so this holds
        // even without the keypad flag.
        case Qt::Key_Enter:
            return XK_KP_Enter;
        case Qt::Key_Tab:
            return XK_Tab;
        case Qt::Key_Insert:
            return XK_Insert;
        case Qt::Key_Home:
            return XK_Home;
        case Qt::Key_End:
            return XK_End;
        case Qt::Key_PageUp:
            return XK_Prior;
        case Qt::Key_PageDown:
            return XK_Next;
        case Qt::Key_Left:
            return XK_Left;
        case Qt::Key_Right:
            return XK_Right;
        case Qt::Key_Up:
            return XK_Up;
        case Qt::Key_Down:
            return XK_Down;
        case Qt::Key_Clear:
            return XK_Clear;
        default:
            break;
    }
    // Printable ASCII: Qt's key is the upper-case character, the keysym the character itself.
    if (key >= 0x20 && key <= 0x7e)
        return (key >= 'A' && key <= 'Z') ? static_cast<unsigned long>(key - 'A' + 'a')
                                          : static_cast<unsigned long>(key);
    // Zero is X's NoSymbol; keyCodeOf returns nothing for it without asking the table.
    return 0;
}

std::optional<std::uint32_t> keyCodeOf(const QKeyEvent& event) {
    if (event.nativeScanCode() != 0) {
        if (Display* display = x11Display()) {
            const KeySym keysym =
                XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.nativeScanCode()), 0, 0);
            // The table's answer is final here: a keysym it does not know is not tried again
            // through Qt's key.
            return X11KeyTable::keyCodeFor(keysym);
        }
    }
    // Qt's key may already reflect Shift: on a US layout Shift+1 can arrive as an exclamation
    // mark, not as 1.
    const auto keysym = keysymForQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    if (keysym == 0) return std::nullopt;
    return X11KeyTable::keyCodeFor(keysym);
}

}  // namespace velmo::platform::linux_impl

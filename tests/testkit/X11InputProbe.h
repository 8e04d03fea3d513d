#pragma once

#include <string>

// Xlib's Display and Window without its macros.
struct _XDisplay;

namespace velmo::testkit {

// Another application of the X session: a focused window at the top-left of the screen that counts
// the keys and buttons it receives, and the user's hands, typing and clicking through XTest on a
// connection of their own.
class X11InputProbe {
public:
    // Throws std::runtime_error when the display cannot be reached or has no XTest.
    explicit X11InputProbe(const std::string& display);
    ~X11InputProbe();
    X11InputProbe(const X11InputProbe&) = delete;
    X11InputProbe& operator=(const X11InputProbe&) = delete;

    // Key presses and releases / button presses and releases the window received so far.
    int keyEvents();
    int buttonEvents();

    // Presses and releases a key (an X keysym); presses and releases a button over the window.
    void type(unsigned long keysym);
    void click(unsigned button = 1);
    // Moves the pointer to a point of the screen.
    void moveTo(int x, int y);
    // Presses or releases one key, or one button wherever the pointer is.
    void key(unsigned long keysym, bool down);
    void button(unsigned button, bool down);

    // Whether a third client can grab the keyboard and the pointer now (it lets them go again).
    bool otherClientCanGrab();

    // The probe's window.
    unsigned long window() const { return window_; }
    static constexpr int windowSize = 100;

private:
    void collect();

    _XDisplay* app_ = nullptr;    // the application that owns the window
    _XDisplay* hands_ = nullptr;  // the user's input
    unsigned long window_ = 0;
    int keys_ = 0;
    int buttons_ = 0;
};

}  // namespace velmo::testkit

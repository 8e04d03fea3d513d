/*
 * Turns raw Command modifier changes into counted presses; the count, last press time and held
 * flag carry over from call to call.
 */
#include "tweaks/cleaning_mode/CommandPressDetector.h"

#include "platform/InputEvent.h"

namespace velmo {

bool CommandPressDetector::consume(std::int64_t keyCode, bool commandIsDown, Timestamp timestamp) {
    // Left and right Command.
    if (keyCode != platform::KeyCode::command && keyCode != platform::KeyCode::rightCommand) return false;
    if (!commandIsDown) {
        commandWasDown = false;
        return false;
    }
    if (commandWasDown) return false;  // still held since the previous change
    commandWasDown = true;
    // The gap runs from the previous press, not the first: 1.0 s keeps the count, 1.2 s makes this
    // press number one.
    if (lastPressTime && timestamp - *lastPressTime > maximumInterval) pressCount = 0;
    ++pressCount;
    lastPressTime = timestamp;
    if (pressCount < requiredPressCount) return false;
    pressCount = 0;
    lastPressTime.reset();
    return true;
}

void CommandPressDetector::reset() {
    pressCount = 0;
    lastPressTime.reset();
    commandWasDown = false;
}

}  // namespace velmo

#pragma once

#include "platform/InputEvent.h"

namespace velmo {

// Shift, Control, Option, Command and Fn: a key pressed with any of them is a shortcut, which the Finder
// key tweaks leave alone. Caps Lock and the other state bits do not count.
inline constexpr platform::EventFlags keyModifierMask =
    platform::EventFlag::shift | platform::EventFlag::control | platform::EventFlag::option |
    platform::EventFlag::command | platform::EventFlag::fn;

}  // namespace velmo

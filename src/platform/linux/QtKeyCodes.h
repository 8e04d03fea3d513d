#pragma once

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace velmo::platform::linux_impl {

// The program's virtual key code of a key event, through the one key table: from the key's X keycode
// read at shift level 0 (so Shift+1 is the key of 1), or, for an event without a native key (no X
// server, synthetic events), from Qt's key. Nothing for a key the table does not know.
std::optional<std::uint32_t> keyCodeOf(const QKeyEvent& event);

// The X keysym of Qt's key, the keypad form when asked; 0 when there is none.
unsigned long keysymForQtKey(int key, bool keypad);

}  // namespace velmo::platform::linux_impl

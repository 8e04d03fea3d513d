#pragma once

#include <cstdint>
#include <optional>

namespace velmo::platform::linux_impl {

// The program's virtual key codes and the X keysym of the same key: the one table every X11 facility
// translates keys with. Command is the Super key and Option is Alt.
class X11KeyTable {
public:
    // The keysym of a key that can take part in a combination (the keys of the key-name table); 0 for a
    // modifier key and for a key this table does not know.
    static unsigned long keysymFor(std::uint32_t keyCode);
    // The key code of a keysym, modifier keys included; nothing when the table does not know it.
    static std::optional<std::uint32_t> keyCodeFor(unsigned long keysym);
    // Whether the key code is one of the modifier keys (Command, Shift, Option, Control, Caps Lock).
    static bool isModifier(std::uint32_t keyCode);
};

}  // namespace velmo::platform::linux_impl

#pragma once

#include <array>
#include <cstdint>

#include "platform/InputEvent.h"

namespace velmo {

// Which media-key events get the finer steps: volume and brightness up and down pressed, released or
// repeated without Shift, Control, Option or Command. They get Shift and Option, with which the system
// moves volume and brightness in quarter steps.
struct FineMediaControlsPolicy {
    // Auxiliary-key codes, carried in bits 16 to 31 of a media-key event's first data word.
    struct MediaKey {
        static constexpr std::uint32_t soundUp = 0;
        static constexpr std::uint32_t soundDown = 1;
        static constexpr std::uint32_t brightnessUp = 2;
        static constexpr std::uint32_t brightnessDown = 3;
        static constexpr std::uint32_t mute = 7;
        static constexpr std::uint32_t play = 16;
        static constexpr std::uint32_t illuminationUp = 21;
        static constexpr std::uint32_t illuminationDown = 22;
    };

    static constexpr platform::EventType systemDefinedEventType = platform::EventType::systemDefined;
    // The subtype of system-defined events that carry the auxiliary control buttons (media keys).
    static constexpr std::int16_t auxControlButtonsSubtype = 8;
    static constexpr std::array<std::uint32_t, 4> supportedKeys = {
        MediaKey::soundUp, MediaKey::soundDown, MediaKey::brightnessUp, MediaKey::brightnessDown};
    // Shift, Control, Option, Command: a key that carries any of them is left alone.
    static constexpr platform::EventFlags heldModifiers =
        platform::EventFlag::shift | platform::EventFlag::control | platform::EventFlag::option |
        platform::EventFlag::command;
    // What a supported key gets: Shift and Option.
    static constexpr platform::EventFlags fineStepModifiers =
        platform::EventFlag::shift | platform::EventFlag::option;

    // The auxiliary-key code of a media-key event's first data word.
    static constexpr std::uint32_t auxiliaryKey(std::int64_t data1) {
        return static_cast<std::uint32_t>(data1 & 0xFFFFFFFF) >> 16;
    }
    static constexpr bool isSupportedKey(std::uint32_t key) {
        for (const auto supported : supportedKeys)
            if (key == supported) return true;
        return false;
    }
    // Whether the event gets the finer steps. The key state (press or release) and the repeat bit are
    // not looked at, so a press and its release stay consistent.
    static constexpr bool appliesTo(platform::EventType type, const platform::InputEvent& event) {
        return type == systemDefinedEventType && event.subtype == auxControlButtonsSubtype &&
               isSupportedKey(auxiliaryKey(event.data1)) && (event.flags & heldModifiers) == 0;
    }
};

}  // namespace velmo

#pragma once

#include <filesystem>
#include <functional>
#include <variant>

#include "platform/SessionAvailability.h"

namespace velmo::platform {

// Screenshots taken by the desktop itself, where no client may read the screen (a Wayland session).
// The desktop writes the file in a place of its own and says where. Where it takes none for programs
// (isAvailableInSession() false), every capture ends unavailable.
class ScreenCapturer : public SessionAvailability {
public:
    enum class Failure {
        cancelled,    // the user cancelled, or the desktop refused
        noFile,       // the answer names no file on this machine
        unavailable,  // there is no desktop to ask: no bus, no portal, or no screenshots in it
    };
    using Outcome = std::variant<std::filesystem::path, Failure>;
    using Completion = std::function<void(Outcome)>;

    virtual ~ScreenCapturer() = default;
    // Asks for a screenshot and returns at once; interactive lets the user choose the area or the
    // window in the desktop's own dialog. The completion runs later on the main loop, at most once.
    virtual void capture(bool interactive, Completion completion) = 0;
};

}  // namespace velmo::platform

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::platform {

// The sound devices of the session. Every call answers within a bounded time; nothing means the
// answer could not be had (no sound server, a device gone meanwhile).
class AudioDevices {
public:
    // 0 names no device.
    using DeviceId = std::uint32_t;
    enum class Scope { output, input };

    virtual ~AudioDevices() = default;

    // The default output (input) device; 0 when there is none.
    virtual std::optional<DeviceId> defaultDevice(Scope scope) = 0;
    // Every device, outputs and inputs, in the system's order.
    virtual std::optional<std::vector<DeviceId>> devices() = 0;
    // How many output channels the device has (0 for an input).
    virtual std::optional<int> outputChannelCount(DeviceId device) = 0;
    // The name shown to the user.
    virtual std::optional<std::string> name(DeviceId device) = 0;

    // Whether the device has a mute control in the scope.
    virtual bool hasMute(DeviceId device, Scope scope) = 0;
    virtual std::optional<bool> isMuted(DeviceId device, Scope scope) = 0;
    // Whether the change was made.
    virtual bool setMuted(DeviceId device, Scope scope, bool muted) = 0;
    virtual bool setDefaultOutput(DeviceId device) = 0;
};

}  // namespace velmo::platform

#pragma once

#include <memory>
#include <string>

#include "platform/AudioDevices.h"

namespace velmo {

// Mute of the default output and input devices, and moving the default output to the next device.
// Keeps nothing of its own. Main thread only. Failures throw UtilityError (unavailable).
class AudioService {
public:
    explicit AudioService(std::shared_ptr<platform::AudioDevices> devices);

    // False when the device or its mute cannot be read.
    bool isOutputMuted() const;
    bool isInputMuted() const;
    // Flip the mute and return the new state.
    bool toggleOutputMuted();
    bool toggleInputMuted();
    // Makes the next device with output channels the default output and returns its name.
    std::string cycleOutput();

private:
    using Scope = platform::AudioDevices::Scope;
    using DeviceId = platform::AudioDevices::DeviceId;

    DeviceId defaultDevice(Scope scope) const;
    bool isMuted(Scope scope) const;
    bool toggleMuted(Scope scope);
    void setMuted(bool muted, Scope scope);
    std::string deviceName(DeviceId device) const;

    std::shared_ptr<platform::AudioDevices> devices_;
};

}  // namespace velmo

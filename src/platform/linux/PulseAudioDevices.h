#pragma once

#include <memory>

#include "platform/AudioDevices.h"

namespace velmo::platform::linux_impl {

// The sound devices of a PulseAudio server (PipeWire's Pulse server too), on a threaded main loop of
// its own. Outputs are sinks and inputs are sources, each known by its index; the name shown is the
// device's description and a sink's output channels are those of its channel map. Every call waits
// two seconds at most; a lost connection is made again at the next call.
class PulseAudioDevices : public AudioDevices {
public:
    PulseAudioDevices();
    ~PulseAudioDevices() override;
    PulseAudioDevices(const PulseAudioDevices&) = delete;
    PulseAudioDevices& operator=(const PulseAudioDevices&) = delete;

    std::optional<DeviceId> defaultDevice(Scope scope) override;
    std::optional<std::vector<DeviceId>> devices() override;
    std::optional<int> outputChannelCount(DeviceId device) override;
    std::optional<std::string> name(DeviceId device) override;
    bool hasMute(DeviceId device, Scope scope) override;
    std::optional<bool> isMuted(DeviceId device, Scope scope) override;
    bool setMuted(DeviceId device, Scope scope, bool muted) override;
    bool setDefaultOutput(DeviceId device) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::platform::linux_impl

/*
 * Reads and flips mute and rotates the default output, asking the platform afresh on each call, so
 * a changed default device is picked up by the next one. Reading a state treats a missing device
 * as not muted, while changing something throws. The public mute methods differ just in the scope
 * they pass to shared helpers.
 */
#include "utilities/AudioService.h"

#include <algorithm>
#include <vector>

#include "utilities/UtilityError.h"

namespace velmo {

namespace {
constexpr const char* kNoDevice = "Perangkat audio nggak tersedia.";
}

AudioService::AudioService(std::shared_ptr<platform::AudioDevices> devices) : devices_(std::move(devices)) {}

bool AudioService::isOutputMuted() const { return isMuted(Scope::output); }
bool AudioService::isInputMuted() const { return isMuted(Scope::input); }
bool AudioService::toggleOutputMuted() { return toggleMuted(Scope::output); }
bool AudioService::toggleInputMuted() { return toggleMuted(Scope::input); }

// The throwing lookup for calls that change something; id 0 counts as no device, like an absent
// value.
AudioService::DeviceId AudioService::defaultDevice(Scope scope) const {
    const auto device = devices_->defaultDevice(scope);
    if (!device || *device == 0) throw UtilityError::unavailable(kNoDevice);
    return *device;
}

bool AudioService::isMuted(Scope scope) const {
    // Asks the platform directly, because defaultDevice would throw where a plain query must
    // answer false.
    const auto device = devices_->defaultDevice(scope);
    if (!device || *device == 0 || !devices_->hasMute(*device, scope)) return false;
    return devices_->isMuted(*device, scope).value_or(false);
}

bool AudioService::toggleMuted(Scope scope) {
    const DeviceId device = defaultDevice(scope);
    // A mute that cannot be read is taken as off, so the toggle mutes.
    bool muted = true;
    if (devices_->hasMute(device, scope))
        if (const auto current = devices_->isMuted(device, scope)) muted = !*current;
    // A device without a mute control arrives here with muted still true, and setMuted throws the
    // message for its scope. The value returned afterwards is the state requested, not one read
    // back.
    setMuted(muted, scope);
    return muted;
}

void AudioService::setMuted(bool muted, Scope scope) {
    const DeviceId device = defaultDevice(scope);
    if (!devices_->hasMute(device, scope))
        throw UtilityError::unavailable(scope == Scope::output ? "Audio output ini nggak punya kontrol mute."
                                                               : "Microphone ini nggak punya kontrol mute.");
    if (!devices_->setMuted(device, scope, muted))
        throw UtilityError::unavailable("Status mute belum bisa diubah.");
}

std::string AudioService::cycleOutput() {
    const auto all = devices_->devices();
    if (!all) throw UtilityError::unavailable("Daftar audio output belum bisa dibaca.");
    std::vector<DeviceId> outputs;
    // An unreadable channel count becomes 0, so that device is skipped along with input-only ones.
    for (const DeviceId device : *all)
        if (devices_->outputChannelCount(device).value_or(0) >= 1) outputs.push_back(device);
    if (outputs.empty()) throw UtilityError::unavailable("Tidak ada audio output yang tersedia.");

    const DeviceId current = defaultDevice(Scope::output);
    const auto it = std::find(outputs.begin(), outputs.end(), current);
    // Wraps around: with outputs 5, 8 and 9, a current 8 gives 9 and a current 9 gives 5. A
    // current device outside the list also gives 5.
    const DeviceId next =
        (it == outputs.end() || std::next(it) == outputs.end()) ? outputs.front() : *std::next(it);
    if (!devices_->setDefaultOutput(next))
        throw UtilityError::unavailable("Audio output belum bisa diganti.");
    return deviceName(next);
}

std::string AudioService::deviceName(DeviceId device) const {
    // cycleOutput has already switched when it asks for the name, so an unreadable name gets a
    // general label instead of an error.
    return devices_->name(device).value_or("Audio Output");
}

}  // namespace velmo

#pragma once

#include <map>

#include "platform/AudioDevices.h"

namespace velmo::platform::sim {

// Sound devices the test lays out. At first there is none: no default device, an empty list.
class SimAudioDevices : public AudioDevices {
public:
    struct Device {
        std::optional<std::string> name;        // nothing: unreadable
        std::optional<int> outputChannels = 0;  // nothing: unreadable
        bool hasMute = true;                    // in either scope
        std::optional<bool> muted = false;      // nothing: unreadable
        bool muteWritable = true;
    };

    std::optional<DeviceId> defaultDevice(Scope scope) override {
        ++questions;
        return scope == Scope::output ? defaultOutput : defaultInput;
    }
    std::optional<std::vector<DeviceId>> devices() override {
        ++questions;
        if (!listReadable) return std::nullopt;
        std::vector<DeviceId> ids;
        for (const auto& [id, device] : table) ids.push_back(id);
        return ids;
    }
    std::optional<int> outputChannelCount(DeviceId device) override {
        const auto it = table.find(device);
        return it == table.end() ? std::nullopt : it->second.outputChannels;
    }
    std::optional<std::string> name(DeviceId device) override {
        const auto it = table.find(device);
        return it == table.end() ? std::nullopt : it->second.name;
    }
    bool hasMute(DeviceId device, Scope) override {
        const auto it = table.find(device);
        return it != table.end() && it->second.hasMute;
    }
    std::optional<bool> isMuted(DeviceId device, Scope scope) override {
        if (!hasMute(device, scope)) return std::nullopt;
        return table[device].muted;
    }
    bool setMuted(DeviceId device, Scope scope, bool muted) override {
        if (!hasMute(device, scope) || !table[device].muteWritable) return false;
        table[device].muted = muted;
        return true;
    }
    bool setDefaultOutput(DeviceId device) override {
        if (!defaultWritable) return false;
        defaultOutput = device;
        return true;
    }

    // Test side: the devices in the system's order (by identifier), the defaults (nothing: unreadable)
    // and the failures.
    std::map<DeviceId, Device> table;
    std::optional<DeviceId> defaultOutput = 0;
    std::optional<DeviceId> defaultInput = 0;
    bool listReadable = true;
    bool defaultWritable = true;
    // How often the sound server was asked for its default devices or its list: each question to it
    // begins with one of them.
    int questions = 0;
};

}  // namespace velmo::platform::sim

#pragma once

#include "platform/FileManagerSettings.h"

namespace velmo::platform::sim {

// A hidden-files setting in memory; the test decides whether it exists and may be written.
class SimFileManagerSettings : public FileManagerSettings {
public:
    SettingChange toggleHiddenFiles() override {
        if (answer_ == SettingChange::changed || answer_ == SettingChange::changedForNewWindows)
            showsHiddenFiles_ = !showsHiddenFiles_;
        return answer_;
    }

    // Test side.
    bool showsHiddenFiles() const { return showsHiddenFiles_; }
    void answerWith(SettingChange answer) { answer_ = answer; }

private:
    bool showsHiddenFiles_ = false;
    SettingChange answer_ = SettingChange::changed;
};

}  // namespace velmo::platform::sim

/*
 * Flips the platform's setting and translates the result into how far the change reaches, or into
 * an error with the user's text. A missing settings object counts as unavailable.
 */
#include "utilities/finder_actions/NativeFinderHiddenFilesToggler.h"

#include "utilities/UtilityError.h"

namespace velmo {

HiddenFilesReach NativeFinderHiddenFilesToggler::toggle() {
    const auto change = settings_ ? settings_->toggleHiddenFiles() : platform::SettingChange::unavailable;
    switch (change) {
        case platform::SettingChange::changed:
            return HiddenFilesReach::openWindows;
        case platform::SettingChange::changedForNewWindows:
            return HiddenFilesReach::newWindows;
        case platform::SettingChange::unavailable:
            throw UtilityError::unavailable("File manager lagi nggak tersedia.");
        case platform::SettingChange::notWritable:
            throw UtilityError::unavailable("Perintah file manager belum bisa dibuat.");
    }
    // Reached only by a value that no case above handles.
    throw UtilityError::unavailable("File manager lagi nggak tersedia.");
}

}  // namespace velmo

/*
 * Rewrites a plain Return press in a Finder file view to Command-O, and its release to match.
 * handle sees key-downs and key-ups; a converted press sets isOpening_, which makes later repeats
 * drop and the Return key-up change too, and that key-up clears the flag again. The Finder context
 * is asked on the press alone.
 */
#include "tweaks/finder_open_with_return/FinderOpenWithReturnService.h"

#include "tweaks/common/KeyModifiers.h"

namespace velmo {

using platform::EventType;
namespace KeyCode = platform::KeyCode;

const EventTapServiceError::Messages FinderOpenWithReturnService::errorMessages{
    "Desktop menolak pemantauan tombol Return. Tutup semua instance Velmo, buka satu aplikasi saja, lalu "
    "coba lagi.",
    "Velmo belum bisa mantau tombol Return."};

namespace {

EventTapServiceConfiguration configuration() {
    EventTapServiceConfiguration configuration;
    configuration.logCategory = "FinderOpenWithReturn";
    configuration.startedMessage = "Finder Return monitoring started";
    configuration.stoppedMessage = "Finder Return monitoring stopped";
    configuration.errorMessages = FinderOpenWithReturnService::errorMessages;
    configuration.mask = FinderOpenWithReturnService::eventMask;
    return configuration;
}

}  // namespace

std::shared_ptr<FinderOpenWithReturnService> FinderOpenWithReturnService::make(
    const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider) {
    return std::shared_ptr<FinderOpenWithReturnService>(
        new FinderOpenWithReturnService(host, std::move(contextProvider)));
}

FinderOpenWithReturnService::FinderOpenWithReturnService(
    const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider)
    : EventTapService(host, configuration()), contextProvider_(std::move(contextProvider)) {}

bool FinderOpenWithReturnService::handle(EventType type, platform::InputEvent& event) {
    if (type == EventType::keyUp) {
        // The release follows the flag and not the context: focus may have moved since the press,
        // yet a press sent as Command-O needs a release of the same key.
        if (event.keyCode == KeyCode::returnKey && isOpening_) {
            isOpening_ = false;
            event.keyCode = KeyCode::o;
            event.flags |= platform::EventFlag::command;
        }
        return true;
    }
    if (type != EventType::keyDown) return true;

    const bool isAutorepeat = event.autorepeat != 0;
    // While Return is held down after a conversion, no repeat of any key gets through.
    if (isAutorepeat && isOpening_) return false;
    const FinderContext context = contextProvider_->currentContext();
    // A repeat that gets this far belongs to a press that was not converted, so it passes as it
    // came; converting it would open the selection in the middle of a hold.
    if (event.keyCode != KeyCode::returnKey || isAutorepeat || (event.flags & keyModifierMask) != 0)
        return true;
    if (!context.allowsFileShortcut()) return true;

    // Holds until the Return key-up or resetRewriteState.
    isOpening_ = true;
    event.keyCode = KeyCode::o;
    event.flags |= platform::EventFlag::command;
    logger().debug("Converted Finder Return to Command-O");
    return true;
}

}  // namespace velmo

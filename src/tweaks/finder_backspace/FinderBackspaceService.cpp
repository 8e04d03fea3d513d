/*
 * Rewrites the Delete key on its way to the file manager. A key-down that qualifies gains Command
 * and sets a flag; that flag then makes handle drop the repeats and add Command to the matching
 * key-up, which clears it. Returning true lets the event through, changed or not, and false
 * swallows it.
 */
#include "tweaks/finder_backspace/FinderBackspaceService.h"

#include "tweaks/common/KeyModifiers.h"

namespace velmo {

using platform::EventType;

const EventTapServiceError::Messages FinderBackspaceService::errorMessages{
    "Desktop menolak pemantauan tombol Backspace. Tutup semua instance Velmo, buka satu aplikasi saja, lalu "
    "coba lagi.",
    "Velmo belum bisa mantau tombol Backspace."};

namespace {

EventTapServiceConfiguration configuration() {
    EventTapServiceConfiguration configuration;
    configuration.logCategory = "FinderBackspace";
    configuration.startedMessage = "Finder Delete monitoring started";
    configuration.stoppedMessage = "Finder Delete monitoring stopped";
    configuration.errorMessages = FinderBackspaceService::errorMessages;
    configuration.mask = FinderBackspaceService::eventMask;
    return configuration;
}

}  // namespace

std::shared_ptr<FinderBackspaceService> FinderBackspaceService::make(
    const platform::Host& host, std::shared_ptr<FinderContextProviding> contextProvider) {
    return std::shared_ptr<FinderBackspaceService>(
        new FinderBackspaceService(host, std::move(contextProvider)));
}

FinderBackspaceService::FinderBackspaceService(const platform::Host& host,
                                               std::shared_ptr<FinderContextProviding> contextProvider)
    : EventTapService(host, configuration()), contextProvider_(std::move(contextProvider)) {}

bool FinderBackspaceService::handle(EventType type, platform::InputEvent& event) {
    if (type != EventType::keyDown && type != EventType::keyUp) return true;
    if (event.keyCode != platform::KeyCode::deleteKey) return true;

    if (type == EventType::keyUp) {
        // Decided by the flag and not by the current context, since the press itself may have
        // changed the focus or selection. The key-up has to match the key-down that was sent.
        if (isConvertingDeletePress_) {
            isConvertingDeletePress_ = false;
            event.flags |= platform::EventFlag::command;
        }
        return true;
    }

    const bool isAutorepeat = event.autorepeat != 0;
    // Repeats of a converted press would move the next selection to the Trash as well.
    if (isAutorepeat && isConvertingDeletePress_) return false;
    const FinderContext context = contextProvider_->currentContext();
    // Caps Lock and the other state bits do not count as modifiers.
    if (isAutorepeat || (event.flags & keyModifierMask) != 0) return true;
    if (!context.allowsFileShortcut()) return true;

    // Set only when the key-down is really rewritten, because the repeats and the key-up rely on
    // it.
    isConvertingDeletePress_ = true;
    event.flags |= platform::EventFlag::command;
    logger().debug("Converted Finder Delete to Move to Trash");
    return true;
}

}  // namespace velmo

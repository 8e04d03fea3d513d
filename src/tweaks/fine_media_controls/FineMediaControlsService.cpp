/*
 * Taps system-defined events and adds the fine-step modifiers to those the policy picks. The
 * service keeps no state between events: press, repeat and release are each judged alone by
 * FineMediaControlsPolicy.
 */
#include "tweaks/fine_media_controls/FineMediaControlsService.h"

namespace velmo {

const EventTapServiceError::Messages FineMediaControlsService::errorMessages{
    "Desktop menolak penyesuaian tombol volume dan brightness. Tutup semua instance Velmo, buka satu "
    "aplikasi saja, lalu coba lagi.",
    "Velmo belum bisa ngatur volume dan brightness."};

namespace {

EventTapServiceConfiguration configuration() {
    EventTapServiceConfiguration configuration;
    configuration.logCategory = "FineMediaControls";
    configuration.startedMessage = "Fine volume and brightness controls started";
    configuration.stoppedMessage = "Fine volume and brightness controls stopped";
    configuration.errorMessages = FineMediaControlsService::errorMessages;
    configuration.mask = FineMediaControlsService::eventMask;
    return configuration;
}

}  // namespace

std::shared_ptr<FineMediaControlsService> FineMediaControlsService::make(const platform::Host& host) {
    return std::shared_ptr<FineMediaControlsService>(new FineMediaControlsService(host));
}

FineMediaControlsService::FineMediaControlsService(const platform::Host& host)
    : EventTapService(host, configuration()) {}

bool FineMediaControlsService::handle(platform::EventType type, platform::InputEvent& event) {
    // The key code sits in the upper half of the data word: 0x20A00 gives 2, brightness up, and is
    // changed, while 0x70A00 gives 7, mute, and passes as it came. Flags are added, so others
    // already set stay.
    if (FineMediaControlsPolicy::appliesTo(type, event))
        event.flags |= FineMediaControlsPolicy::fineStepModifiers;
    return true;
}

}  // namespace velmo

/*
 * Maps the two ways an activation can fail, a missing permission or a tap that could not be
 * installed, to one case and its user text. Permission texts are fixed here, while the tap texts
 * come from the calling service.
 */
#include "tweaks/common/EventTapServiceError.h"

namespace velmo {

namespace {

std::string messageFor(EventTapServiceError::Case errorCase, const EventTapServiceError::Messages& messages) {
    switch (errorCase) {
        case EventTapServiceError::Case::accessibilityUnavailable:
            return std::string(EventTapServiceError::accessibilityUnavailableMessage);
        case EventTapServiceError::Case::inputMonitoringUnavailable:
            return std::string(EventTapServiceError::inputMonitoringUnavailableMessage);
        case EventTapServiceError::Case::eventTapUnavailable:
            return messages.eventTapUnavailable;
        case EventTapServiceError::Case::runLoopSourceUnavailable:
            return messages.runLoopSourceUnavailable;
    }
    // Each enumerator returns above, so only a value outside the enum gets here and yields an
    // empty message.
    return {};
}

}  // namespace

// The chosen text is copied into the exception, so what() stays valid for as long as the exception
// lives, whatever happens to the messages passed in.
EventTapServiceError::EventTapServiceError(Case errorCase, const Messages& messages)
    : case_(errorCase), message_(messageFor(errorCase, messages)) {}

std::optional<EventTapServiceError::Case> EventTapServiceError::missingPermission(
    const platform::Permissions& permissions) {
    if (!permissions.isGranted(platform::Permission::accessibility)) return Case::accessibilityUnavailable;
    if (!permissions.isGranted(platform::Permission::inputMonitoring))
        return Case::inputMonitoringUnavailable;
    return std::nullopt;
}

EventTapServiceError::Case EventTapServiceError::caseFor(InstalledEventTap::Failure failure) {
    return failure == InstalledEventTap::Failure::tapRefused ? Case::eventTapUnavailable
                                                             : Case::runLoopSourceUnavailable;
}

}  // namespace velmo

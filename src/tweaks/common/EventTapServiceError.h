#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Permissions.h"
#include "tweaks/common/InstalledEventTap.h"

namespace velmo {

// Why a tweak service could not install its tap. The message is what the user is shown. The
// permission messages are the same in every service; the other two name what the tweak watches.
class EventTapServiceError : public std::exception {
public:
    enum class Case {
        accessibilityUnavailable,
        inputMonitoringUnavailable,
        eventTapUnavailable,
        runLoopSourceUnavailable
    };

    // One service's texts for the two cases that name what it watches.
    struct Messages {
        std::string eventTapUnavailable;
        std::string runLoopSourceUnavailable;
    };

    static constexpr std::string_view accessibilityUnavailableMessage =
        "Izin Accessibility belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, lalu "
        "buka ulang Velmo.";
    static constexpr std::string_view inputMonitoringUnavailableMessage =
        "Izin Input Monitoring belum aktif. Di Linux izin ini cuma ada di sesi X11: login lewat sesi X11, "
        "lalu buka ulang Velmo.";

    EventTapServiceError(Case errorCase, const Messages& messages);

    // The first permission that every tap owner needs and lacks, Accessibility before Input
    // Monitoring; nothing when both are granted.
    static std::optional<Case> missingPermission(const platform::Permissions& permissions);
    // The case for a tap that could not be installed.
    static Case caseFor(InstalledEventTap::Failure failure);

    Case errorCase() const { return case_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Case case_;
    std::string message_;
};

}  // namespace velmo

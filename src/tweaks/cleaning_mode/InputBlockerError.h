#pragma once

#include "tweaks/common/EventTapServiceError.h"

namespace velmo {

// Why the input blocker could not start: the cases of every tap owner, with the blocker's own texts.
class InputBlockerError : public EventTapServiceError {
public:
    static constexpr std::string_view eventTapUnavailableMessage =
        "Desktop masih nolak akses input. Tutup semua Velmo, buka satu aja, lalu coba lagi.";
    static constexpr std::string_view runLoopSourceUnavailableMessage =
        "Velmo belum bisa mulai mantau input.";

    explicit InputBlockerError(Case errorCase) : EventTapServiceError(errorCase, messages()) {}

    static const Messages& messages() {
        static const Messages texts{std::string(eventTapUnavailableMessage),
                                    std::string(runLoopSourceUnavailableMessage)};
        return texts;
    }
};

}  // namespace velmo

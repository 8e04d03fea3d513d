#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velmo {

// Why Cleaning Mode or Cat Mode could not start, besides the input blocker's own reasons. The message
// is what the user is shown.
class CleaningModeServiceError : public std::exception {
public:
    enum class Case { overlayUnavailable, anotherInstanceRunning };

    static constexpr std::string_view overlayUnavailableMessage =
        "Velmo belum bisa bikin lapisan gelap di layar yang terhubung.";
    static constexpr std::string_view anotherInstanceRunningMessage =
        "Ada lebih dari satu Velmo yang jalan. Tutup semuanya, buka versi terbaru aja, lalu coba lagi.";

    explicit CleaningModeServiceError(Case errorCase)
        : case_(errorCase),
          message_(errorCase == Case::overlayUnavailable ? overlayUnavailableMessage
                                                         : anotherInstanceRunningMessage) {}

    Case errorCase() const { return case_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Case case_;
    std::string message_;
};

}  // namespace velmo

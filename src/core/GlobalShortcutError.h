#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// Why a global shortcut cannot be registered or assigned. The text is the user message.
class GlobalShortcutError : public std::runtime_error {
public:
    enum class Case {
        // No modifier, a modifier bit besides the four known ones, or a key without a name.
        invalid,
        // The system or another application holds the combination, or hot keys are unavailable.
        unavailable,
        // Another action of this program already has the combination.
        alreadyAssigned,
    };

    explicit GlobalShortcutError(Case errorCase) : std::runtime_error(text(errorCase)), case_(errorCase) {}

    Case errorCase() const { return case_; }
    std::string localizedDescription() const { return what(); }
    static std::string text(Case errorCase);

private:
    Case case_;
};

}  // namespace velmo

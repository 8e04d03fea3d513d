#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// The one error of the utility services, the window arrangement and the Finder actions. Its text is
// the sentence shown to the user as the action's failure. Errors of the file system or the system
// are not wrapped: they pass through with their own description.
class UtilityError : public std::runtime_error {
public:
    enum class Case {
        commandFailed,
        unavailable,
        permissionRequired,
        unsupportedFile,
    };

    static UtilityError commandFailed(std::string text) { return {Case::commandFailed, std::move(text)}; }
    static UtilityError unavailable(std::string text) { return {Case::unavailable, std::move(text)}; }
    static UtilityError permissionRequired() {
        return {Case::permissionRequired, text(Case::permissionRequired)};
    }
    static UtilityError unsupportedFile() { return {Case::unsupportedFile, text(Case::unsupportedFile)}; }

    Case errorCase() const { return case_; }
    std::string localizedDescription() const { return what(); }

    // The fixed texts of the two cases that carry none.
    static std::string text(Case errorCase);

private:
    UtilityError(Case errorCase, std::string message)
        : std::runtime_error(std::move(message)), case_(errorCase) {}

    Case case_;
};

}  // namespace velmo

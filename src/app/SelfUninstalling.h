#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmo {

// Why the program could not remove itself.
enum class SelfUninstallError { invalidApplication, moveFailed };

// The text the user reads for the error.
std::string selfUninstallErrorDescription(SelfUninstallError error);

// How the self-uninstall assistant sees the service that removes the program.
class SelfUninstalling {
public:
    // Success, or the failure's description as the user reads it.
    struct Result {
        std::optional<std::string> error;
        bool succeeded() const { return !error.has_value(); }
    };
    using Completion = std::function<void(Result)>;

    virtual ~SelfUninstalling() = default;
    // Whether the running copy is the installed application, so that it may remove itself.
    virtual bool isEligible() const = 0;
    // Removes the program; the completion runs exactly once: at once when the copy is not eligible,
    // else on the main loop.
    virtual void uninstall(Completion completion) = 0;
};

}  // namespace velmo

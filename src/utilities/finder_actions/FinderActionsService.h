#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Host.h"
#include "utilities/finder_actions/FinderAction.h"
#include "utilities/finder_actions/FinderHiddenFilesToggling.h"
#include "utilities/finder_actions/TerminalOpening.h"

namespace velmo {

// Carries out the file manager actions. Each operation stands alone, returns the line shown to the
// user and throws an error whose text is the line shown on failure. Main thread only.
class FinderActionsService {
public:
    // A result line or the error of a failed action.
    using Outcome = std::variant<std::string, std::exception_ptr>;

    // A missing opener starts the session's terminal; a missing toggler flips the file manager's
    // own setting.
    explicit FinderActionsService(platform::Host host,
                                  std::shared_ptr<TerminalOpening> terminalOpener = nullptr,
                                  std::shared_ptr<FinderHiddenFilesToggling> hiddenFilesToggler = nullptr);

    // Runs the action on the items in order and returns its result line.
    std::string perform(FinderAction action, const std::vector<std::filesystem::path>& urls);
    // Asks for the items in an open panel and then performs the action. The completion runs before
    // this returns, and not at all when the panel is cancelled.
    void pickAndPerform(FinderAction action, const std::function<void(Outcome)>& completion);
    // Makes the file manager paste the files on the pasteboard into its front window, as a move or a
    // copy.
    void pasteFinderClipboard(bool move);

    TerminalOpening& terminalOpener() const { return *terminalOpener_; }
    FinderHiddenFilesToggling& hiddenFilesToggler() const { return *hiddenFilesToggler_; }

    // Shown whenever keys may not be sent to the file manager: no session here lets a program do it.
    static constexpr std::string_view accessibilityLine =
        "Desktop nggak ngasih akses file manager ke Velmo: di Linux aplikasi nggak boleh ngirim tombol ke "
        "aplikasi lain.";

private:
    std::string performOnItems(FinderAction action, const std::vector<std::filesystem::path>& urls);

    platform::Host host_;
    std::shared_ptr<TerminalOpening> terminalOpener_;
    std::shared_ptr<FinderHiddenFilesToggling> hiddenFilesToggler_;
};

}  // namespace velmo

#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProcessLauncher.h"
#include "utilities/finder_actions/TerminalOpening.h"

namespace velmo {

// Starts the session's terminal emulator on its own with the folder as its working folder. The folder
// reaches it only that way, never as an argument, so no shell reads the path.
class WorkspaceTerminalOpener : public TerminalOpening {
public:
    // The terminals tried, in order: the first that exists is started.
    static std::vector<std::string> defaultTerminals() { return {"/usr/bin/x-terminal-emulator"}; }
    // A terminal that ends this soon with a failure did not open.
    static constexpr std::chrono::milliseconds startWait{500};

    WorkspaceTerminalOpener(std::shared_ptr<platform::ProcessLauncher> launcher,
                            std::map<std::string, std::string> environment,
                            std::vector<std::string> terminals = defaultTerminals(),
                            std::chrono::milliseconds wait = startWait)
        : launcher_(std::move(launcher)),
          environment_(std::move(environment)),
          terminals_(std::move(terminals)),
          wait_(wait) {}

    // Throws UtilityError for a missing folder or terminal and a terminal that failed at once, and
    // std::system_error when the terminal cannot be started.
    void open(const std::filesystem::path& folder) override;

private:
    std::shared_ptr<platform::ProcessLauncher> launcher_;
    std::map<std::string, std::string> environment_;
    std::vector<std::string> terminals_;
    std::chrono::milliseconds wait_;
};

}  // namespace velmo

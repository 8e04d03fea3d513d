/*
 * Matches a fixed table of browsers against two sources, the application identifiers that the
 * workspace reports and the names found in the process table, and lists the browsers that either
 * source shows. The process names of all entries are gathered first, so the process table is asked
 * once and not once per browser. Nothing is kept between calls except the table, which is built on
 * first use.
 */
#include "optimizer/OptimizerBrowserPreflight.h"

#include <algorithm>

namespace velmo::optimizer {

const std::vector<OptimizerBrowserPreflight::Browser>& OptimizerBrowserPreflight::knownBrowsers() {
    static const std::vector<Browser> browsers = {
        {"com.apple.Safari", "Safari", {}},
        {"com.apple.SafariTechnologyPreview", "Safari Technology Preview", {}},
        {"com.google.Chrome", "Google Chrome", {"chrome"}},
        {"org.chromium.Chromium", "Chromium", {"chromium"}},
        {"com.microsoft.edgemac", "Microsoft Edge", {"msedge"}},
        {"com.brave.Browser", "Brave", {"brave"}},
        {"org.mozilla.firefox", "Firefox", {"firefox", "firefox-esr"}},
    };
    return browsers;
}

std::vector<std::string> OptimizerBrowserPreflight::runningBrowserNames(const platform::Workspace& workspace,
                                                                        const platform::ProcessTable& processes) {
    const std::set<std::string> identifiers = workspace.runningBundleIdentifiers();
    std::set<std::string> processNames;
    for (const auto& browser : knownBrowsers()) processNames.insert(browser.processNames.begin(), browser.processNames.end());
    // An unreadable table names nothing here: the warning then falls back to its general text.
    const std::set<std::string> runningProcesses = processes.runningNames(processNames).value_or(std::set<std::string>{});

    std::vector<std::string> names;
    for (const auto& browser : knownBrowsers()) {
        const std::string owner = browser.bundleIdentifier;
        // The added dot keeps the prefix match on whole identifier parts:
        // "com.apple.SafariTechnologyPreview" is not taken for "com.apple.Safari", while
        // "com.google.Chrome.canary" counts as "com.google.Chrome".
        const bool byIdentifier = std::any_of(identifiers.begin(), identifiers.end(), [&](const std::string& id) {
            return id == owner || id.starts_with(owner + ".");
        });
        // An entry without process names gives false here, so only its identifier can match.
        const bool byProcess = std::any_of(browser.processNames.begin(), browser.processNames.end(),
                                           [&](const std::string& name) { return runningProcesses.contains(name); });
        if ((byIdentifier || byProcess) &&
            std::find(names.begin(), names.end(), browser.displayName) == names.end())
            names.emplace_back(browser.displayName);
    }
    return names;
}

}  // namespace velmo::optimizer

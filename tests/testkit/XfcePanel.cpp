/*
 * Brings up a session bus, the settings daemon and the panel in that order, then polls until the
 * tray on that bus answers. The first failure it detects leaves its reason in problem_ and ends
 * the constructor early, so callers look at problem() before using the panel. Listing the items
 * asks the watcher afresh with the same query the start-up wait uses.
 */
#include "testkit/XfcePanel.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "testkit/StatusNotifierWatcher.h"

using namespace std::chrono_literals;

namespace velmo::testkit {

namespace {
const char* kPanel = "/usr/bin/xfce4-panel";
const char* kSettingsDaemon = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd";
}  // namespace

XfcePanel::XfcePanel(const std::string& display) {
    if (!bus_.problem().empty()) {
        problem_ = bus_.problem();
        return;
    }
    if (!std::filesystem::exists(kPanel) || !std::filesystem::exists(kSettingsDaemon)) {
        problem_ = "xfce4-panel is not installed (scripts/setup installs it)";
        return;
    }
    // Both processes get the same bus address, so they find each other there, and the same
    // temporary folders, which keep the user's own panel settings out.
    const std::map<std::string, std::string> environment = {
        {"DISPLAY", display},
        {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
        {"HOME", dir_.path().string()},
        {"XDG_CONFIG_HOME", (dir_ / "config").string()},
        {"XDG_CACHE_HOME", (dir_ / "cache").string()},
        {"XDG_DATA_HOME", (dir_ / "data").string()},
        {"XDG_RUNTIME_DIR", dir_.path().string()},
        {"SESSION_MANAGER", ""}};
    // The bus starts no services: the settings daemon is started here, before the panel asks for it.
    ChildProcess::Options settings;
    settings.arguments = {kSettingsDaemon};
    settings.environment = environment;
    settings.log = dir_ / "xfconfd.log";
    settings.stopSignal = SIGTERM;
    // settings_ is declared before panel_ and so destroyed after it: the panel does not outlive
    // its settings daemon.
    settings_.emplace(std::move(settings));
    ChildProcess::Options panel;
    panel.arguments = {kPanel};
    panel.environment = environment;
    panel.log = dir_ / "panel.log";
    panel.stopSignal = SIGTERM;
    panel_.emplace(std::move(panel));
    if (!panel_->startProblem().empty()) {
        problem_ = panel_->startProblem();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string why;
    // Any non-empty reply ends the wait. The deadline is checked after a failed query, so at least
    // one is made.
    while (StatusNotifierWatcher::client(bus_.address(), {"watched"}, &why).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            problem_ = "xfce4-panel's tray did not come up: " + why + panel_->logText();
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
}

std::vector<std::string> XfcePanel::items() const {
    const std::string line = StatusNotifierWatcher::client(bus_.address(), {"watched"});
    // With exceptions off, an empty or malformed reply parses to a discarded value, which is no
    // array and yields an empty list.
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    std::vector<std::string> items;
    if (!parsed.is_array()) return items;
    for (const auto& value : parsed)
        if (value.is_string()) items.push_back(value.get<std::string>());
    return items;
}

}  // namespace velmo::testkit

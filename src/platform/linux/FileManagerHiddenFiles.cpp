/*
 * Gives several file managers one common hidden-files value. A toggle narrows the settings step by
 * step: first to those whose program is on the search path, then to those whose value can be read,
 * then to those that still differ from the target. The process table drops no setting; it decides
 * which one leads and how the result is worded. The factory at the end puts the concrete settings
 * together.
 */
#include "platform/linux/FileManagerHiddenFiles.h"

#include <algorithm>

#include "platform/linux/DolphinHiddenFiles.h"
#include "platform/linux/FileManagerEntries.h"
#include "platform/linux/GSettingsHiddenFiles.h"
#include "platform/linux/ProcProcessTable.h"
#include "platform/linux/XfconfHiddenFiles.h"

namespace velmo::platform::linux_impl {

FileManagerHiddenFiles::FileManagerHiddenFiles(std::vector<std::shared_ptr<HiddenFilesSetting>> settings,
                                               std::vector<std::filesystem::path> searchPath,
                                               std::shared_ptr<const ProcessTable> processes)
    : settings_(std::move(settings)), searchPath_(std::move(searchPath)), processes_(std::move(processes)) {}

SettingChange FileManagerHiddenFiles::toggleHiddenFiles() {
    std::vector<HiddenFilesSetting*> installed;
    std::set<std::string> programs;
    for (const auto& setting : settings_) {
        if (!isOnSearchPath(searchPath_, setting->program())) continue;
        installed.push_back(setting.get());
        programs.insert(setting->program());
    }
    // No value stands for both a missing table and an unreadable one; the settings then keep the
    // constructor's order.
    const auto running = processes_ ? processes_->runningNames(programs) : std::nullopt;
    if (running)
        std::stable_partition(installed.begin(), installed.end(), [&](const HiddenFilesSetting* setting) {
            return running->contains(setting->program());
        });

    std::vector<std::pair<HiddenFilesSetting*, bool>> reachable;
    for (auto* setting : installed)
        if (const auto shown = setting->shown()) reachable.emplace_back(setting, *shown);
    if (reachable.empty()) return SettingChange::unavailable;

    // The front entry differs from the target by construction, so at least one write is tried. If
    // the first shows hidden files and the second does not, the target is false: the first is
    // written, the second skipped as already right.
    const bool target = !reachable.front().second;
    bool changed = false;
    bool openWindowsKeepTheirView = false;
    for (const auto& [setting, shown] : reachable) {
        if (shown == target || !setting->setShown(target)) continue;
        changed = true;
        // One that does not run has no open window; an unreadable table may hide one.
        if (!setting->appliesToOpenWindows() && (!running || running->contains(setting->program())))
            openWindowsKeepTheirView = true;
    }
    if (!changed) return SettingChange::notWritable;
    return openWindowsKeepTheirView ? SettingChange::changedForNewWindows : SettingChange::changed;
}

std::shared_ptr<FileManagerSettings> makeFileManagerSettings(const Locations& locations,
                                                             QDBusConnection sessionBus) {
    // This order decides who leads when no file manager, or more than one, is running. The search
    // path is read once, here.
    return std::make_shared<FileManagerHiddenFiles>(
        std::vector<std::shared_ptr<HiddenFilesSetting>>{
            std::make_shared<XfconfHiddenFiles>(std::move(sessionBus)),
            std::make_shared<GSettingsHiddenFiles>(),
            std::make_shared<DolphinHiddenFiles>(locations.configHome(), locations.applicationSupport())},
        programSearchPath(), std::make_shared<ProcProcessTable>());
}

}  // namespace velmo::platform::linux_impl

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "finder_extension/FinderExtensionInvocation.h"
#include "finder_extension/FinderSync.h"
#include "platform/AlertPresenter.h"
#include "platform/Defaults.h"

namespace velmo {

// Shows alerts through another presenter and remembers that one was shown: the host's exit status
// then says the action failed.
class RecordingAlertPresenter : public platform::AlertPresenter {
public:
    explicit RecordingAlertPresenter(std::shared_ptr<platform::AlertPresenter> presenter)
        : presenter_(std::move(presenter)) {}
    void runModal(const std::string& messageText, const std::string& informativeText) override {
        shown_ = true;
        presenter_->runModal(messageText, informativeText);
    }
    bool shown() const { return shown_; }

private:
    std::shared_ptr<platform::AlertPresenter> presenter_;
    bool shown_ = false;
};

// Whether the user switched the extension on in the application. While off the host offers nothing:
// file managers that loaded our entry before keep it until they restart.
bool finderExtensionSwitchedOn(platform::DefaultsStore& store);

// The menu as --list prints it: one line per entry, the action's raw value, a tab and the title; "-"
// for a separator. No menu gives no lines.
std::vector<std::string> finderMenuListing(const std::optional<ContextMenu>& menu);

// Runs the action when the built menu holds it; otherwise nothing is done.
FinderExtensionExit performIfOffered(FinderSync& extension, const std::optional<ContextMenu>& menu,
                                     ContextAction action, const RecordingAlertPresenter& alerts);

}  // namespace velmo

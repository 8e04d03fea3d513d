#pragma once

#include "platform/Application.h"

namespace velmo::platform::sim {

// Records what the program asks of the application object and lets a test play the user's and the
// system's part: closing windows, reopening, quitting.
class SimApplication : public Application {
public:
    void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) override { delegate_ = std::move(delegate); }
    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override;
    std::vector<WindowInfo> windows() const override { return windows_; }
    void orderOut(const std::string& identifier) override;
    void activate() override { ++activations_; }
    void terminate() override;
    void showAboutPanel(const std::string& name, const std::string& shortVersion) override {
        aboutPanels_.push_back(name + " " + shortVersion);
    }
    // At once, as on a host without a window system, unless the test holds the first frame.
    void afterFirstFrame(std::function<void()> task) override;

    // Test side.
    void addWindow(WindowInfo window);
    void setVisible(const std::string& identifier, bool visible);
    // The user closes a window; returns whether the application then quits.
    bool closeWindow(const std::string& identifier);
    // A second launch or a click on the taskbar entry.
    bool reopen();
    // Keeps the tasks for after the first frame until drawFirstFrame(), as a launch whose window is
    // still on its way; set before the program starts.
    bool holdsFirstFrame = false;
    // The first frame is drawn: the held tasks run in their order, later ones at once.
    void drawFirstFrame();

    const std::vector<ActivationPolicy>& policyChanges() const { return policyChanges_; }
    int activations() const { return activations_; }
    bool isTerminated() const { return terminated_; }
    const std::vector<std::string>& orderedOut() const { return orderedOut_; }
    // "NAME VERSION" for each About panel shown.
    const std::vector<std::string>& aboutPanels() const { return aboutPanels_; }

private:
    std::weak_ptr<ApplicationDelegate> delegate_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::vector<ActivationPolicy> policyChanges_;
    std::vector<WindowInfo> windows_;
    std::vector<std::string> orderedOut_;
    std::vector<std::string> aboutPanels_;
    std::vector<std::function<void()>> firstFrameTasks_;
    bool firstFrameDrawn_ = false;
    int activations_ = 0;
    bool terminated_ = false;
};

}  // namespace velmo::platform::sim

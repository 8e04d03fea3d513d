/*
 * Simulates displays whose frames come only when stepped. setScreens() replaces the list and posts
 * the change, makeDisplayLink() registers a link for a listed display, and a step gives one frame
 * to the valid links registered before it began. A link fixes its period when it is made, so a
 * later setScreens() does not alter it.
 */
#include "platform/sim/SimScreens.h"

#include <algorithm>

namespace velmo::platform::sim {

class SimScreens::Link : public DisplayLink {
public:
    Link(FrameHandler onFrame, double period) : onFrame_(std::move(onFrame)), period_(period) {}

    void invalidate() override { valid_ = false; }
    bool isValid() const override { return valid_; }

    void frame(std::optional<std::chrono::nanoseconds> gap) {
        if (!valid_) return;
        const double elapsed = gap ? std::chrono::duration<double>(*gap).count() : period_;
        // The first frame is at kFirstFrameSeconds whatever the gap; later ones add the gap, or
        // one period without it. At 50 Hz the period is 0.02 s, so a 100 ms gap moves the
        // timestamp by 0.1 s while the second value stays 0.02 s ahead of it.
        timestamp_ = timestamp_ ? *timestamp_ + elapsed : kFirstFrameSeconds;
        onFrame_(DisplayLinkFrame{*timestamp_, *timestamp_ + period_});
    }

private:
    FrameHandler onFrame_;
    double period_;
    std::optional<double> timestamp_;
    bool valid_ = true;
};

std::optional<Screen> SimScreens::mainScreen() const {
    if (!main_) return std::nullopt;
    for (const auto& screen : screens_)
        if (screen.display == *main_) return screen;
    return std::nullopt;
}

std::shared_ptr<DisplayLink> SimScreens::makeDisplayLink(DisplayId display, FrameHandler onFrame) {
    const auto screen =
        std::find_if(screens_.begin(), screens_.end(), [&](const Screen& s) { return s.display == display; });
    if (screen == screens_.end()) return nullptr;
    auto link = std::make_shared<Link>(std::move(onFrame), 1.0 / screen->refreshRate);
    links_.push_back(link);
    linkDisplays_.push_back(display);
    return link;
}

void SimScreens::setScreens(std::vector<Screen> screens) {
    screens_ = std::move(screens);
    // The first screen becomes the main one; an empty list leaves none. Set before the
    // notification, so an observer that asks for mainScreen() gets the new answer.
    main_ = screens_.empty() ? std::nullopt : std::optional<DisplayId>(screens_.front().display);
    notifyScreenParametersChanged();
}

void SimScreens::notifyScreenParametersChanged() {
    notifications_->post({std::string(kScreenParametersDidChangeNotification), {}});
}

void SimScreens::stepFrame() { step(std::nullopt); }

void SimScreens::stepFrame(std::chrono::nanoseconds gap) { step(gap); }

void SimScreens::step(std::optional<std::chrono::nanoseconds> gap) {
    // By index: a handler may make new links, which wait for the next step. The local reference keeps
    // a link alive while its handler drops the owner's.
    const std::size_t count = links_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::shared_ptr<Link> link = links_[i];
        link->frame(gap);
    }
    // Erased only after the loop, because removing entries during it would shift the indexes.
    std::erase_if(links_, [](const std::shared_ptr<Link>& link) { return !link->isValid(); });
}

std::size_t SimScreens::validLinkCount() const {
    // Invalid links stay listed until the next step ends, so they are filtered out here.
    return static_cast<std::size_t>(
        std::count_if(links_.begin(), links_.end(), [](const auto& link) { return link->isValid(); }));
}

}  // namespace velmo::platform::sim

#pragma once

#include <QDBusConnection>
#include <map>
#include <memory>

#include "platform/ScreenCapturer.h"

namespace velmo::platform::linux_impl {

class PortalRequest;

// Screenshots through the desktop portal (Screenshot.Screenshot): the desktop writes the file and its
// request's Response names it under "uri". A cancel, a refusal, an error or no portal at all is
// reported as cancelled; a uri that is no local file as noFile. Whether the portal offers Screenshot at
// all is asked once, when the capturer is made. Main thread only; the completions of requests still
// open when the capturer goes are not called.
class PortalScreenCapturer : public ScreenCapturer {
public:
    PortalScreenCapturer();
    explicit PortalScreenCapturer(QDBusConnection sessionBus);
    ~PortalScreenCapturer() override;
    PortalScreenCapturer(const PortalScreenCapturer&) = delete;
    PortalScreenCapturer& operator=(const PortalScreenCapturer&) = delete;

    void capture(bool interactive, Completion completion) override;
    std::optional<bool> isAvailableInSession() const override { return available_; }

private:
    struct Request {
        std::unique_ptr<PortalRequest> portal;
        Completion completion;
    };
    void finish(int id, Outcome outcome);

    QDBusConnection session_;
    std::unique_ptr<QObject> context_;
    std::map<int, Request> requests_;
    int next_ = 1;
    std::optional<bool> available_;
};

}  // namespace velmo::platform::linux_impl

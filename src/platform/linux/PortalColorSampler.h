#pragma once

#include <QDBusConnection>
#include <QObject>
#include <map>
#include <memory>

#include "platform/ColorSampler.h"

namespace velmo::platform::linux_impl {

class PortalRequest;

// The colour sampler of the desktop portal (Screenshot.PickColor), asked without waiting: the portal
// answers through its request's Response signal, 0 with the colour for a pick, anything else for a
// cancel. Without a portal the handler gets nothing, as for a cancel. Main thread only; the handlers of
// requests still open when the sampler goes are not called.
class PortalColorSampler : public ColorSampler {
public:
    PortalColorSampler();
    explicit PortalColorSampler(QDBusConnection sessionBus);
    ~PortalColorSampler() override;
    PortalColorSampler(const PortalColorSampler&) = delete;
    PortalColorSampler& operator=(const PortalColorSampler&) = delete;

    void showSampler(SelectionHandler handler) override;

private:
    struct Request {
        std::unique_ptr<PortalRequest> portal;
        SelectionHandler handler;
    };

    void finish(int id, Selection color);

    QDBusConnection session_;
    std::unique_ptr<QObject> context_;  // the queued answers without a bus go with the sampler
    std::map<int, Request> requests_;
    int next_ = 1;
};

}  // namespace velmo::platform::linux_impl

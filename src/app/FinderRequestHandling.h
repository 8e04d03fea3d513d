#pragma once

namespace velmo {

// The two handlers that the delegate's triggers (distributed notifications and the poll timer) run:
// a pending hidden-files toggle and the queued Finder requests. Both must tolerate being called with
// nothing pending.
class FinderRequestHandling {
public:
    virtual ~FinderRequestHandling() = default;
    virtual void handlePendingHiddenFilesToggle() = 0;
    virtual void handlePendingFinderAction() = 0;
};

}  // namespace velmo

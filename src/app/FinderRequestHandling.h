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
    // The poll's turn: both, in that order. A handler may skip the work when it can tell cheaply that
    // nothing was asked since its last turn.
    virtual void handlePendingRequests() {
        handlePendingHiddenFilesToggle();
        handlePendingFinderAction();
    }
};

}  // namespace velmo

#pragma once

#include "platform/ProcessLauncher.h"

namespace velmo::platform::linux_impl {

// Starts programs with posix_spawn. The calling thread drains the captured pipes with poll() while
// the child runs and learns of its exit through a process file descriptor, so a chatty child never
// blocks on a full pipe and no thread is left behind. A child that survives even SIGKILL's grace
// time is reaped by a detached thread once it finally ends.
class PosixProcessLauncher : public ProcessLauncher {
public:
    ProcessResult run(const ProcessRequest& request) override;
    // Watches the child through a process file descriptor for the wait; one still running then is
    // reaped by a detached thread when it ends.
    DetachedResult startDetached(const DetachedRequest& request) override;
};

}  // namespace velmo::platform::linux_impl

/*
 * Turns a cancelled wait into an exception, so a normal return means the delay ran out.
 */
#include "updater/UpdateRetryWait.h"

namespace velmo {

void waitBeforeRetry(std::chrono::nanoseconds delay, const UpdateCancellation& cancellation) {
    if (!cancellation.waitFor(delay)) throw UpdateWaitCancelled();
}

}  // namespace velmo

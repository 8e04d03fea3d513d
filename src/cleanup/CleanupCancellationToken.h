#pragma once

#include "support/Cancellation.h"

namespace velmo::cleanup {

// The cancel flag that the optimizer view model shares with a scan and the clean run that follows
// it, held by std::shared_ptr. It starts uncancelled and is never reset.
using CleanupCancellationToken = support::CancellationFlag;

}  // namespace velmo::cleanup

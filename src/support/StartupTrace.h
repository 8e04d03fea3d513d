#pragma once

namespace velmo::support {

// The steps of a launch, for the launch benchmark's timeline: when the environment names a file in
// VELMO_STARTUP_TRACE, each mark appends "<monotonic clock in nanoseconds> <step>" to it (created
// owner-only). Without it a mark costs one check. Main thread only.
void startupMark(const char* step);

}  // namespace velmo::support

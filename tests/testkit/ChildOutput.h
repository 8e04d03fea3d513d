#pragma once

#include <chrono>
#include <string>

namespace velmo::testkit {

// The first line a child program writes to the pipe, without its newline, or nothing when the
// pipe closes or the real-time limit passes first.
std::string readLineWithin(int fd, std::chrono::milliseconds limit);

}  // namespace velmo::testkit

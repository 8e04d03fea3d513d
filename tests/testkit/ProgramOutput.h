#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace velmo::testkit {

struct ProgramOutput {
    int status = -1;     // -1: it did not exit normally within the limit
    std::string output;  // standard output and standard error together
};

// Runs a program (absolute path first) to its end with the variables set on top of this process's
// environment, and returns what it wrote.
ProgramOutput runProgram(std::vector<std::string> arguments,
                         std::map<std::string, std::string> environment = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace velmo::testkit

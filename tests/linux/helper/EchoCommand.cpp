#include "HelperCommand.h"

#include <cstdio>

namespace {
// Prints its arguments, one per line: lets a test check how the helper was started.
int echoArguments(const std::vector<std::string>& args) {
    for (const auto& a : args) std::printf("%s\n", a.c_str());
    return 0;
}
}  // namespace

VELMO_HELPER_COMMAND("echo", echoArguments);

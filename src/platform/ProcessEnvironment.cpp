/*
 * Copies the environment into a map, so later changes to it do not reach the result.
 */
#include "platform/ProcessEnvironment.h"

extern char** environ;

namespace velmo::platform {

std::map<std::string, std::string> currentProcessEnvironment() {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        // Only the first equals sign splits: A=b=c gives A the value b=c. For a duplicate name the
        // first entry stays.
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

}  // namespace velmo::platform

#pragma once

#include <map>
#include <string>

namespace velmo::platform {

// This process's own environment, to hand on explicitly to a child that should see what the
// program sees (variables without "=" are left out).
std::map<std::string, std::string> currentProcessEnvironment();

}  // namespace velmo::platform

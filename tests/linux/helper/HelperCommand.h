#pragma once

// Commands of the test helper register themselves by name, each in its own file.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmo::testhelper {

using Command = std::function<int(const std::vector<std::string>& args)>;

std::map<std::string, Command>& commands();

struct Registration {
    Registration(const std::string& name, Command command) { commands()[name] = std::move(command); }
};

}  // namespace velmo::testhelper

#define VELMO_HELPER_COMMAND(name, function) \
    static ::velmo::testhelper::Registration registration_##function(name, function)

#pragma once

#include <optional>
#include <string>

namespace velmo::testkit {

// Sets or clears an environment variable for this process and its children, and puts it back at the
// end, also when an assertion ends the test early.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace velmo::testkit

/*
 * Changes one environment variable on construction and puts back its earlier value, or its
 * absence, on destruction.
 */
#include "testkit/ScopedEnvironment.h"

#include <cstdlib>

namespace velmo::testkit {

ScopedEnvironment::ScopedEnvironment(const char* name, const std::optional<std::string>& value)
    : name_(name) {
    // Copied before the change, which may invalidate getenv's pointer.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace velmo::testkit

#pragma once

#include <filesystem>

namespace velmo::testkit {

// The source tree's tests folder, where fixture scripts lie. Absolute: it does not depend on how
// the compiler was given the file names.
std::filesystem::path testsSourceDirectory();

}  // namespace velmo::testkit

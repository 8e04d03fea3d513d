/*
 * Returns the tests folder that the build passes in as a macro.
 */
#include "testkit/SourceTree.h"

namespace velmo::testkit {

std::filesystem::path testsSourceDirectory() { return VELMO_TESTS_SOURCE_DIR; }

}  // namespace velmo::testkit

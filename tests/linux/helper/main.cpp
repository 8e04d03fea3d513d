// A child program for the tests of the Linux facilities: it exercises one facility from a second
// process, as another instance of the program or the Finder extension would.
#include "HelperCommand.h"

#include <cstdio>

namespace velmo::testhelper {
std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}
}  // namespace velmo::testhelper

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmo_test_helper <command> ...\n");
        return 2;
    }
    auto& table = velmo::testhelper::commands();
    auto it = table.find(argv[1]);
    if (it == table.end()) {
        std::fprintf(stderr, "unknown command %s\n", argv[1]);
        return 2;
    }
    return it->second(std::vector<std::string>(argv + 2, argv + argc));
}

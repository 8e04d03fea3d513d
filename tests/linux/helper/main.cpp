// A child program for the tests of the Linux facilities: it exercises one facility from a second
// process, as another instance of the program or the Finder extension would.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velmo_test_helper <command> ...\n");
        return 2;
    }
    std::fprintf(stderr, "unknown command %s\n", argv[1]);
    return 2;
}

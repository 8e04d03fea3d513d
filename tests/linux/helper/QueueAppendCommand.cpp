#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "HelperCommand.h"
#include "platform/Locations.h"
#include "platform/linux/PlistFileDefaults.h"
#include "shared/FinderActionRequestQueue.h"

namespace {

using velmo::FinderActionRequest;
using velmo::FinderActionRequestQueue;
using velmo::platform::Locations;
using velmo::platform::linux_impl::PlistFileDefaultsStore;

// queue-append <identity prefix> <count>
// Appends <count> folder requests "<prefix><i>" to the request queue of the shared suite in the
// preferences folder that the environment names, one by one, as the file-manager extension does. It
// first waits for its standard input to close, so that the test can start reading at the same moment.
// Exits 0 when done, 1 when an append was not stored, 2 on bad arguments.
int appendRequests(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    char* end = nullptr;
    const long count = std::strtol(args[1].c_str(), &end, 10);
    if (*end != '\0' || count < 0) return 2;

    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    }

    PlistFileDefaultsStore store(Locations::fromProcess());
    auto suite = store.suite(velmo::platform::kAppGroupSuiteName);
    if (!suite) return 2;
    for (long i = 0; i < count; ++i)
        if (!FinderActionRequestQueue::enqueue(
                FinderActionRequest{args[0] + std::to_string(i), "openInTerminal", "/home/user", {}}, *suite))
            return 1;
    return 0;
}

}  // namespace

VELMO_HELPER_COMMAND("queue-append", appendRequests);

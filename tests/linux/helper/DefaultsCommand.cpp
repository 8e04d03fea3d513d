#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "HelperCommand.h"
#include "platform/Locations.h"
#include "platform/linux/PlistFileDefaults.h"

namespace {

using velmo::platform::Locations;
using velmo::platform::PropertyValue;
using velmo::platform::linux_impl::PlistFileDefaultsStore;

// defaults-write <domain> <key prefix> <count>
// Sets "<prefix><i>" = i for i in [0, count) in the domain of the preferences folder that the
// environment names (HOME, XDG_CONFIG_HOME), as another instance of the program would. It first waits
// for its standard input to close, so that a test can let several writers loose at the same moment.
// Exits 0 when every one of its keys is there afterwards, 1 when one is missing, 2 on bad arguments.
int writeDefaults(const std::vector<std::string>& args) {
    if (args.size() != 3) return 2;
    const std::string& domain = args[0];
    const std::string& prefix = args[1];
    char* end = nullptr;
    const long count = std::strtol(args[2].c_str(), &end, 10);
    if (*end != '\0' || count < 0) return 2;

    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    }

    PlistFileDefaultsStore store(Locations::fromProcess());
    auto defaults = store.suite(domain);
    if (!defaults) return 2;
    for (long i = 0; i < count; ++i)
        defaults->set(prefix + std::to_string(i), PropertyValue(std::int64_t{i}));

    if (!defaults->synchronize()) return 1;
    const auto stored = defaults->dictionaryRepresentation();
    for (long i = 0; i < count; ++i) {
        const auto it = stored.find(prefix + std::to_string(i));
        if (it == stored.end() || it->second != PropertyValue(std::int64_t{i})) {
            std::fprintf(stderr, "defaults-write: %s%ld missing\n", prefix.c_str(), i);
            return 1;
        }
    }
    return 0;
}

}  // namespace

VELMO_HELPER_COMMAND("defaults-write", writeDefaults);

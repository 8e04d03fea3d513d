/*
 * Appends one timestamped line per mark to a file chosen by the environment, which is read at the
 * first mark only.
 */
#include "support/StartupTrace.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velmo::support {

void startupMark(const char* step) {
    static const int fd = [] {
        const char* file = std::getenv("VELMO_STARTUP_TRACE");
        return file && *file ? ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    if (fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%lld %s\n",
                                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, step);
    // snprintf returns the length the whole line would need, so the write is capped at the 159
    // characters the buffer can hold.
    if (length > 0)
        (void)!::write(fd, line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
}

}  // namespace velmo::support

// Commands that show a test how the process launcher started the helper.
#include "HelperCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// write-bytes <count> [stdout|stderr]: writes count bytes 'x' to the stream.
int writeBytes(const std::vector<std::string>& args) {
    if (args.empty()) return 2;
    std::size_t left = std::strtoull(args[0].c_str(), nullptr, 10);
    const int fd = args.size() > 1 && args[1] == "stderr" ? STDERR_FILENO : STDOUT_FILENO;
    const std::string block(65536, 'x');
    while (left > 0) {
        const std::size_t n = left < block.size() ? left : block.size();
        if (!writeAll(fd, block.data(), n)) return 1;
        left -= n;
    }
    return 0;
}

// print-env: the whole environment, one entry per line.
int printEnvironment(const std::vector<std::string>&) {
    for (char** e = environ; *e; ++e) std::printf("%s\n", *e);
    return 0;
}

// describe-start: the working folder, the bytes on standard input and the open descriptors.
int describeStart(const std::vector<std::string>&) {
    char cwd[4096];
    std::printf("cwd=%s\n", ::getcwd(cwd, sizeof cwd) ? cwd : "?");
    std::size_t bytes = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) bytes += static_cast<std::size_t>(n);
    std::printf("stdin=%zu%s\n", bytes, n < 0 ? " error" : "");
    std::vector<int> open;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            open.push_back(std::atoi(entry->d_name));
        }
        ::closedir(dir);
    }
    std::sort(open.begin(), open.end());
    std::string fds;
    for (int fd : open) fds += (fds.empty() ? "" : ",") + std::to_string(fd);
    std::printf("fds=%s\n", fds.c_str());
    return 0;
}

}  // namespace

VELMO_HELPER_COMMAND("write-bytes", writeBytes);
VELMO_HELPER_COMMAND("print-env", printEnvironment);
VELMO_HELPER_COMMAND("describe-start", describeStart);

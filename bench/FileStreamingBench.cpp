// Times the streamed checksums and byte-wise comparison on large files beside the system's own tools
// on the same files in the same run: "sha256sum" (against the three digests of one pass) and "cmp"
// (against the comparison of two identical files, which reads both to the end).
//
// The files are written once and read once before timing, so the cache is warm for every run. Three
// rounds, the tool and the routine taking turns; the best time of each counts. The files lie in the
// system's temporary folder ($TMPDIR).
//
//   FileStreamingBench [MiB]    (default 1024)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "shared/FileStreamingPolicy.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/UtilityFileErrors.h"

extern char** environ;

using namespace velmo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void writeRandom(const fs::path& file, std::size_t bytes) {
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> chunk(FileStreamingPolicy::chunkSize / sizeof(std::uint64_t));
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::exit(1);
    for (std::size_t written = 0; written < bytes; written += FileStreamingPolicy::chunkSize) {
        for (auto& word : chunk) word = random();
        std::fwrite(chunk.data(), 1, std::min(FileStreamingPolicy::chunkSize, bytes - written), out);
    }
    std::fclose(out);
}

void readThrough(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(FileStreamingPolicy::chunkSize);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// Runs the tool with its output discarded and returns whether it exited with 0.
bool runTool(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, double toolSeconds, double ourSeconds, std::size_t bytes, const char* tool) {
    const double mib = double(bytes) / (1 << 20);
    const double ratio = toolSeconds / ourSeconds;
    std::printf("%-28s %8.1f MiB/s   %-10s %8.1f MiB/s   ratio %.2f %s\n", what, mib / ourSeconds, tool,
                mib / toolSeconds, ratio, ratio >= 0.9 ? "(ok, >= 0.9)" : "(below 0.9)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::size_t bytes = mib << 20;
    testkit::TempDir dir;
    const fs::path a = dir / "a.bin", b = dir / "b.bin";
    writeRandom(a, bytes);
    writeRandom(b, bytes);
    readThrough(a);
    readThrough(b);

    double sha = 1e9, checksums = 1e9, cmp = 1e9, identical = 1e9;
    bool agreed = true;
    for (int round = 0; round < 3; ++round) {
        sha = std::min(sha, secondsOf([&] { agreed &= runTool({"/usr/bin/sha256sum", a.string()}); }));
        checksums = std::min(
            checksums, secondsOf([&] { FileStreamingPolicy::checksums(a, UtilityFileErrors::shared()); }));
        cmp = std::min(cmp, secondsOf([&] { agreed &= runTool({"/usr/bin/cmp", a.string(), b.string()}); }));
        identical = std::min(identical, secondsOf([&] {
                                 agreed &=
                                     FileStreamingPolicy::areIdentical(a, b, UtilityFileErrors::shared());
                             }));
    }
    std::printf("%zu MiB, warm cache, best of 3\n", mib);
    report("checksums (3 digests)", sha, checksums, bytes, "sha256sum");
    report("areIdentical", cmp, identical, bytes, "cmp");
    if (!agreed) {
        std::printf("a tool or the comparison disagreed\n");
        return 1;
    }
    return 0;
}

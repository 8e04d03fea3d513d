// Times the streamed checksums and byte-wise comparison on large files beside the system's own tools
// on the same files in the same run: "sha256sum" (against the three digests of one pass) and "cmp"
// (against the comparison of two identical files, which reads both to the end).
//
// The files are written once and read once before timing, so the cache is warm for every run. Runs
// are taken in pairs, the order alternating from pair to pair (InterleavedRuns.h); each side is
// reported as min/median/max, and the goal is judged on the ratio of the medians: the routine at most
// 1.1 times the tool. The files lie in the system's temporary folder ($TMPDIR).
//
//   FileStreamingBench [MiB] [pairs]    (default 1024, 5)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "InterleavedRuns.h"
#include "shared/FileStreamingPolicy.h"
#include "testkit/TempDir.h"
#include "utilities/finder_actions/UtilityFileErrors.h"

using namespace velmo;
namespace fs = std::filesystem;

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

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    constexpr double kGoal = 1.1;
    const std::size_t bytes = mib << 20;
    testkit::TempDir dir;
    const fs::path a = dir / "a.bin", b = dir / "b.bin";
    writeRandom(a, bytes);
    writeRandom(b, bytes);
    readThrough(a);
    readThrough(b);

    bench::Pairs checksums, comparison;
    for (int i = 0; i < pairs; ++i) {
        checksums.run(
            i % 2 == 0,
            [&] {
                return bench::timeCall([&] {
                    return !FileStreamingPolicy::checksums(a, UtilityFileErrors::shared()).empty();
                });
            },
            [&] { return bench::timeProgram({"/usr/bin/sha256sum", a.string()}); });
        comparison.run(
            i % 2 == 0,
            [&] {
                return bench::timeCall(
                    [&] { return FileStreamingPolicy::areIdentical(a, b, UtilityFileErrors::shared()); });
            },
            [&] { return bench::timeProgram({"/usr/bin/cmp", a.string(), b.string()}); });
    }
    std::printf("%zu MiB, warm cache\n", mib);
    bench::printHeader();
    const bool checksumsMet = bench::printRow("checksums vs sha256sum", checksums, kGoal);
    const bool comparisonMet = bench::printRow("areIdentical vs cmp", comparison, kGoal);
    return checksumsMet && comparisonMet ? 0 : 2;
}

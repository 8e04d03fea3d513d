/*
 * Checks chunked checksums and comparisons on real files in a temporary directory, with sizes on
 * both sides of 1 MiB. Expected digests come from the system's own tools, run as child processes.
 * Time is simulated: a SteppingClock moves on with its readings, so its step decides when a
 * deadline passes and its reading count shows how far the work got. Refusals arrive as
 * RaisedFailure and are reduced to their FileFailure, while file system errors must come through
 * unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shared/FileStreamingPolicy.h"
#include "shared/TestFileErrors.h"
#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

namespace velmo {
namespace {

using testing::RaisedFailure;
using testing::SteppingClock;
using testing::TestFileErrors;
using testkit::TempDir;
using testkit::writeFile;

constexpr std::size_t MiB = 1'048'576;

// The i / 7 term stretches the repeat from 256 bytes to 896. That does not divide 1 MiB, so
// neighbouring chunks hold different bytes and a chunk repeated or taken out of order changes the
// digest.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// The digest that the system's own tool prints for the file.
std::string digestByTool(const std::string& tool, const std::filesystem::path& file, const TempDir& dir) {
    testkit::ChildProcess::Options options;
    options.arguments = {tool, file.string()};
    options.log = dir / (file.filename().string() + ".out");
    testkit::ChildProcess child(std::move(options));
    EXPECT_EQ(child.startProblem(), "");
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(30)), 0);
    // Read only after the exit, because the log may be incomplete while the tool still runs.
    const std::string output = child.logText();
    // The tool prints the digest, spaces and then the file name, so the text before the first
    // space is the digest.
    return output.substr(0, output.find(' '));
}

FileFailure failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const RaisedFailure& raised) {
        return raised.failure;
    }
    // Reached only when the action returns normally. ADD_FAILURE already fails the test, so the
    // value returned below cannot make it pass, even if it equals the expected one.
    ADD_FAILURE() << "no failure raised";
    return FileFailure::unreadableFolder;
}

TEST(FileStreamingPolicy, ChecksumsEqualTheSystemToolsAroundTheChunkSize) {
    TempDir dir;
    TestFileErrors errors;
    // Covers no data at all, a chunk one byte short, exactly one chunk, and a second chunk of a
    // single byte.
    for (std::size_t size : {std::size_t(0), MiB - 1, MiB, MiB + 1}) {
        const auto file = dir / ("data-" + std::to_string(size) + ".bin");
        writeFile(file, patterned(size));
        const std::string expected = file.filename().string() +
                                     "\nSHA-256: " + digestByTool("/usr/bin/sha256sum", file, dir) +
                                     "\nSHA-512: " + digestByTool("/usr/bin/sha512sum", file, dir) +
                                     "\nMD5: " + digestByTool("/usr/bin/md5sum", file, dir);
        EXPECT_EQ(FileStreamingPolicy::checksums(file, errors), expected) << size;
    }
}

TEST(FileStreamingPolicy, ChecksumsStopAtTheDeadlineTestedBeforeEachChunk) {
    TempDir dir;
    TestFileErrors errors;
    writeFile(dir / "empty", "");
    writeFile(dir / "one-chunk", patterned(MiB));
    // The deadline is 120 s after the first reading; each reading moves the clock by 60 s, so one
    // chunk can be read and the next check finds the time up.
    SteppingClock emptyClock(std::chrono::seconds(60));
    EXPECT_NO_THROW(FileStreamingPolicy::checksums(dir / "empty", errors, emptyClock.clock()));
    SteppingClock clock(std::chrono::seconds(60));
    EXPECT_EQ(failureOf([&] { FileStreamingPolicy::checksums(dir / "one-chunk", errors, clock.clock()); }),
              FileFailure::checksumTimedOut);
    // Counted from the first reading: 0 s sets the deadline at 120 s, 60 s lets the chunk be read,
    // and 120 s stops the next step. Reaching the deadline exactly therefore counts as time up.
    EXPECT_EQ(clock.readings(), 3);
}

TEST(FileStreamingPolicy, ComparesByteForByteInChunks) {
    TempDir dir;
    TestFileErrors errors;
    const std::string contents = patterned(3 * MiB + 10);
    std::string changed = contents;
    changed[3 * MiB + 5] ^= 0x01;  // in the last chunk
    writeFile(dir / "a", contents);
    writeFile(dir / "same", contents);
    writeFile(dir / "changed", changed);
    writeFile(dir / "shorter", contents.substr(1));
    writeFile(dir / "empty1", "");
    writeFile(dir / "empty2", "");

    // With a step of zero no deadline can pass, so the clock only counts readings.
    SteppingClock clock(std::chrono::seconds(0));
    EXPECT_TRUE(FileStreamingPolicy::areIdentical(dir / "a", dir / "same", errors, clock.clock()));
    EXPECT_TRUE(FileStreamingPolicy::areIdentical(dir / "empty1", dir / "empty2", errors, clock.clock()));

    // The difference is found only after every earlier chunk was compared: the deadline is set, then
    // checked before each of the four chunks.
    SteppingClock changedClock(std::chrono::seconds(0));
    EXPECT_FALSE(FileStreamingPolicy::areIdentical(dir / "a", dir / "changed", errors, changedClock.clock()));
    EXPECT_EQ(changedClock.readings(), 5);

    // Different sizes decide before anything is opened or timed.
    SteppingClock sizeClock(std::chrono::seconds(0));
    EXPECT_FALSE(FileStreamingPolicy::areIdentical(dir / "a", dir / "shorter", errors, sizeClock.clock()));
    EXPECT_EQ(sizeClock.readings(), 0);
}

TEST(FileStreamingPolicy, ComparisonStopsAtTheDeadline) {
    TempDir dir;
    TestFileErrors errors;
    writeFile(dir / "a", patterned(2 * MiB));
    writeFile(dir / "b", patterned(2 * MiB));
    // The files are equal, so neither their sizes nor a difference can end the comparison before
    // the clock does.
    SteppingClock clock(std::chrono::seconds(60));
    EXPECT_EQ(
        failureOf([&] { FileStreamingPolicy::areIdentical(dir / "a", dir / "b", errors, clock.clock()); }),
        FileFailure::comparisonTimedOut);
}

TEST(FileStreamingPolicy, RefusesWhatIsNotARegularFileAndPassesFileErrorsOn) {
    TempDir dir;
    TestFileErrors errors;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    writeFile(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder");
    // A FIFO would block the reading forever; it is refused at once.
    EXPECT_EQ(failureOf([&] { FileStreamingPolicy::checksums(dir / "pipe", errors); }),
              FileFailure::notRegularFile);
    EXPECT_EQ(failureOf([&] { FileStreamingPolicy::areIdentical(dir / "pipe", dir / "file", errors); }),
              FileFailure::notRegularFile);
    EXPECT_EQ(failureOf([&] { FileStreamingPolicy::checksums(dir / "folder", errors); }),
              FileFailure::notRegularFile);
    // A missing file is not turned into a FileFailure; the standard exception reaches the caller.
    EXPECT_THROW(FileStreamingPolicy::checksums(dir / "missing", errors), std::filesystem::filesystem_error);
    EXPECT_THROW(FileStreamingPolicy::areIdentical(dir / "file", dir / "missing", errors),
                 std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace velmo

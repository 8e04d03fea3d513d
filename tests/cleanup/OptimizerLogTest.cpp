/*
 * Checks a log that appends JSON objects, one to a line, to optimizer.log in the state folder
 * below a home folder. The tests that write point a log at a fresh temporary home, write inside an
 * inner block and read the file back once the block has ended. By then the log's destructor has
 * run, so no check relies on a record being on disk when write() returns. Between them they cover
 * modes, appending, the log's own keys, records that are dropped, two writers at once and the
 * timestamp format.
 */
#include "cleanup/OptimizerLog.h"
#include "support/SafeFile.h"

#include "testkit/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <sys/stat.h>

using namespace velmo::cleanup;
using velmo::platform::Locations;
using velmo::testkit::modeOf;
using velmo::testkit::TempDir;
using json = nlohmann::json;

namespace {

// 2025-03-01T08:15:30.900Z
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::milliseconds(1740816930900));

// HOME is the sole entry, so the log has to land in .local/state below the temporary folder,
// whatever the tester's own environment says.
Locations homeAt(const TempDir& dir) { return Locations::fromMap({{"HOME", dir.path().string()}}); }

// With a fixed instant whole timestamps can be compared. Its 900 ms also show the rounding: the
// expected second is 30, not 31.
OptimizerLog::Clock fixedClock() {
    return [] { return kWhen; };
}

// A missing file and an empty one both give no lines, so callers check the size before they index.
// getline() drops the newline and would also accept a last line without one.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::vector<std::string> out;
    const auto text = velmo::support::readFile(file);
    if (!text) return out;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(OptimizerLog, FirstRecordCreatesAnOwnerOnlyFolderAndFileHoldingOneLine) {
    TempDir dir;
    {
        OptimizerLog log(homeAt(dir), fixedClock());
        EXPECT_FALSE(std::filesystem::exists(dir / ".local"));  // nothing touched before a record
        // Five billion does not fit in 32 bits, so a byte count narrowed on the way would come
        // back different.
        log.write("scan", {{"files", 3},
                           {"bytes", std::int64_t{5'000'000'000}},
                           {"skipped", 1},
                           {"skipReasons", {{"unreadable", 1}}}});
    }
    const auto folder = dir / ".local/state/Velmo";
    // The parents made on the way must be owner-only too; left to a common umask they would be
    // open to others.
    EXPECT_EQ(modeOf(dir / ".local"), 0700u);
    EXPECT_EQ(modeOf(dir / ".local/state"), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "optimizer.log"), 0600u);

    const auto text = velmo::support::readFile(folder / "optimizer.log");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->back(), '\n');
    EXPECT_EQ(text->find('\n'), text->size() - 1);  // one compact line
    // Comparing parsed objects ignores key order but still fails on a missing or additional key.
    EXPECT_EQ(json::parse(*text), json::parse(R"({"files":3,"bytes":5000000000,"skipped":1,
        "skipReasons":{"unreadable":1},"event":"scan","timestamp":"2025-03-01T08:15:30Z"})"));
}

TEST(OptimizerLog, LaterRecordsAppendAndLeaveExistingModesAlone) {
    TempDir dir;
    const auto folder = dir / ".local/state/Velmo";
    // The folder is there before the log, with a mode the log would not choose, and the file is
    // loosened after its first record. Resetting either mode on a later open would fail the last
    // two checks.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0750);
    {
        OptimizerLog log(homeAt(dir), fixedClock());
        log.write("scan", {{"files", 1}});
    }
    const auto file = folder / "optimizer.log";
    ::chmod(file.c_str(), 0640);
    const auto first = lines(file);
    {
        OptimizerLog log(homeAt(dir), fixedClock());
        log.write("cleanup", {{"files", 2}, {"categories", {"browserCaches", "trash"}}});
    }
    const auto both = lines(file);
    ASSERT_EQ(both.size(), 2u);
    // The old line must come back character for character, which shows that the second instance
    // neither truncated nor rewrote the file.
    EXPECT_EQ(both[0], first.at(0));
    EXPECT_EQ(json::parse(both[1])["categories"], json({"browserCaches", "trash"}));
    EXPECT_EQ(modeOf(folder), 0750u);
    EXPECT_EQ(modeOf(file), 0640u);
}

TEST(OptimizerLog, TheLogsOwnEventAndTimestampReplaceCallerKeys) {
    TempDir dir;
    {
        OptimizerLog log(homeAt(dir), fixedClock());
        log.write("optimize", {{"event", "forged"}, {"timestamp", 0}, {"completed", 16}});
        // A record without fields is still written, holding just the two keys the log adds.
        log.write("scan", {});
    }
    const auto written = lines(dir / ".local/state/Velmo/optimizer.log");
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(json::parse(written[0]),
              json({{"event", "optimize"}, {"timestamp", "2025-03-01T08:15:30Z"}, {"completed", 16}}));
    EXPECT_EQ(json::parse(written[1]), json({{"event", "scan"}, {"timestamp", "2025-03-01T08:15:30Z"}}));
}

TEST(OptimizerLog, DropsARecordJsonCannotHoldAndWritesTheNextOne) {
    TempDir dir;
    {
        OptimizerLog log(homeAt(dir), fixedClock());
        // The JSON library would print NaN as null, so without a check the record would be written
        // with its number lost.
        log.write("scan", {{"bytes", std::nan("")}});
        // The infinity sits in an object inside an array, so looking at the top-level values is
        // not enough.
        log.write("scan", {{"nested", {1, {{"x", std::numeric_limits<double>::infinity()}}}}});
        log.write("scan", {{"label", "caf\xc3"}});  // not UTF-8
        log.write("scan", {{"bad\xff key", 1}});
        log.write("scan", {{"raw", json::binary({1, 2})}});
        log.write("scan", {{"files", 7}});
    }
    const auto written = lines(dir / ".local/state/Velmo/optimizer.log");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(json::parse(written[0])["files"], 7);
}

TEST(OptimizerLog, DropsEveryRecordWhenTheFolderIsAPlainFile) {
    TempDir dir;
    // A file stands where the folder belongs, so the log can never be opened. write() must neither
    // throw nor touch that file.
    velmo::testkit::writeFile(dir / ".local/state/Velmo", "not a folder");
    {
        OptimizerLog log(homeAt(dir), fixedClock());
        log.write("scan", {{"files", 1}});
        log.write("cleanup", {{"files", 2}});
    }
    EXPECT_EQ(velmo::support::readFile(dir / ".local/state/Velmo"), "not a folder");
}

TEST(OptimizerLog, TwoInstancesWritingAtOnceLoseNoLineAndKeepEachInOrder) {
    TempDir dir;
    constexpr int kRecords = 300;
    // Some records are far larger than a pipe or page so that a torn write would show.
    const std::string bulk(200 * 1024, 'b');
    {
        // Two instances share no object, so whatever keeps their lines apart has to work through
        // the file itself.
        OptimizerLog first(homeAt(dir));
        OptimizerLog second(homeAt(dir));
        std::thread a([&] {
            // The bulk goes into records 0, 50, 100 and so on up to 250: six large lines per
            // instance among small ones.
            for (int i = 0; i < kRecords; ++i)
                first.write("scan", {{"instance", 1}, {"seq", i}, {"pad", i % 50 == 0 ? bulk : ""}});
        });
        std::thread b([&] {
            for (int i = 0; i < kRecords; ++i)
                second.write("optimize", {{"instance", 2}, {"seq", i}, {"pad", i % 50 == 0 ? bulk : ""}});
        });
        a.join();
        b.join();
    }
    const auto written = lines(dir / ".local/state/Velmo/optimizer.log");
    ASSERT_EQ(written.size(), 2u * kRecords);
    // Holds the sequence number due next from each instance. The two may interleave freely, but a
    // lost, doubled or swapped line breaks the count of its own instance.
    std::map<int, int> next{{1, 0}, {2, 0}};
    for (const auto& line : written) {
        const auto record = json::parse(line);  // throws on a torn or mixed line
        const int instance = record["instance"];
        EXPECT_EQ(record["seq"], next[instance]++);
        EXPECT_EQ(record["event"], instance == 1 ? "scan" : "optimize");
    }
    EXPECT_EQ(next[1], kRecords);
    EXPECT_EQ(next[2], kRecords);
    EXPECT_EQ(modeOf(dir / ".local/state/Velmo/optimizer.log"), 0600u);
}

TEST(OptimizerLog, TimestampsAreUtcWholeSecondsWithZ) {
    using std::chrono::system_clock;
    EXPECT_EQ(OptimizerLog::timestamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    EXPECT_EQ(OptimizerLog::timestamp(kWhen), "2025-03-01T08:15:30Z");
    // One millisecond before the epoch belongs to the second before it. Cutting toward zero would
    // give 1970-01-01T00:00:00Z instead.
    EXPECT_EQ(OptimizerLog::timestamp(system_clock::time_point(std::chrono::milliseconds(-1))),
              "1969-12-31T23:59:59Z");
}

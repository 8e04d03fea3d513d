// The request queue in the real suite file: read and written by Python's plistlib, appended to by
// another process while this one serves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/linux/PlistFileDefaults.h"
#include "shared/FinderActionRequestQueue.h"
#include "testkit/ChildProcess.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"

using velmo::FinderActionRequest;
using velmo::FinderActionRequestQueue;
using velmo::platform::kAppGroupSuiteName;
using velmo::platform::Locations;
using velmo::platform::linux_impl::PlistFileDefaultsStore;
using velmo::testkit::ChildProcess;
using velmo::testkit::runProgram;
using velmo::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs the request queue against a real property list file in a temporary home, shared with Python
// and with helper processes. One environment map gives this process its locations and the helpers
// their variables, so all of them resolve the same suite file. The tests check the format in both
// directions, that a repeated mark writes nothing, and that appends from other processes survive.
// Where helpers take part, a pipe holds them back until the test closes its write end.
class FinderActionRequestQueueFile : public ::testing::Test {
protected:
    std::map<std::string, std::string> environment() const {
        return {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", configHome.string()}};
    }
    Locations locations() const { return Locations::fromMap(environment()); }
    // Spelled out here and not asked of the store, because Python and stat open the file directly.
    // It has to match the place where the store puts the suite.
    fs::path suiteFile() const { return configHome / "velmo" / (std::string(kAppGroupSuiteName) + ".plist"); }

    // Declared before configHome, whose initializer reads it; members are initialized in
    // declaration order.
    TempDir home;
    fs::path configHome = home / ".config";
};

// Prints the records of the queue value in the suite file as JSON, and whether the value is a binary
// property list.
constexpr const char* kReadQueue = R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    suite = plistlib.load(f)
value = suite['finder.actionRequest.queue']
print(json.dumps({'binary': value.startswith(b'bplist00'), 'records': plistlib.loads(value)}))
)";

// Writes the suite file as the other deliverable's platform would: an XML property list holding the
// queue as a binary property list, plus the application's processed list.
constexpr const char* kWriteQueue = R"(
import plistlib, sys
records = [
    {'id': '0F8FAD5B-D9CB-469F-A165-70867728950E', 'action': 'finderContextPaste', 'folderPath': '/home/user/Tujuan', 'paths': []},
    {'id': '7C9E6679-7425-40DE-944B-E07FC1F90AE7', 'action': 'copyContents', 'paths': ['/home/user/catatan ü.txt', '/home/user/b.md']},
    {'id': 'DONE', 'action': 'openInTerminal', 'folderPath': '/home/user', 'paths': []},
]
suite = {
    'finder.actionRequest.queue': plistlib.dumps(records, fmt=plistlib.FMT_BINARY),
    'finder.actionRequest.processedIDs': ['DONE'],
}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(suite, f)
)";

TEST_F(FinderActionRequestQueueFile, PythonPlistlibReadsOurQueueAndWeReadOneItWrote) {
    {
        // This store is gone before Python opens the file, so Python sees only what reached the
        // disk.
        PlistFileDefaultsStore store(locations());
        auto suite = store.suite(kAppGroupSuiteName);
        FinderActionRequestQueue::enqueue({"A", "finderContextPaste", "/home/user/Tujuan", {}}, *suite);
        FinderActionRequestQueue::enqueue(
            {"B", "copyContents", std::nullopt, {"/home/user/catatan \xC3\xBC.txt", "/home/user/b.md"}},
            *suite);
    }
    // The -I switch isolates Python from PYTHON variables and the user's site packages. With -c,
    // the suite file's path arrives as sys.argv[1].
    const auto read = runProgram({"/usr/bin/python3", "-I", "-c", kReadQueue, suiteFile().string()});
    ASSERT_EQ(read.status, 0) << read.output;
    const auto json = nlohmann::json::parse(read.output);
    EXPECT_EQ(json["binary"], true);
    EXPECT_EQ(json["records"], nlohmann::json::parse(R"([
        {"id": "A", "action": "finderContextPaste", "folderPath": "/home/user/Tujuan", "paths": []},
        {"id": "B", "action": "copyContents", "paths": ["/home/user/catatan \u00fc.txt", "/home/user/b.md"]}
    ])"));

    // The script opens the file for writing from scratch, so A and B are gone and only Python's
    // records remain.
    const auto write = runProgram({"/usr/bin/python3", "-I", "-c", kWriteQueue, suiteFile().string()});
    ASSERT_EQ(write.status, 0) << write.output;
    PlistFileDefaultsStore store(locations());
    auto suite = store.suite(kAppGroupSuiteName);
    // Python wrote three records, but DONE is also in the processed list, so pending leaves it out
    // and returns the other two in file order.
    EXPECT_EQ(FinderActionRequestQueue::pending(*suite),
              (std::vector<FinderActionRequest>{
                  {"0F8FAD5B-D9CB-469F-A165-70867728950E", "finderContextPaste", "/home/user/Tujuan", {}},
                  {"7C9E6679-7425-40DE-944B-E07FC1F90AE7",
                   "copyContents",
                   std::nullopt,
                   {"/home/user/catatan \xC3\xBC.txt", "/home/user/b.md"}}}));
}

TEST_F(FinderActionRequestQueueFile, ASecondMarkLeavesTheFileUntouched) {
    PlistFileDefaultsStore store(locations());
    auto suite = store.suite(kAppGroupSuiteName);
    FinderActionRequestQueue::enqueue({"A", "openInTerminal", "/home/user", {}}, *suite);
    // A failure comes before the first mark, so that the mark meets a request that already has a
    // failure count.
    FinderActionRequestQueue::recordFailure("A", *suite);
    FinderActionRequestQueue::markProcessed("A", *suite);
    struct stat before {};
    // Taken after the first mark, which does write; only the second one must leave no trace.
    ASSERT_EQ(::stat(suiteFile().c_str(), &before), 0);

    FinderActionRequestQueue::markProcessed("A", *suite);
    struct stat after {};
    ASSERT_EQ(::stat(suiteFile().c_str(), &after), 0);
    // A file replaced by renaming a new one over it would show another inode, and one rewritten in
    // place would show a new modification time.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // A rewrite within the same second would show only in the nanoseconds.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(suite->array(FinderActionRequestQueue::processedIDsKey), velmo::platform::PropertyArray{"A"});
}

TEST_F(FinderActionRequestQueueFile, WritersInSeveralProcessesAtOnceLoseNoRequest) {
    // As several extension hosts started by clicks in a row; fewer records than the queue keeps.
    constexpr int kWriters = 4;
    // Four writers with 15 requests each make 60 records.
    constexpr int kRequestsEach = 15;
    int go[2];
    // Close-on-exec keeps the writers from inheriting the write end. A copy left open in one of
    // them would hold back the end of file they all wait for.
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        ChildProcess::Options options;
        options.arguments = {VELMO_TEST_HELPER, "queue-append", "W" + std::to_string(writer) + "-",
                             std::to_string(kRequestsEach)};
        options.environment = environment();
        // Every writer has the same read end as its input. No byte is ever sent: closing the last
        // write end gives all of them end of file together, so that their appends overlap.
        options.input = go[0];
        options.log = home / ("writer-" + std::to_string(writer) + ".log");
        writers.push_back(std::make_unique<ChildProcess>(std::move(options)));
        ASSERT_EQ(writers.back()->startProblem(), "");
    }
    ::close(go[0]);
    ::close(go[1]);  // all start appending now
    // The queue is read only after every writer has exited with 0, so a missing record is a lost
    // one and not a late one.
    for (auto& writer : writers)
        EXPECT_EQ(writer->waitForExit(std::chrono::seconds(120)), 0) << writer->logText();

    PlistFileDefaultsStore store(locations());
    auto suite = store.suite(kAppGroupSuiteName);
    // A set, because the order in which the writers' records interleave is not fixed.
    std::set<std::string> queued;
    for (const auto& request : FinderActionRequestQueue::loadRequests(*suite)) queued.insert(request.id);
    std::set<std::string> expected;
    // The ids run from W0-0 to W3-14.
    for (int writer = 0; writer < kWriters; ++writer)
        for (int i = 0; i < kRequestsEach; ++i)
            expected.insert("W" + std::to_string(writer) + "-" + std::to_string(i));
    EXPECT_EQ(queued, expected);
}

TEST_F(FinderActionRequestQueueFile, AnotherProcessAppendsWhileThisOneServesNothingIsLost) {
    // Fewer than the queue keeps, so that every request is still queued at the end.
    constexpr int kRequests = 60;
    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ChildProcess::Options options;
    options.arguments = {VELMO_TEST_HELPER, "queue-append", "REQ-", std::to_string(kRequests)};
    options.environment = environment();
    options.input = go[0];
    options.log = home / "helper.log";
    ChildProcess helper(std::move(options));
    ASSERT_EQ(helper.startProblem(), "");
    ::close(go[0]);

    // Holds -2 until the waiter stores the result. It is atomic because the waiter thread writes
    // it while the loop below reads it.
    std::atomic<int> helperStatus{-2};
    // Waiting blocks, so it has its own thread and this one can serve the queue meanwhile.
    std::thread waiter([&] { helperStatus = helper.waitForExit(std::chrono::seconds(120)); });
    ::close(go[1]);  // the helper starts appending now

    PlistFileDefaultsStore store(locations());
    auto suite = store.suite(kAppGroupSuiteName);
    std::map<std::string, int> handled;
    std::map<std::string, int> failed;
    // Serve as the application does: every fifth request fails once before it succeeds, so that both
    // of the application's keys are written while the queue grows.
    for (bool helperDone = false;;) {
        helperDone = helperStatus != -2;  // read before the queue, so that a last append is seen
        suite->synchronize();
        const auto pending = FinderActionRequestQueue::pending(*suite);
        // Both conditions are needed: an empty queue may only mean that the helper has not
        // appended yet, and a finished helper may have left requests to serve.
        if (helperDone && pending.empty()) break;
        for (const auto& request : pending) {
            // Skips the four characters of "REQ-", so "REQ-35" gives 35.
            const int index = std::stoi(request.id.substr(4));
            // Indexes 0, 5, up to 55 fail once, 12 of the 60. A failed request stays pending, and
            // as its count is then 1, a later round takes the other branch and marks it processed.
            if (index % 5 == 0 && failed[request.id] == 0) {
                ++failed[request.id];
                FinderActionRequestQueue::recordFailure(request.id, *suite);
            } else {
                ++handled[request.id];
                FinderActionRequestQueue::markProcessed(request.id, *suite);
            }
        }
    }
    // Joined before any assertion can return from the test, since destroying a joinable thread
    // ends the process.
    waiter.join();
    ASSERT_EQ(helperStatus, 0) << helper.logText();

    // Marked requests stay in the queue and are only filtered out by pending, so all 60 are still
    // there. One process appended them, so their order is checked too.
    std::vector<std::string> expected;
    for (int i = 0; i < kRequests; ++i) expected.push_back("REQ-" + std::to_string(i));
    std::vector<std::string> queued;
    for (const auto& request : FinderActionRequestQueue::loadRequests(*suite)) queued.push_back(request.id);
    EXPECT_EQ(queued, expected);
    EXPECT_EQ(handled.size(), static_cast<std::size_t>(kRequests));
    // A mark overwritten by the helper's append would make the request pending again and raise its
    // count to 2.
    for (const auto& [id, times] : handled) EXPECT_EQ(times, 1) << id;
    EXPECT_EQ(suite->array(FinderActionRequestQueue::processedIDsKey)->size(),
              static_cast<std::size_t>(kRequests));
    // Marking a request also drops its failure count, so nothing is left of the 12 recorded
    // failures.
    EXPECT_EQ(suite->dictionary(FinderActionRequestQueue::failureCountsKey),
              velmo::platform::PropertyDictionary{});
}

}  // namespace

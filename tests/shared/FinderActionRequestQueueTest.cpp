/*
 * Checks a request queue that lives in a defaults suite under three keys: the encoded requests,
 * the identities already processed, and the failure counts. Tests fill it through enqueue,
 * markProcessed and recordFailure, or store raw values to imitate damaged data. They then compare
 * loadRequests, which gives the queued requests, with pending, which also leaves out those
 * processed or failed three times. Damaged values must count as empty rather than raise errors,
 * and the lists must stay within 64 requests and 128 identities.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimLog.h"
#include "shared/FinderActionRequestQueue.h"
#include "support/PropertyList.h"
#include "support/Uuid.h"

namespace velmo {
namespace {

using platform::Data;
using platform::PropertyArray;
using platform::PropertyDictionary;
using platform::PropertyValue;
using Queue = FinderActionRequestQueue;

// Builds a request with a folder and no paths. All but the id and action is fixed, so a test can
// build an equal request again and compare whole values.
FinderActionRequest folderRequest(std::string id, std::string action = "openInTerminal") {
    return {std::move(id), std::move(action), "/home/user/Projects", {}};
}

std::vector<std::string> idsOf(const std::vector<FinderActionRequest>& requests) {
    std::vector<std::string> ids;
    for (const auto& request : requests) ids.push_back(request.id);
    return ids;
}

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

// The queue value of the records as property-list values, in the given format.
Data queueValue(const PropertyArray& records,
                support::PropertyListFormat format = support::PropertyListFormat::binary) {
    const auto encoded = support::encodePropertyList(records, format);
    // A failed encoding marks the test as failed but does not stop it; the empty text below only
    // lets the function return.
    EXPECT_TRUE(encoded);
    return bytesOf(encoded.value_or(""));
}

// Holds just the keys a record must have; folderPath is optional and left out. The damaged cases
// each start from this record, or from a list of such records, and change one thing.
PropertyDictionary goodRecord(const std::string& id) {
    return {{"id", id}, {"action", "copyContents"}, {"paths", PropertyArray{"/home/user/a.txt"}}};
}

// Works on its own copy, so the caller's base record stays intact for the next case. A nullopt
// value removes the key instead of setting it.
PropertyDictionary with(PropertyDictionary record, const std::string& key,
                        std::optional<PropertyValue> value) {
    if (value)
        record[key] = *value;
    else
        record.erase(key);
    return record;
}

class FinderActionRequestQueueTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so nothing stored in one test's suite is seen
    // by another.
    std::shared_ptr<platform::sim::SimDefaults> suite = std::make_shared<platform::sim::SimDefaults>("suite");
};

TEST(FinderActionRequest, IdentityIsAnUpperCaseVersionFourUuid) {
    const std::string a = FinderActionRequest::newIdentity();
    const std::string b = FinderActionRequest::newIdentity();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    // In the 8-4-4-4-12 form, index 14 is the first digit of the third group (8 + 1 + 4 + 1),
    // which holds the UUID version.
    EXPECT_EQ(a[14], '4');
    EXPECT_TRUE(support::Uuid::parse(a));
    EXPECT_EQ(a.find_first_of("abcdef"), std::string::npos);
    // Parsing and printing must give the same text, so an identity can be compared as a plain
    // string.
    EXPECT_EQ(support::Uuid::parse(a)->text(), a);
}

TEST(FinderActionRequest, CodingLeavesOutAnAbsentFolderAndKeepsOrder) {
    // The paths are deliberately out of alphabetical order, so any sorting on the way would show.
    const FinderActionRequest copy{"A", "copyContents", std::nullopt, {"/b.txt", "/a.txt"}};
    // The absent folder leaves no key behind, rather than an empty text that would decode as a
    // folder.
    EXPECT_EQ(copy.encoded(),
              PropertyValue(PropertyDictionary{
                  {"id", "A"}, {"action", "copyContents"}, {"paths", PropertyArray{"/b.txt", "/a.txt"}}}));
    EXPECT_EQ(FinderActionRequest::decode(copy.encoded()), copy);

    const auto paste = FinderActionRequest{"B", "finderContextPaste", "/home/user", {}};
    EXPECT_EQ(FinderActionRequest::decode(paste.encoded()), paste);
    EXPECT_EQ(Queue::decode(*Queue::encode({copy, paste})), (std::vector<FinderActionRequest>{copy, paste}));
}

TEST_F(FinderActionRequestQueueTest, BadQueueValuesEmptyTheWholeQueue) {
    const auto good = goodRecord("GOOD");
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += "<array>";
    for (int i = 0; i < 600; ++i) deep += "</array>";
    const std::string xmlHead =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";
    // Two good records, used below only after being cut to half their bytes.
    const Data whole = queueValue({good, goodRecord("SECOND")});
    // The single path is already as long as the whole permitted value, so the encoding around it
    // pushes the total over the limit. The record is otherwise well formed, which leaves size as
    // the only reason to refuse it.
    Data oversized =
        queueValue({with(good, "paths", PropertyArray{std::string(Queue::maximumQueueBytes, 'x')})});

    // The rows that pair a good record with a bad one show that the queue is taken whole or not at
    // all: the good record is lost too.
    const std::vector<std::pair<const char*, PropertyValue>> cases = {
        {"a record without paths, as an older version wrote",
         queueValue({good, with(good, "paths", std::nullopt)})},
        {"no id", queueValue({with(good, "id", std::nullopt)})},
        {"an id that is a number", queueValue({with(good, "id", 7)})},
        {"no action", queueValue({with(good, "action", std::nullopt)})},
        {"paths that are text", queueValue({with(good, "paths", "/home/user/a.txt")})},
        {"a path that is data", queueValue({with(good, "paths", PropertyArray{Data{0x2F}})})},
        {"a folder that is an array", queueValue({with(good, "folderPath", PropertyArray{"/home"})})},
        {"a record that is text", queueValue({good, "GOOD"})},
        {"a dictionary in place of the array",
         bytesOf(*support::encodePropertyList(good, support::PropertyListFormat::binary))},
        {"a truncated list",
         Data(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
        {"no bytes", Data{}},
        {"bytes that are no property list", bytesOf("not a property list at all")},
        {"nesting beyond any record", bytesOf(xmlHead + deep + "</plist>")},
        {"nested arrays in place of records", queueValue({PropertyArray{PropertyArray{PropertyArray{}}}})},
        {"text that is not UTF-8",
         bytesOf(
             xmlHead +
             "<array><dict><key>id</key><string>\xff\xfe</string><key>action</key><string>copyPath</string>"
             "<key>paths</key><array/></dict></array></plist>")},
        {"a value over 4 MiB", oversized},
        {"a queue value that is not data", PropertyValue("GOOD")},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        suite->set(Queue::queueKey, value);
        // The reader reports damage as an empty list, so callers need no separate error path for
        // it.
        EXPECT_TRUE(Queue::loadRequests(*suite).empty());
        EXPECT_TRUE(Queue::pending(*suite).empty());
    }

    // The next append starts afresh with only the new request.
    suite->set(Queue::queueKey, queueValue({good, with(good, "paths", std::nullopt)}));
    // GOOD is intact in the stored bytes, but its neighbour has no paths, so the append starts
    // from an empty queue and overwrites both.
    Queue::enqueue(folderRequest("NEW"), *suite);
    EXPECT_EQ(Queue::loadRequests(*suite), (std::vector<FinderActionRequest>{folderRequest("NEW")}));
}

TEST_F(FinderActionRequestQueueTest, AcceptedShapes) {
    const auto good = goodRecord("GOOD");
    const FinderActionRequest decodedGood{"GOOD", "copyContents", std::nullopt, {"/home/user/a.txt"}};
    struct Case {
        const char* name;
        Data value;
        std::vector<FinderActionRequest> expected;
    };
    // Unknown keys are skipped and the action text is not checked against a list of known ones.
    // Only a missing required key or a wrong type for a known key, as in the test above, spoils
    // the value.
    const std::vector<Case> cases = {
        {"other keys are ignored", queueValue({with(good, "priority", 3)}), {decodedGood}},
        {"a folder with empty paths",
         queueValue({with(with(good, "folderPath", "/home/user"), "paths", PropertyArray{})}),
         {{"GOOD", "copyContents", "/home/user", {}}}},
        {"any action text is kept",
         queueValue({with(good, "action", "noSuchAction")}),
         {{"GOOD", "noSuchAction", std::nullopt, {"/home/user/a.txt"}}}},
        {"an empty queue", queueValue({}), {}},
        {"the XML form", queueValue({good}, support::PropertyListFormat::xml), {decodedGood}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        suite->set(Queue::queueKey, c.value);
        EXPECT_EQ(Queue::loadRequests(*suite), c.expected);
    }
}

TEST_F(FinderActionRequestQueueTest, AReaderTakesOnlyTheNewest64Records) {
    PropertyArray records;
    // Made in place: moving a finished value in makes GCC 12 see an uninitialised variant.
    for (int i = 0; i < 70; ++i) records.emplace_back(goodRecord("R" + std::to_string(i)));
    // Stored directly because enqueue would trim the list itself; this shows that the reader
    // applies the limit too. Of R0 to R69 the first 70 - 64 = 6 are dropped, so R6 leads.
    suite->set(Queue::queueKey, queueValue(records));
    const auto loaded = Queue::loadRequests(*suite);
    ASSERT_EQ(loaded.size(), 64u);
    EXPECT_EQ(loaded.front().id, "R6");
    EXPECT_EQ(loaded.back().id, "R69");
    EXPECT_EQ(Queue::pending(*suite).size(), 64u);
}

TEST_F(FinderActionRequestQueueTest, The65thAppendDropsTheOldest) {
    std::vector<std::string> written;
    for (int i = 0; i < 65; ++i) {
        written.push_back(FinderActionRequest::newIdentity());
        Queue::enqueue(folderRequest(written.back()), *suite);
    }
    const auto ids = idsOf(Queue::loadRequests(*suite));
    // Comparing the whole ordered list shows that only the first request went and that new ones
    // are added at the end.
    EXPECT_EQ(ids, std::vector<std::string>(written.begin() + 1, written.end()));
    // The stored value itself holds 64 records.
    EXPECT_EQ(Queue::decode(*suite->data(Queue::queueKey))->size(), 64u);
}

TEST_F(FinderActionRequestQueueTest, AnUnencodableRequestStoresNothingAndSaysSo) {
    EXPECT_TRUE(Queue::enqueue(folderRequest("KEPT"), *suite));
    const auto before = suite->data(Queue::queueKey);
    // The byte 0xFF never occurs in valid UTF-8, so the path cannot be written as property-list
    // text.
    EXPECT_FALSE(Queue::enqueue({"BAD", "copyContents", std::nullopt, {"/home/user/\xff.txt"}}, *suite));
    // Equal bytes mean that the refused request neither joined the queue nor cost the one already
    // in it.
    EXPECT_EQ(suite->data(Queue::queueKey), before);
}

TEST_F(FinderActionRequestQueueTest, The129thProcessedIdentityDropsTheOldest) {
    // None of these identities was ever queued: marking needs no matching request. P0 to P128
    // makes 129, one over the limit, so P0 goes.
    for (int i = 0; i < 129; ++i) Queue::markProcessed("P" + std::to_string(i), *suite);
    const auto processed = *suite->array(Queue::processedIDsKey);
    ASSERT_EQ(processed.size(), 128u);
    EXPECT_EQ(processed.front(), PropertyValue("P1"));
    EXPECT_EQ(processed.back(), PropertyValue("P128"));
}

TEST_F(FinderActionRequestQueueTest, ProcessedRequestsAreNoLongerPendingAndASecondMarkWritesNothing) {
    for (const char* id : {"A", "B", "C"}) Queue::enqueue(folderRequest(id), *suite);
    // Gives B a count first, so that marking it has something to clear as well.
    Queue::recordFailure("B", *suite);
    Queue::markProcessed("B", *suite);
    EXPECT_EQ(idsOf(Queue::pending(*suite)), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(suite->dictionary(Queue::failureCountsKey), PropertyDictionary{});

    // Compares the number of writes rather than the contents, since writing the same value again
    // would leave the contents equal.
    const auto writes = suite->writeCount();
    Queue::markProcessed("B", *suite);
    EXPECT_EQ(suite->writeCount(), writes);
}

TEST_F(FinderActionRequestQueueTest, ThreeFailuresEndARequestTwoThenASuccessRemoveItsCount) {
    for (const char* id : {"FAILS", "RECOVERS"}) Queue::enqueue(folderRequest(id), *suite);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // On the third pass the request already has two failures and must still be offered; only
        // the third one ends it.
        EXPECT_EQ(idsOf(Queue::pending(*suite)).front(), "FAILS") << attempt;
        Queue::recordFailure("FAILS", *suite);
    }
    Queue::recordFailure("RECOVERS", *suite);
    Queue::recordFailure("RECOVERS", *suite);
    EXPECT_EQ(idsOf(Queue::pending(*suite)), std::vector<std::string>{"RECOVERS"});
    // Further failures stay at three.
    Queue::recordFailure("FAILS", *suite);
    EXPECT_EQ(suite->dictionary(Queue::failureCountsKey),
              (PropertyDictionary{{"FAILS", std::int64_t{3}}, {"RECOVERS", std::int64_t{2}}}));

    Queue::markProcessed("RECOVERS", *suite);
    EXPECT_TRUE(Queue::pending(*suite).empty());
    // FAILS is still queued, and its count of three is what keeps it out of pending, so clearing
    // another request's count must not touch it.
    EXPECT_EQ(suite->dictionary(Queue::failureCountsKey), (PropertyDictionary{{"FAILS", std::int64_t{3}}}));
}

TEST_F(FinderActionRequestQueueTest, ANonIntegerCountMakesEveryCountZeroUntilTheNextWriteReplacesIt) {
    for (const char* id : {"A", "B"}) Queue::enqueue(folderRequest(id), *suite);
    // Read on its own, A's count of 3 would hide A. The text stored for B makes the whole
    // dictionary unusable, so both requests are pending again.
    suite->set(Queue::failureCountsKey, PropertyDictionary{{"A", std::int64_t{3}}, {"B", "two"}});
    EXPECT_EQ(idsOf(Queue::pending(*suite)), (std::vector<std::string>{"A", "B"}));

    Queue::recordFailure("B", *suite);
    // B starts again from zero, and A's old 3 is not carried over into the new dictionary.
    EXPECT_EQ(suite->dictionary(Queue::failureCountsKey), (PropertyDictionary{{"B", std::int64_t{1}}}));

    suite->set(Queue::failureCountsKey, PropertyValue("not a dictionary"));
    Queue::markProcessed("A", *suite);
    EXPECT_EQ(suite->dictionary(Queue::failureCountsKey), PropertyDictionary{});
}

TEST_F(FinderActionRequestQueueTest, StoredCountsOutsideTheRangeNeitherOverflowNorExceedThree) {
    Queue::enqueue(folderRequest("A"), *suite);
    Queue::enqueue(folderRequest("B"), *suite);
    // Adding one to the largest value would overflow, and the smallest would leave a request
    // almost endless attempts. The first must act as three and the second as zero.
    suite->set(Queue::failureCountsKey, PropertyDictionary{{"A", std::numeric_limits<std::int64_t>::max()},
                                                           {"B", std::numeric_limits<std::int64_t>::min()}});
    EXPECT_EQ(idsOf(Queue::pending(*suite)), std::vector<std::string>{"B"});
    Queue::recordFailure("A", *suite);
    Queue::recordFailure("B", *suite);
    // A stays at three, while B goes from an effective zero to one.
    EXPECT_EQ(suite->dictionary(Queue::failureCountsKey),
              (PropertyDictionary{{"A", std::int64_t{3}}, {"B", std::int64_t{1}}}));
}

TEST_F(FinderActionRequestQueueTest, FailureCountsKeepOnlyRequestsStillQueued) {
    Queue::enqueue(folderRequest("OLD"), *suite);
    Queue::recordFailure("OLD", *suite);
    // With OLD these make 65 requests, so OLD leaves the queue while its count is still stored.
    for (int i = 0; i < 64; ++i) Queue::enqueue(folderRequest("N" + std::to_string(i)), *suite);
    Queue::recordFailure("N0", *suite);
    // GONE was never queued, so its failure must leave no entry. OLD's leftover count is dropped
    // by these writes as well.
    Queue::recordFailure("GONE", *suite);
    EXPECT_EQ(suite->dictionary(Queue::failureCountsKey), (PropertyDictionary{{"N0", std::int64_t{1}}}));
}

TEST_F(FinderActionRequestQueueTest, AMalformedProcessedListCountsAsEmpty) {
    Queue::enqueue(folderRequest("A"), *suite);
    // The number beside A spoils the whole list, so A counts as unprocessed although its identity
    // is there.
    suite->set(Queue::processedIDsKey, PropertyArray{"A", 5});
    EXPECT_EQ(idsOf(Queue::pending(*suite)), std::vector<std::string>{"A"});
    Queue::markProcessed("A", *suite);
    EXPECT_EQ(suite->array(Queue::processedIDsKey), PropertyArray{"A"});
    EXPECT_TRUE(Queue::pending(*suite).empty());
}

TEST_F(FinderActionRequestQueueTest, AnUndecodableValueIsLoggedOncePerDistinctValue) {
    auto log = std::make_shared<platform::sim::SimLog>();
    const platform::Logger logger(log, "FinderRequestIntake");
    // Values of their own, unlike any other test's in this process.
    const Data first = bytesOf("broken queue " + FinderActionRequest::newIdentity());
    const Data second = bytesOf("broken queue " + FinderActionRequest::newIdentity());
    // The sequence returns to the first value at the end. Two messages in total show that earlier
    // values are remembered, not just the latest one.
    for (const auto* value : {&first, &first, &second, &second, &first}) {
        suite->set(Queue::queueKey, *value);
        EXPECT_TRUE(Queue::pending(*suite, &logger).empty());
    }
    EXPECT_EQ(log->messages("FinderRequestIntake").size(), 2u);
    // A good value logs nothing.
    ASSERT_TRUE(Queue::enqueue(folderRequest("A"), *suite));
    EXPECT_EQ(Queue::pending(*suite, &logger).size(), 1u);
    EXPECT_EQ(log->messages("FinderRequestIntake").size(), 2u);
}

}  // namespace
}  // namespace velmo

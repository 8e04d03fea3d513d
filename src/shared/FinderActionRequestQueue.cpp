/*
 * Keeps a bounded request queue and the record of what became of each request, under three keys of
 * a shared defaults store. enqueue rewrites the queue in one update, and pending combines the
 * three keys into the list of requests still to be handled. Handling does not shorten the queue:
 * markProcessed and recordFailure write only to the other two keys, and pending filters by them. A
 * reader therefore calls pending and then one of those two for each request; a request that gets
 * neither call is returned again next time. The private readers turn malformed values into empty
 * ones.
 */
#include "shared/FinderActionRequestQueue.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

#include "support/PropertyList.h"

namespace velmo {

namespace {

// Whether this undecodable queue value was logged already. The poll reads the queue twice a second;
// one line per distinct value is enough. A few values are remembered, the oldest forgotten first.
bool isFirstReportOf(const platform::Data& bytes) {
    // The list is shared by the whole process. The lock covers the search and the insertion
    // together, so two threads with the same value cannot both be told it is new.
    static std::mutex mutex;
    static std::deque<std::size_t> reported;
    // Only the hash is kept, not the bytes, which may run to megabytes. Two values with equal
    // hashes count as one, which costs no more than a log line.
    const std::size_t digest = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::lock_guard lock(mutex);
    if (std::find(reported.begin(), reported.end(), digest) != reported.end()) return false;
    reported.push_back(digest);
    // The 17th distinct value pushes out the first, which would be reported again if it came back.
    if (reported.size() > 16) reported.pop_front();
    return true;
}

}  // namespace

std::optional<platform::Data> FinderActionRequestQueue::encode(
    const std::vector<FinderActionRequest>& requests) {
    platform::PropertyArray records;
    records.reserve(requests.size());
    for (const auto& request : requests) records.push_back(request.encoded());
    const auto bytes = support::encodePropertyList(records, support::PropertyListFormat::binary);
    if (!bytes) return std::nullopt;
    return platform::Data(bytes->begin(), bytes->end());
}

std::optional<std::vector<FinderActionRequest>> FinderActionRequestQueue::decode(
    const platform::Data& bytes) {
    // Tested before parsing, so an oversized value costs no decoding work. Exactly 4,194,304 bytes
    // still pass.
    if (bytes.size() > maximumQueueBytes) return std::nullopt;
    const auto value = support::decodePropertyList(bytes);
    if (!value) return std::nullopt;
    const auto* records = value->as<platform::PropertyArray>();
    // A valid property list whose top level is not an array is refused. An empty array is accepted
    // and gives an empty vector, which callers can tell from nullopt.
    if (!records) return std::nullopt;
    std::vector<FinderActionRequest> requests;
    requests.reserve(records->size());
    for (const auto& record : *records) {
        auto request = FinderActionRequest::decode(record);
        if (!request) return std::nullopt;  // one bad record spoils the whole queue
        requests.push_back(std::move(*request));
    }
    return requests;
}

std::vector<FinderActionRequest> FinderActionRequestQueue::loadRequests(const platform::Defaults& defaults,
                                                                        const platform::Logger* logger) {
    const auto bytes = defaults.data(queueKey);
    if (!bytes) return {};
    auto requests = decode(*bytes);
    if (!requests) {
        if (logger && isFirstReportOf(*bytes))
            logger->notice("The Finder request queue cannot be decoded; it counts as empty");
        return {};
    }
    // The writer keeps 64; a longer queue would outgrow the processed list and be served twice.
    if (requests->size() > maximumRequests)
        requests->erase(requests->begin(), requests->end() - static_cast<std::ptrdiff_t>(maximumRequests));
    // Moves the vector out of the optional; returning the dereferenced optional directly would
    // copy it.
    return std::move(*requests);
}

std::vector<std::string> FinderActionRequestQueue::processedIDs(const platform::Defaults& defaults) {
    const auto values = defaults.array(processedIDsKey);
    if (!values) return {};
    std::vector<std::string> ids;
    ids.reserve(values->size());
    for (const auto& value : *values) {
        const auto* id = value.as<std::string>();
        // One entry that is not text makes the whole list count as empty; the good entries before
        // it are not returned.
        if (!id) return {};
        ids.push_back(*id);
    }
    return ids;
}

platform::PropertyDictionary FinderActionRequestQueue::failureCounts(const platform::Defaults& defaults) {
    auto counts = defaults.dictionary(failureCountsKey);
    if (!counts) return {};
    // This check of every count is what lets pending dereference the integer pointer without
    // testing it for null.
    for (const auto& [id, count] : *counts)
        if (!count.is<std::int64_t>()) return {};
    return std::move(*counts);
}

void FinderActionRequestQueue::storeFailureCounts(platform::PropertyDictionary counts,
                                                  platform::Defaults& defaults) {
    std::set<std::string, std::less<>> queued;
    for (const auto& request : loadRequests(defaults)) queued.insert(request.id);
    // With counts {A: 2, B: 1} and only B still queued, {B: 1} is stored. This keeps the
    // dictionary from growing beyond the queue. A queue that cannot be decoded loads as empty, so
    // then all counts go.
    std::erase_if(counts, [&queued](const auto& entry) { return !queued.contains(entry.first); });
    defaults.set(failureCountsKey, std::move(counts));
}

std::vector<FinderActionRequest> FinderActionRequestQueue::pending(const platform::Defaults& defaults,
                                                                   const platform::Logger* logger) {
    const auto processedList = processedIDs(defaults);
    const std::set<std::string, std::less<>> processed(processedList.begin(), processedList.end());
    const auto counts = failureCounts(defaults);
    std::vector<FinderActionRequest> result;
    for (auto& request : loadRequests(defaults, logger)) {
        if (processed.contains(request.id)) continue;
        const auto it = counts.find(request.id);
        // An identity without an entry has not failed yet and counts as 0.
        const std::int64_t failures = it == counts.end() ? 0 : *it->second.as<std::int64_t>();
        // Counts 0, 1 and 2 keep the request pending; 3 withholds it, although it stays in the
        // queue.
        if (failures < maximumFailures) result.push_back(std::move(request));
    }
    return result;
}

void FinderActionRequestQueue::markProcessed(std::string_view id, platform::Defaults& defaults) {
    auto ids = processedIDs(defaults);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.emplace_back(id);
    // Identities are appended at the end, so cutting from the front drops the oldest: with 129
    // entries the first one goes.
    if (ids.size() > maximumProcessedIDs)
        ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(maximumProcessedIDs));
    defaults.set(processedIDsKey, platform::PropertyArray(ids.begin(), ids.end()));

    // The identity is set before the count is dropped. In the reverse order a reader between the
    // two writes could find the request pending with a clean failure count.
    auto counts = failureCounts(defaults);
    counts.erase(std::string(id));
    storeFailureCounts(std::move(counts), defaults);
    defaults.synchronize();
}

void FinderActionRequestQueue::recordFailure(std::string_view id, platform::Defaults& defaults) {
    auto counts = failureCounts(defaults);
    // The subscript adds an entry on the first failure; whatever is not an integer is then read as
    // 0.
    auto& count = counts[std::string(id)];
    // Worked through the clamp below: 0 becomes 1, 2 becomes 3, 3 is clamped to 2 and becomes 3
    // again, and -5 is clamped to 0 and becomes 1.
    const std::int64_t current = count.is<std::int64_t>() ? *count.as<std::int64_t>() : 0;
    // Clamped first, so that no stored value can overflow the addition.
    count = std::clamp<std::int64_t>(current, 0, maximumFailures - 1) + 1;
    // The pruning also applies to the count just raised, so a failure of a request that has left
    // the queue leaves no entry.
    storeFailureCounts(std::move(counts), defaults);
    defaults.synchronize();
}

bool FinderActionRequestQueue::enqueue(const FinderActionRequest& request, platform::Defaults& defaults) {
    // Read, append and write as one update: another host's append in between would be lost.
    const bool stored = defaults.update(queueKey, [&request](std::optional<platform::PropertyValue>& value) {
        std::vector<FinderActionRequest> requests;
        // A missing value, one of another type and one that cannot be decoded all leave the list
        // empty, so the new request starts a fresh queue.
        if (const auto* bytes = value ? value->as<platform::Data>() : nullptr)
            requests = decode(*bytes).value_or(std::vector<FinderActionRequest>{});
        // Identities are not compared here. Two records with the same identity may be queued, and
        // a single markProcessed then hides both.
        requests.push_back(request);
        // Trimmed after the append, so the new request survives: 64 stored and one added make 65,
        // and the oldest is erased.
        if (requests.size() > maximumRequests)
            requests.erase(requests.begin(), requests.end() - static_cast<std::ptrdiff_t>(maximumRequests));
        auto encoded = encode(requests);
        if (!encoded) return false;  // nothing is stored
        value = std::move(*encoded);
        return true;
    });
    if (!stored) return false;
    // Read back from the suite itself: a success is reported only for a request the application can find.
    defaults.synchronize();
    const auto queued = loadRequests(defaults);
    return std::any_of(queued.begin(), queued.end(), [&request](const FinderActionRequest& candidate) {
        return candidate.id == request.id;
    });
}

}  // namespace velmo

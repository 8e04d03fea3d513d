#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "shared/FinderActionRequest.h"

namespace velmo {

// The queue of requests from the file-manager extension in the shared suite, and the application's
// bookkeeping of handled and failed requests. The extension alone writes the queue (it appends and
// keeps the newest 64); the application alone writes the processed identities and the failure counts.
// Each is a key of its own, so the two processes never erase each other's writes. Every click starts
// an extension host of its own, so appends of several hosts meet: each is one update of the suite,
// which no other process's write can come between. Every read is forgiving: a malformed value counts
// as empty.
class FinderActionRequestQueue {
public:
    // Data: the binary property list of the array of request records, oldest first.
    static constexpr std::string_view queueKey = "finder.actionRequest.queue";
    // Array of text: identities of handled requests, oldest first.
    static constexpr std::string_view processedIDsKey = "finder.actionRequest.processedIDs";
    // Dictionary from identity to integer: failed attempts per request.
    static constexpr std::string_view failureCountsKey = "finder.actionRequest.failureCounts";

    static constexpr std::size_t maximumRequests = 64;
    // Longer than the queue, so a request still queued is never handled twice.
    static constexpr std::size_t maximumProcessedIDs = 128;
    // A request that failed this often is no longer pending.
    static constexpr std::int64_t maximumFailures = 3;
    // A larger queue value counts as undecodable: 64 honest records are far smaller.
    static constexpr std::size_t maximumQueueBytes = std::size_t{4} << 20;

    // Reader side (the application).

    // The requests still to be handled, in queue order: neither processed nor failed three times.
    static std::vector<FinderActionRequest> pending(const platform::Defaults& defaults,
                                                    const platform::Logger* logger = nullptr);
    // Records the request as handled and forgets its failures. Does nothing when it is recorded already.
    static void markProcessed(std::string_view id, platform::Defaults& defaults);
    // Counts one failed attempt, at most three.
    static void recordFailure(std::string_view id, platform::Defaults& defaults);

    // Both sides.

    // The newest 64 records of the queue; empty when there is no queue value or it cannot be decoded.
    // An undecodable value is logged once (per distinct value, while this process runs).
    static std::vector<FinderActionRequest> loadRequests(const platform::Defaults& defaults,
                                                         const platform::Logger* logger = nullptr);

    // Writer side (the extension).

    // Appends the request, keeping the newest 64. An undecodable queue is replaced. True only when the
    // suite, read again after the write, holds the request; false when it could not be encoded or
    // stored.
    static bool enqueue(const FinderActionRequest& request, platform::Defaults& defaults);

    // The queue value's coding: the binary property list of the array of records, and back.
    static std::optional<platform::Data> encode(const std::vector<FinderActionRequest>& requests);
    static std::optional<std::vector<FinderActionRequest>> decode(const platform::Data& bytes);

private:
    static std::vector<std::string> processedIDs(const platform::Defaults& defaults);
    // Empty unless every count is an integer.
    static platform::PropertyDictionary failureCounts(const platform::Defaults& defaults);
    // Stores the counts of the requests still queued; the others can never be pending again.
    static void storeFailureCounts(platform::PropertyDictionary counts, platform::Defaults& defaults);
};

}  // namespace velmo

#pragma once

#include "platform/HttpClient.h"

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <variant>
#include <vector>

namespace velmo::platform::sim {

// Answers requests from a script. Each URL has its own queue of answers, used in the order they were
// given; the last answer of a queue is kept for later requests. A request for a URL without an
// answer fails with HttpErrorKind::unknown. Every request is recorded.
class SimHttpClient : public HttpClient {
public:
    void respond(const std::string& url, HttpResponse response);
    void fail(const std::string& url, HttpErrorKind kind);
    // Pieces in which a download's body is written and reported (default 64 KiB).
    void setDownloadChunkSize(std::size_t bytes);

    std::vector<HttpRequest> requests() const;
    std::size_t requestCount(const std::string& url) const;

    HttpResponse send(const HttpRequest& request) override;
    HttpResponse download(const HttpRequest& request, const std::filesystem::path& destination,
                          const HttpProgress& progress) override;

private:
    using Answer = std::variant<HttpResponse, HttpErrorKind>;
    HttpResponse answer(const HttpRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Answer>> answers_;
    std::vector<HttpRequest> requests_;
    std::size_t chunkSize_ = 64 * 1024;
};

}  // namespace velmo::platform::sim

/*
 * Serves scripted HTTP answers and keeps a record of the requests made. Both send() and download()
 * go through answer(), which logs the request, picks the next scripted result for its URL and
 * applies the body limit; download() then moves the body into a new file piece by piece. The mutex
 * guards the script, the record and the chunk size, and is released before any file is written or
 * progress reported.
 */
#include "platform/sim/SimHttpClient.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmo::platform::sim {

void SimHttpClient::respond(const std::string& url, HttpResponse response) {
    std::lock_guard lock(mutex_);
    answers_[url].push_back(std::move(response));
}

void SimHttpClient::fail(const std::string& url, HttpErrorKind kind) {
    std::lock_guard lock(mutex_);
    answers_[url].push_back(kind);
}

void SimHttpClient::setDownloadChunkSize(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // A size of zero would make download() write empty pieces forever, so the smallest piece is
    // one byte.
    chunkSize_ = std::max<std::size_t>(bytes, 1);
}

std::vector<HttpRequest> SimHttpClient::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t SimHttpClient::requestCount(const std::string& url) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.url == url; }));
}

HttpResponse SimHttpClient::answer(const HttpRequest& request) {
    Answer next;
    {
        std::lock_guard lock(mutex_);
        // Recorded ahead of every check, so cancelled and unscripted requests count in
        // requestCount() too.
        requests_.push_back(request);
        // Thrown before the queue is touched: a cancelled request uses up no answer.
        if (request.isCancelled()) throw HttpError(HttpErrorKind::cancelled, "cancelled before it started");
        auto found = answers_.find(request.url);
        if (found == answers_.end() || found->second.empty())
            throw HttpError(HttpErrorKind::unknown, "no answer scripted for " + request.url);
        // Copied rather than moved, since the last answer stays queued. With A and B scripted,
        // three requests get A, B, B.
        next = found->second.front();
        if (found->second.size() > 1) found->second.pop_front();
    }
    if (const auto* kind = std::get_if<HttpErrorKind>(&next)) throw HttpError(*kind, "scripted");
    HttpResponse response = std::get<HttpResponse>(std::move(next));
    if (response.finalUrl.empty()) response.finalUrl = request.url;
    const auto limit = request.maximumBodyBytes;
    // A body of exactly the limit passes whole. With a limit of 10, a body of 25 bytes is cut to
    // 11 and flagged, and bodyBytes becomes 11.
    if (limit && static_cast<std::int64_t>(response.body.size()) > *limit) {
        response.body.resize(static_cast<std::size_t>(*limit + 1));
        response.bodyExceededLimit = true;
    }
    response.bodyBytes = static_cast<std::int64_t>(response.body.size());
    return response;
}

HttpResponse SimHttpClient::send(const HttpRequest& request) { return answer(request); }

HttpResponse SimHttpClient::download(const HttpRequest& request, const std::filesystem::path& destination,
                                     const HttpProgress& progress) {
    HttpResponse response = answer(request);
    // Stays -1 when the length is absent or not entirely a number, such as "12x".
    std::int64_t expected = -1;
    if (auto length = response.header("Content-Length")) {
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
        if (ec == std::errc() && end == length->data() + length->size()) expected = value;
    }
    // O_EXCL makes an existing destination an error, so the cleanup below can only remove a file
    // this call created.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw HttpError(HttpErrorKind::cannotCreateFile, std::strerror(errno));
    std::size_t chunk;
    {
        std::lock_guard lock(mutex_);
        chunk = chunkSize_;
    }
    try {
        std::size_t written = 0;
        // A body of 150000 bytes in pieces of 65536 is written as 65536, 65536 and 18928. An empty
        // body leaves an empty file and reports no progress.
        while (written < response.body.size()) {
            if (request.isCancelled()) throw HttpError(HttpErrorKind::cancelled, "cancelled");
            const std::size_t length = std::min(chunk, response.body.size() - written);
            if (::write(fd, response.body.data() + written, length) != static_cast<ssize_t>(length))
                throw HttpError(HttpErrorKind::cannotWriteToFile, std::strerror(errno));
            written += length;
            if (progress && !response.bodyExceededLimit) progress(static_cast<std::int64_t>(written), expected);
        }
        ::close(fd);
    } catch (...) {
        ::close(fd);
        ::unlink(destination.c_str());
        // Also reached when the progress callback throws; the partial file is gone by then.
        throw;
    }
    // The body now lives in the file; bodyBytes still tells its size.
    response.body.clear();
    return response;
}

}  // namespace velmo::platform::sim

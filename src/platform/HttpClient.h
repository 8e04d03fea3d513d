#pragma once

#include "platform/Cancellable.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmo::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Sent in this order; a name given here replaces the client's own header of that name.
    HttpHeaders headers;
    // Longest wait for data (connecting included); the client's default when absent.
    std::optional<std::chrono::seconds> timeout;
    // The body is cut off after one byte more than this; the response then says so.
    std::optional<std::int64_t> maximumBodyBytes;
    // Checked while the transfer runs; an invalid handle means the request cannot be cancelled.
    Cancellable cancellation;

    bool isCancelled() const { return cancellation.isValid() && cancellation.isCancelled(); }
};

struct HttpResponse {
    long status = 0;
    // The headers of the last response, after any redirects.
    HttpHeaders headers;
    // Empty for a download to a file.
    std::string body;
    // Bytes of the body received (for a download: written to the file).
    std::int64_t bodyBytes = 0;
    // The URL that answered, after redirects.
    std::string finalUrl;
    // The body was longer than maximumBodyBytes; body and bodyBytes hold the first
    // maximumBodyBytes + 1 bytes only.
    bool bodyExceededLimit = false;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

// The URL-loading failures a caller can tell apart.
enum class HttpErrorKind {
    timedOut,
    networkConnectionLost,
    cannotConnectToHost,
    cannotFindHost,
    dnsLookupFailed,
    notConnectedToInternet,
    secureConnectionFailed,
    badServerCertificate,
    cancelled,
    unsupportedURL,  // not https, also as the target of a redirect
    badURL,
    tooManyRedirects,
    badServerResponse,
    cannotCreateFile,
    cannotWriteToFile,
    unknown,
};

std::string_view toString(HttpErrorKind kind);

// A transfer that failed before a complete response arrived. HTTP status codes are not errors.
class HttpError : public std::runtime_error {
public:
    HttpError(HttpErrorKind kind, const std::string& detail);
    HttpErrorKind kind() const { return kind_; }

private:
    HttpErrorKind kind_;
};

// Bytes received so far and the size announced by the server, or -1 when it announced none.
using HttpProgress = std::function<void(std::int64_t received, std::int64_t expected)>;

// HTTPS transfers. Calls block the calling thread, which must not be the main thread; one client may
// be used from several threads at once. Nothing is cached and no cookie is kept or sent.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Sends the request and returns the final response with its body. Throws HttpError.
    virtual HttpResponse send(const HttpRequest& request) = 0;

    // Streams the body into a new file (mode 0600) at destination, which must not exist yet.
    // Progress is reported on the calling thread after each piece written. On an HttpError the
    // file is removed; on success it is the caller's.
    virtual HttpResponse download(const HttpRequest& request, const std::filesystem::path& destination,
                                  const HttpProgress& progress) = 0;
};

}  // namespace velmo::platform

#pragma once

#include "platform/HttpClient.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo::platform::linux_impl {

// HTTPS through libcurl: https only, also for every redirect; certificates and host names are always
// verified; no cache, no cookies, no .netrc.
class LinuxHttpClient : public HttpClient {
public:
    struct Options {
        // Longest wait for data, connecting included, unless a request sets its own.
        std::chrono::seconds idleTimeout{30};
        // Longest whole transfer.
        std::chrono::seconds totalTimeout{120};
        // Trust anchors in place of the system's (a test CA, for instance).
        std::optional<std::filesystem::path> caFile;
        // Fixed name resolutions, "host:port:address" (libcurl's resolve entries).
        std::vector<std::string> resolve;
    };

    explicit LinuxHttpClient(Options options);
    LinuxHttpClient();

    HttpResponse send(const HttpRequest& request) override;
    HttpResponse download(const HttpRequest& request, const std::filesystem::path& destination,
                          const HttpProgress& progress) override;

    // The failure kind of a libcurl result code (a CURLcode) and the OS error behind it.
    static HttpErrorKind errorKindFor(int curlCode, long osErrno);

private:
    struct Transfer;
    HttpResponse perform(const HttpRequest& request, Transfer& transfer);

    Options options_;
};

}  // namespace velmo::platform::linux_impl

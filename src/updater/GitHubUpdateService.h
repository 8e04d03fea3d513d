#pragma once

#include "platform/HttpClient.h"
#include "support/Url.h"
#include "updater/ReleaseHosts.h"
#include "updater/UpdateChecking.h"
#include "updater/UpdateRetryWait.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo {

// The release client: asks the latest-release resource of the program's release repository and
// offers a release only when it is final, newer, complete and served from the program's own
// repository. Holds no state between checks; checks may run concurrently.
class GitHubUpdateService : public UpdateChecking {
public:
    static constexpr std::int64_t kMaximumPackageBytes = 104857600;
    static constexpr std::chrono::nanoseconds kRetryDelay{750000000};
    static constexpr std::chrono::seconds kCheckTimeout{30};
    // A longer release document is a decoding error.
    static constexpr std::int64_t kMaximumReleaseDocumentBytes = 1048576;

    // One element of the release document's "assets".
    struct Asset {
        std::string name;
        support::Url browserDownloadURL;
        std::int64_t size = 0;
        std::optional<std::string> digest;
    };

    // The release document does not have the required keys and types; passed on as it is, not
    // turned into an UpdateCheckError.
    class DecodingError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws std::invalid_argument without a session.
    explicit GitHubUpdateService(std::shared_ptr<platform::HttpClient> session,
                                 ReleaseHosts hosts = ReleaseHosts::official(),
                                 UpdateRetryWait wait = waitBeforeRetry);

    using UpdateChecking::check;
    UpdateCheckResult check(const std::string& currentVersion, const UpdateCancellation& cancellation) override;

    // The latest-release resource.
    const std::string& endpoint() const { return endpoint_; }

private:
    struct Release {
        std::string tagName;
        support::Url htmlURL;
        bool draft = false;
        bool prerelease = false;
        std::vector<Asset> assets;
    };

    static Release decodeRelease(const std::string& body);
    // Sends the request; after a transient failure waits once and sends it one more time.
    platform::HttpResponse data(const platform::HttpRequest& request, const UpdateCancellation& cancellation);
    static bool isTransient(platform::HttpErrorKind kind);
    bool isTrustedAssetURL(const support::Url& url, const std::string& tag, const std::string& name) const;

    std::shared_ptr<platform::HttpClient> session_;
    ReleaseHosts hosts_;
    UpdateRetryWait wait_;
    std::string endpoint_;
};

}  // namespace velmo

#pragma once

#include "platform/HttpClient.h"
#include "platform/Locations.h"
#include "support/UniqueFd.h"
#include "support/Url.h"
#include "updater/ReleaseHosts.h"
#include "updater/UpdateChecking.h"
#include "updater/UpdatePackageTrust.h"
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

    // fileManager gives the temporary and Caches folders; trust what a package must match. Throws
    // std::invalid_argument without a session.
    explicit GitHubUpdateService(std::shared_ptr<platform::HttpClient> session,
                                 ReleaseHosts hosts = ReleaseHosts::official(),
                                 UpdateRetryWait wait = waitBeforeRetry,
                                 platform::Locations fileManager = platform::Locations::fromProcess(),
                                 UpdatePackageTrust trust = UpdatePackageTrust::official());

    using UpdateChecking::check;
    UpdateCheckResult check(const std::string& currentVersion, const UpdateCancellation& cancellation) override;

    // The latest-release resource.
    const std::string& endpoint() const { return endpoint_; }

    using UpdateChecking::prepare;
    // The three files are downloaded at once into a private folder of their own (mode 0700) in the
    // temporary folder, which goes again on every path; the package is cached as
    // "Velmo-v<version>-direct.pkg" (0600) in "com.quintel.Velmo/Updates" of the Caches folder.
    std::filesystem::path prepare(const AvailableUpdate& update, const UpdateProgress& progress,
                                  const UpdateCancellation& cancellation) override;

    static constexpr std::int64_t kMaximumSmallFileBytes = 4096;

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

    // Download and verification of a package.
    class WorkFolder;
    struct UpdatesFolder {
        std::filesystem::path path;
        support::UniqueFd fd;
    };
    platform::HttpRequest assetRequest(const support::Url& url, std::int64_t maximumBytes,
                                       const UpdateCancellation& cancellation) const;
    // A small file's body after the answer's checks.
    std::string download(const support::Url& url, std::int64_t maximumBytes, const UpdateCancellation& cancellation);
    // The package streamed into `file` of the work folder, after the answer's checks.
    void downloadPackage(const support::Url& url, const WorkFolder& work, const std::string& file,
                         std::int64_t expectedBytes, const UpdateProgress& progress,
                         const UpdateCancellation& cancellation);
    // The file download with progress; after a transient failure waits once and starts again.
    platform::HttpResponse progressiveData(const platform::HttpRequest& request, const WorkFolder& work,
                                           const std::string& file, std::int64_t expectedBytes,
                                           const UpdateProgress& progress, const UpdateCancellation& cancellation);
    void checkDownloadResponse(const platform::HttpResponse& response, std::int64_t bodyBytes,
                               std::int64_t maximumBytes) const;
    bool isTrustedDownloadResponse(const std::string& finalURL) const;
    static std::optional<std::string> checksum(std::string_view file, const std::string& expectedFileName);
    bool validatePackage(const std::filesystem::path& package, const std::string& version) const;
    UpdatesFolder preparedUpdateDirectory() const;

    std::shared_ptr<platform::HttpClient> session_;
    ReleaseHosts hosts_;
    UpdateRetryWait wait_;
    std::string endpoint_;
    platform::Locations fileManager_;
    UpdatePackageTrust trust_;
};

}  // namespace velmo

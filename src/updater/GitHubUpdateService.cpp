/*
 * Asks the release API for the latest release and turns the answer into either "current" or an
 * AvailableUpdate. check() sends the request through data(), which retries once after a passing
 * network failure, and decodeRelease() turns the JSON into typed fields. The release's page,
 * version, asset names, size, digest and download addresses are then tested in turn, and the first
 * one that does not fit ends the check with an exception. The helpers at the top read single JSON
 * members and name the offending key in their errors.
 */
#include "updater/GitHubUpdateService.h"

#include "support/AsciiText.h"
#include "updater/UnicodeText.h"
#include "updater/UpdateCheckError.h"
#include "updater/UpdateVersionPolicy.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace velmo {

namespace {

using nlohmann::json;

// Both the release page and the asset downloads must lie under this path on the site host; the API
// path below names the same repository.
constexpr std::string_view kRepositoryPath = "/tovimerak/velmo-updates";
constexpr std::string_view kLatestReleasePath = "/repos/tovimerak/velmo-updates/releases/latest";

// The reference points into the given object, so it is good only as long as the document lives.
const json& member(const json& object, const char* key, std::string_view context) {
    const auto found = object.find(key);
    if (found == object.end())
        throw GitHubUpdateService::DecodingError(std::string(context) + ": missing \"" + key + "\"");
    return *found;
}

[[noreturn]] void wrongType(const char* key, std::string_view context, const char* expected) {
    throw GitHubUpdateService::DecodingError(std::string(context) + ": \"" + key + "\" is not " + expected);
}

std::string stringMember(const json& object, const char* key, std::string_view context) {
    const json& value = member(object, key, context);
    if (!value.is_string()) wrongType(key, context, "a string");
    return value.get<std::string>();
}

bool boolMember(const json& object, const char* key, std::string_view context) {
    const json& value = member(object, key, context);
    if (!value.is_boolean()) wrongType(key, context, "a boolean");
    return value.get<bool>();
}

// A number written with a fraction, even 12.0, is a floating-point value to the parser and is
// refused.
std::int64_t integerMember(const json& object, const char* key, std::string_view context) {
    const json& value = member(object, key, context);
    if (!value.is_number_integer()) wrongType(key, context, "an integer");
    // The parser keeps non-negative integers as unsigned. One above 9223372036854775807 would turn
    // negative in the conversion below and is refused first.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        wrongType(key, context, "a 64-bit integer");
    return value.get<std::int64_t>();
}

support::Url urlMember(const json& object, const char* key, std::string_view context) {
    auto url = support::Url::parse(stringMember(object, key, context));
    if (!url) wrongType(key, context, "a URL");
    return *url;
}

// An absent key and a null both mean no value; a value of any other type than string is still an
// error.
std::optional<std::string> optionalStringMember(const json& object, const char* key, std::string_view context) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) wrongType(key, context, "a string");
    return found->get<std::string>();
}

// A release page inside the repository's releases: no "." or ".." segment (also when escaped) and
// no escaped "/" can lead the path anywhere else.
bool isReleasePagePath(const support::Url& url) {
    // The prefix is compared on the decoded path, but the checks below need the raw one, where an
    // escaped slash or dot can still be told from a plain one. Lower case makes "%2F" and "%2f"
    // alike.
    if (url.decodedPath().rfind(std::string(kRepositoryPath) + "/releases/", 0) != 0) return false;
    const std::string path = support::asciiLowercased(url.path());
    if (path.find("%2f") != std::string::npos) return false;
    std::size_t start = 0;
    // With "<=" the segment after the last slash is looked at too, even when it is empty; a find()
    // without a result is brought down to the path's end.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view segment(path.data() + start, end - start);
        // Counts leading dots, plain or escaped. ".%2e" leaves nothing after two dots and is
        // refused, while "..." has three and "..a" leaves a letter, so both pass as ordinary
        // names.
        std::size_t dots = 0;
        while (!segment.empty()) {
            if (segment.starts_with(".")) {
                segment.remove_prefix(1);
            } else if (segment.starts_with("%2e")) {
                segment.remove_prefix(3);
            } else {
                break;
            }
            ++dots;
        }
        if (segment.empty() && (dots == 1 || dots == 2)) return false;
        start = end + 1;
    }
    return true;
}

// The first match wins when a name occurs twice. The pointer leads into the vector, which must
// outlive it and stay unchanged.
const GitHubUpdateService::Asset* firstNamed(const std::vector<GitHubUpdateService::Asset>& assets,
                                             const std::string& name) {
    const auto found = std::find_if(assets.begin(), assets.end(), [&](const auto& a) { return a.name == name; });
    return found == assets.end() ? nullptr : &*found;
}

}  // namespace

// A port of 0 leaves the port out of the endpoint; 8443 would add ":8443" after the host.
GitHubUpdateService::GitHubUpdateService(std::shared_ptr<platform::HttpClient> session, ReleaseHosts hosts,
                                         UpdateRetryWait wait, platform::Locations fileManager,
                                         UpdatePackageTrust trust)
    : session_(std::move(session)),
      hosts_(std::move(hosts)),
      wait_(std::move(wait)),
      endpoint_("https://" + hosts_.apiHost + (hosts_.apiPort ? ":" + std::to_string(hosts_.apiPort) : "") +
                std::string(kLatestReleasePath)),
      fileManager_(std::move(fileManager)),
      trust_(std::move(trust)) {
    // Refused here because data() uses the client without testing it.
    if (!session_) throw std::invalid_argument("the release client needs an HTTP client");
}

// Returns only for a well-formed release. Failures of the transfer leave as the client's own
// exceptions, an unreadable document as DecodingError, and an answer or release that does not fit
// as UpdateCheckError.
UpdateCheckResult GitHubUpdateService::check(const std::string& currentVersion,
                                             const UpdateCancellation& cancellation) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = endpoint_;
    request.timeout = kCheckTimeout;
    request.maximumBodyBytes = kMaximumReleaseDocumentBytes;
    request.headers = {
        {"Accept", "application/vnd.github+json"},
        {"User-Agent", "Velmo/" + currentVersion},
        {"Cache-Control", "no-store"},
    };
    request.cancellation = cancellation.transfers();

    const platform::HttpResponse response = data(request, cancellation);
    // The status comes before the body, so an error page is reported as an invalid response and
    // not as a malformed document.
    if (response.status != 200) throw UpdateCheckError(UpdateCheckError::invalidResponse);

    if (response.bodyExceededLimit) throw DecodingError("release document: longer than 1 MiB");
    const Release release = decodeRelease(response.body);
    if (release.draft || release.prerelease) throw UpdateCheckError(UpdateCheckError::invalidRelease);

    const auto& html = release.htmlURL;
    if (html.scheme() != "https" || html.host() != hosts_.siteHost || !isReleasePagePath(html))
        throw UpdateCheckError(UpdateCheckError::invalidRelease);

    // Assets are not looked at for a release that is not newer, so one with missing files still
    // counts as current.
    if (!UpdateVersionPolicy::isNewer(release.tagName, currentVersion)) return UpdateCheckResult::current();

    const std::string version = UpdateVersionPolicy::normalized(release.tagName);
    // The file names carry the normalized version. For "1.4.0" they are "Velmo-v1.4.0-direct.pkg",
    // the same with ".sha256" added, and "Velmo-v1.4.0-direct.requirement.txt".
    const std::string packageName = "Velmo-v" + version + "-direct.pkg";
    const std::string checksumName = packageName + ".sha256";
    const std::string requirementName = "Velmo-v" + version + "-direct.requirement.txt";

    const Asset* package = firstNamed(release.assets, packageName);
    if (!package) throw UpdateCheckError(UpdateCheckError::invalidRelease);
    const Asset* checksum = firstNamed(release.assets, checksumName);
    if (!checksum) throw UpdateCheckError(UpdateCheckError::invalidRelease);
    const Asset* requirement = firstNamed(release.assets, requirementName);
    if (!requirement) throw UpdateCheckError(UpdateCheckError::invalidRelease);

    // The size is the one the release states; nothing has been downloaded at this point.
    if (package->size < 1 || package->size > kMaximumPackageBytes)
        throw UpdateCheckError(UpdateCheckError::invalidRelease);

    if (!package->digest) throw UpdateCheckError(UpdateCheckError::invalidRelease);
    // Lowered before the prefix test, so "SHA256:AB…" is accepted and handed on as "ab…".
    const std::string digest = support::asciiLowercased(*package->digest);
    constexpr std::string_view kDigestPrefix = "sha256:";
    if (digest.rfind(kDigestPrefix, 0) != 0) throw UpdateCheckError(UpdateCheckError::invalidRelease);
    std::string packageDigest = digest.substr(kDigestPrefix.size());
    if (unicode_text::codePointCount(packageDigest) != 64) throw UpdateCheckError(UpdateCheckError::invalidRelease);

    // The addresses are compared with the tag as published, not with the normalized version used
    // for the names.
    for (const Asset* asset : {package, checksum, requirement})
        if (!isTrustedAssetURL(asset->browserDownloadURL, release.tagName, asset->name))
            throw UpdateCheckError(UpdateCheckError::invalidRelease);

    return UpdateCheckResult::available(AvailableUpdate{
        .version = version,
        .releaseURL = release.htmlURL,
        .packageURL = package->browserDownloadURL,
        .checksumURL = checksum->browserDownloadURL,
        .requirementURL = requirement->browserDownloadURL,
        .packageSize = package->size,
        .packageDigest = std::move(packageDigest),
    });
}

// Unknown members are ignored, but one malformed asset fails the whole document, even if the
// update would not use it.
GitHubUpdateService::Release GitHubUpdateService::decodeRelease(const std::string& body) {
    json document;
    try {
        document = json::parse(body);
    } catch (const json::exception& error) {
        throw DecodingError(std::string("release document: ") + error.what());
    }
    if (!document.is_object()) throw DecodingError("release document: not an object");

    Release release;
    release.tagName = stringMember(document, "tag_name", "release");
    release.htmlURL = urlMember(document, "html_url", "release");
    release.draft = boolMember(document, "draft", "release");
    release.prerelease = boolMember(document, "prerelease", "release");
    const json& assets = member(document, "assets", "release");
    if (!assets.is_array()) wrongType("assets", "release", "an array");
    for (const json& element : assets) {
        if (!element.is_object()) throw DecodingError("asset: not an object");
        release.assets.push_back(Asset{
            .name = stringMember(element, "name", "asset"),
            .browserDownloadURL = urlMember(element, "browser_download_url", "asset"),
            .size = integerMember(element, "size", "asset"),
            .digest = optionalStringMember(element, "digest", "asset"),
        });
    }
    return release;
}

// Sends at most twice. Only a thrown transient error leads to the second try: a response with an
// error status is returned as it is, and a failure of the second send reaches the caller.
platform::HttpResponse GitHubUpdateService::data(const platform::HttpRequest& request,
                                                 const UpdateCancellation& cancellation) {
    try {
        return session_->send(request);
    } catch (const platform::HttpError& error) {
        if (!isTransient(error.kind())) throw;
    }
    // Outside the try block, so whatever the wait throws ends the check without another request.
    wait_(kRetryDelay, cancellation);
    return session_->send(request);
}

bool GitHubUpdateService::isTransient(platform::HttpErrorKind kind) {
    using K = platform::HttpErrorKind;
    switch (kind) {
        case K::timedOut:
        case K::networkConnectionLost:
        case K::cannotConnectToHost:
        case K::cannotFindHost:
        case K::dnsLookupFailed:
        case K::notConnectedToInternet: return true;
        default: return false;
    }
}

// The decoded path must equal the expected one in full, so an asset listed under the right name
// but stored under another tag or repository is refused.
bool GitHubUpdateService::isTrustedAssetURL(const support::Url& url, const std::string& tag,
                                            const std::string& name) const {
    if (url.scheme() != "https") return false;
    if (url.host() != hosts_.siteHost) return false;
    if (url.decodedPath() != std::string(kRepositoryPath) + "/releases/download/" + tag + "/" + name) return false;
    return !url.query() && !url.fragment();
}

}  // namespace velmo

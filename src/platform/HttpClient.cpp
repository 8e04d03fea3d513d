/*
 * Holds the parts of the HTTP types that do not depend on how a transfer is made: finding a
 * response header, naming a failure kind, and building the error text from that name.
 */
#include "platform/HttpClient.h"

#include <algorithm>
#include <cctype>

namespace velmo::platform {

namespace {

// The four-iterator std::equal also requires equal lengths, so "Content" does not match
// "Content-Type". The casts matter because std::tolower is undefined for a negative char.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

// Returns a copy that outlives the response. A header present with an empty value gives an empty
// string, not nullopt.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

// The views point at string literals and stay valid for the whole run.
std::string_view toString(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::timedOut: return "timedOut";
        case HttpErrorKind::networkConnectionLost: return "networkConnectionLost";
        case HttpErrorKind::cannotConnectToHost: return "cannotConnectToHost";
        case HttpErrorKind::cannotFindHost: return "cannotFindHost";
        case HttpErrorKind::dnsLookupFailed: return "dnsLookupFailed";
        case HttpErrorKind::notConnectedToInternet: return "notConnectedToInternet";
        case HttpErrorKind::secureConnectionFailed: return "secureConnectionFailed";
        case HttpErrorKind::badServerCertificate: return "badServerCertificate";
        case HttpErrorKind::cancelled: return "cancelled";
        case HttpErrorKind::unsupportedURL: return "unsupportedURL";
        case HttpErrorKind::badURL: return "badURL";
        case HttpErrorKind::tooManyRedirects: return "tooManyRedirects";
        case HttpErrorKind::badServerResponse: return "badServerResponse";
        case HttpErrorKind::cannotCreateFile: return "cannotCreateFile";
        case HttpErrorKind::cannotWriteToFile: return "cannotWriteToFile";
        case HttpErrorKind::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

// timedOut with the detail "30 s" reads "timedOut: 30 s"; without a detail the colon is dropped
// too.
HttpError::HttpError(HttpErrorKind kind, const std::string& detail)
    : std::runtime_error(std::string(toString(kind)) + (detail.empty() ? "" : ": " + detail)), kind_(kind) {}

}  // namespace velmo::platform

/*
 * Performs blocking HTTPS transfers with a libcurl that is loaded on first use. send collects the
 * body in memory and download writes it to a new file; both give a Transfer with a sink to
 * perform, which sets up one libcurl handle, runs it and turns the outcome into a response or an
 * exception. While it runs, libcurl calls back into the Transfer, which stores data, enforces the
 * size limit and watches for cancellation. Each request has its own handle and Transfer; the
 * loaded function table is the state they share.
 */
#include "platform/linux/LinuxHttpClient.h"

#include "support/SharedLibrary.h"
#include "support/SafeFile.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace velmo::platform::linux_impl {

namespace {

// Going beyond this ends the transfer with tooManyRedirects.
constexpr long kMaximumRedirects = 10;

// libcurl, with the TLS, LDAP and Kerberos libraries it brings, is opened at the first transfer
// rather than at launch: loading them was a fifth of the time to the main window, and most runs of
// the program never transfer anything.
#define CURL_FUNCTIONS(F)                                                                                 \
    F(curl_easy_init) F(curl_easy_cleanup) F(curl_easy_setopt) F(curl_easy_perform) F(curl_easy_getinfo) \
    F(curl_easy_strerror) F(curl_slist_append) F(curl_slist_free_all) F(curl_global_init)
// A table of function pointers, one for each name in the list above. A libcurl function has to be
// added to that list before it can be called through it.
struct Curl {
    CURL_FUNCTIONS(VELMO_SHARED_FUNCTION)
};

// Loaded and initialised once; a failure is reported to the transfer and tried again by the next.
const Curl& libcurl() {
    // A function-local static: threads that arrive during the first load wait for it, and an
    // exception leaves it uninitialised, which is what makes the next call try again.
    static const Curl loaded = [] {
        void* library = support::openSharedLibrary("libcurl.so.4");
        Curl api{};
        CURL_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
        if (api.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl could not be initialised");
        return api;
    }();
    return loaded;
}

// Runs only for a handle that was made, so the library is already loaded and libcurl() cannot fail
// here.
struct EasyDeleter {
    void operator()(CURL* curl) const { libcurl().curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { libcurl().curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using StringList = std::unique_ptr<curl_slist, ListDeleter>;

// Adds a copy of the entry. libcurl returns the head of the list, which for a list that is not
// empty is the pointer already owned. Ownership is therefore released before reset; otherwise
// reset would free the list it is about to keep. On failure the old list is untouched and still
// owned.
void append(StringList& list, const std::string& entry) {
    curl_slist* grown = libcurl().curl_slist_append(list.get(), entry.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();
    list.reset(grown);
}

// Accepts what HTTP allows as a method or header name: at least one character, with no spaces,
// controls, separators or non-ASCII bytes. "X-Id" passes, "X Id" and "X:" do not. The range test
// comes first, which also keeps a zero byte from matching the terminator that strchr searches too.
bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    return true;
}

// Refuses control characters other than tab. Without this a value with a line break could add
// header lines of its own. An empty value passes, and so do bytes from 0x80 up.
bool isFieldValue(std::string_view text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

// Returns a view into the same characters, so it is valid only as long as they are. Line ends are
// cut only at the back, where libcurl leaves them on header lines.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Turns a refused option into an exception such as "libcurl refused the URL", so a transfer does
// not start with a setting missing.
void check(CURLcode code, const char* what) {
    if (code != CURLE_OK) throw std::runtime_error(std::string("libcurl refused ") + what);
}

}  // namespace

// The state of one transfer, reached from libcurl's C callbacks through their user pointer. The
// pointers are borrowed and have to outlive the call to perform.
struct LinuxHttpClient::Transfer {
    const HttpRequest* request = nullptr;
    CURL* curl = nullptr;
    // Stores the next piece of the body; false when it could not be stored.
    std::function<bool(const char*, std::size_t)> sink;
    const HttpProgress* progress = nullptr;

    HttpHeaders headers;
    std::int64_t received = 0;
    bool exceeded = false;
    bool sinkFailed = false;
    // An exception must not travel through libcurl's C code, so onBody keeps it here and perform
    // throws it again afterwards.
    std::exception_ptr callbackError;

    // Returning anything but the full length makes libcurl stop with CURLE_WRITE_ERROR.
    // Cancellation, a failed sink, the limit and a throwing progress callback all use this, and
    // perform tells them apart by the fields set here.
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        if (t.request->isCancelled()) return 0;
        std::size_t take = length;
        if (const auto limit = t.request->maximumBodyBytes;
            limit && t.received + static_cast<std::int64_t>(length) > *limit) {
            // Keeps one byte beyond the limit, so that the body's size shows it.
            take = std::min(length, static_cast<std::size_t>(std::max<std::int64_t>(0, *limit + 1 - t.received)));
            t.exceeded = true;
        }
        if (take > 0 && !t.sink(data, take)) {
            t.sinkFailed = true;
            return 0;
        }
        t.received += static_cast<std::int64_t>(take);
        if (t.exceeded) return 0;  // stops the transfer; the response is still returned
        if (t.progress && *t.progress) {
            // Stays -1 when the server did not announce a length, so the progress callback has to
            // expect that.
            curl_off_t expected = -1;
            libcurl().curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            try {
                (*t.progress)(t.received, expected);
            } catch (...) {
                t.callbackError = std::current_exception();
                return 0;
            }
        }
        return length;
    }

    // Keeps the header fields of the latest response only: a redirect starts a new list.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const std::string_view line = trimmed(std::string_view(data, size * count));
        // A status line opens each response, so the fields of a redirect or an interim response
        // are dropped here.
        if (line.rfind("HTTP/", 0) == 0) {
            t.headers.clear();
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
            // Split at the first colon, so a value such as a URL keeps its own. The blank line
            // that ends the headers has no colon and is skipped.
            t.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trimmed(line.substr(colon + 1))));
        }
        return size * count;
    }

    // libcurl also calls this while no data flows, so a stalled transfer can be cancelled too. A
    // result of 1 ends it with CURLE_ABORTED_BY_CALLBACK.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(user)->request->isCancelled() ? 1 : 0;
    }
};

LinuxHttpClient::LinuxHttpClient() : LinuxHttpClient(Options{}) {}

LinuxHttpClient::LinuxHttpClient(Options options) : options_(std::move(options)) {}

// Maps libcurl's result to the program's error kinds; the system error matters only for a failed
// connection. With ENETUNREACH that reads as no internet, with ECONNREFUSED as a host that cannot
// be reached. Codes not listed become unknown.
HttpErrorKind LinuxHttpClient::errorKindFor(int curlCode, long osErrno) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST: return HttpErrorKind::cannotFindHost;
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::dnsLookupFailed;
        case CURLE_COULDNT_CONNECT:
            return osErrno == ENETUNREACH || osErrno == ENETDOWN ? HttpErrorKind::notConnectedToInternet
                                                                 : HttpErrorKind::cannotConnectToHost;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3: return HttpErrorKind::networkConnectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED: return HttpErrorKind::secureConnectionFailed;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return HttpErrorKind::badServerCertificate;
        case CURLE_ABORTED_BY_CALLBACK: return HttpErrorKind::cancelled;
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorKind::unsupportedURL;
        case CURLE_URL_MALFORMAT: return HttpErrorKind::badURL;
        case CURLE_TOO_MANY_REDIRECTS: return HttpErrorKind::tooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return HttpErrorKind::badServerResponse;
        case CURLE_WRITE_ERROR: return HttpErrorKind::cannotWriteToFile;
        default: return HttpErrorKind::unknown;
    }
}

// Runs one request and blocks until it ends. The caller sets the sink and, if wanted, the
// progress; the request and handle are filled in here. Bad input and libcurl setup failures throw
// standard exceptions, failed transfers throw HttpError.
HttpResponse LinuxHttpClient::perform(const HttpRequest& request, Transfer& transfer) {
    if (request.isCancelled()) throw HttpError(HttpErrorKind::cancelled, "cancelled before it started");
    if (!isToken(request.method)) throw std::invalid_argument("invalid HTTP method");

    const Curl& api = libcurl();
    // The handle and both lists free themselves on each way out, including the exceptions below.
    // The lists have to live until the transfer is over, because libcurl does not copy them.
    EasyHandle handle(api.curl_easy_init());
    if (!handle) throw std::runtime_error("libcurl could not make a transfer");
    CURL* curl = handle.get();
    transfer.request = &request;
    transfer.curl = curl;

    StringList headers;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isFieldValue(value)) throw std::invalid_argument("invalid HTTP header");
        // "Name;" is libcurl's way of sending a header with an empty value.
        append(headers, value.empty() ? name + ";" : name + ": " + value);
    }
    StringList resolve;
    for (const auto& entry : options_.resolve) append(resolve, entry);

    // The request's own timeout replaces the idle limit, not the total one.
    const auto idle = request.timeout.value_or(options_.idleTimeout);
    char errorText[CURL_ERROR_SIZE] = {};

    check(api.curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()), "the URL");
    // Other schemes fail as unsupportedURL. The next option holds redirects to the same rule, so
    // an https page cannot lead on to plain http.
    check(api.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"), "the protocols");
    check(api.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"), "the redirect protocols");
    check(api.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L), "redirects");
    check(api.curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaximumRedirects), "the redirect limit");
    check(api.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L), "peer verification");
    // The value 2 asks that the certificate's name match the host, in addition to the chain check
    // above.
    check(api.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L), "host verification");
    if (options_.caFile) check(api.curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile->c_str()), "the CA file");
    if (resolve) check(api.curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.get()), "the resolve list");
    check(api.curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)), ".netrc");
    // Keeps libcurl from using signals for its timeouts, which does not go well with threads.
    check(api.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "signals");
    check(api.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(idle.count())), "the connect limit");
    // Together with the next option this ends a transfer that stays below one byte per second for
    // the idle time, so a slow but steady download goes on until the total limit.
    check(api.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L), "the idle limit");
    check(api.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(idle.count())), "the idle limit");
    check(api.curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options_.totalTimeout.count())),
          "the total limit");
    if (headers) check(api.curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()), "the headers");
    if (request.method == "GET") {
        check(api.curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L), "the method");
    } else if (request.method == "HEAD") {
        // A HEAD response has no body even when it announces a length; sent as a custom method,
        // libcurl would wait for one.
        check(api.curl_easy_setopt(curl, CURLOPT_NOBODY, 1L), "the method");
    } else {
        check(api.curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str()), "the method");
    }
    check(api.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody), "the body callback");
    check(api.curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer), "the body callback");
    check(api.curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader), "the header callback");
    check(api.curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer), "the header callback");
    check(api.curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress), "the progress callback");
    check(api.curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer), "the progress callback");
    // Without this libcurl leaves progress off and does not call onProgress, so cancelling would
    // wait for the next piece of body.
    check(api.curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L), "the progress callback");
    check(api.curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText), "the error buffer");

    const CURLcode result = api.curl_easy_perform(curl);
    if (transfer.callbackError) std::rethrow_exception(transfer.callbackError);
    // The limit ends the transfer through a write error, yet counts as success: the caller gets
    // the response with bodyExceededLimit set.
    const bool stoppedAtLimit = transfer.exceeded && result == CURLE_WRITE_ERROR;
    if (result != CURLE_OK && !stoppedAtLimit) {
        const std::string detail = errorText[0] ? errorText : api.curl_easy_strerror(result);
        // The order matters. A cancelled request and a failed sink both show up as write errors,
        // so the known causes are tested before the general mapping.
        if (request.isCancelled()) throw HttpError(HttpErrorKind::cancelled, detail);
        if (transfer.sinkFailed) throw HttpError(HttpErrorKind::cannotWriteToFile, detail);
        long osErrno = 0;
        libcurl().curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
        throw HttpError(errorKindFor(result, osErrno), detail);
    }

    // An error status such as 404 also arrives here as a normal response, so callers have to look
    // at the status themselves.
    HttpResponse response;
    libcurl().curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // The text belongs to the handle, so it is copied before the handle is freed on return.
    const char* finalUrl = nullptr;
    if (libcurl().curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &finalUrl) == CURLE_OK && finalUrl)
        response.finalUrl = finalUrl;
    response.headers = std::move(transfer.headers);
    response.bodyBytes = transfer.received;
    response.bodyExceededLimit = transfer.exceeded;
    return response;
}

// Keeps the whole body in memory. When the request has a limit, that is at most one byte more than
// it; without one, nothing here bounds the size.
HttpResponse LinuxHttpClient::send(const HttpRequest& request) {
    std::string body;
    Transfer transfer;
    transfer.sink = [&body](const char* data, std::size_t length) {
        body.append(data, length);
        return true;
    };
    HttpResponse response = perform(request, transfer);
    response.body = std::move(body);
    return response;
}

// Leaves a file behind only on success. That includes a body cut off at the limit, whose file then
// holds one byte more than the limit, so callers have to check bodyExceededLimit.
HttpResponse LinuxHttpClient::download(const HttpRequest& request, const std::filesystem::path& destination,
                                       const HttpProgress& progress) {
    // perform checks this as well, but only after the file would have been created.
    if (request.isCancelled()) throw HttpError(HttpErrorKind::cancelled, "cancelled before it started");
    // O_EXCL refuses a path that exists, even a dangling link, so discard can only remove a file
    // this call made. Only the owner can read and write it.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw HttpError(HttpErrorKind::cannotCreateFile, std::strerror(errno));
    bool closed = false;
    auto discard = [&] {
        if (!closed) ::close(fd);
        ::unlink(destination.c_str());
    };

    Transfer transfer;
    transfer.progress = &progress;
    transfer.sink = [fd](const char* data, std::size_t length) {
        // writeAll's result counts as true on failure, while the sink has to return true on
        // success, hence the negation.
        return !support::writeAll(fd, std::string_view(data, length));
    };
    try {
        HttpResponse response = perform(request, transfer);
        // Set before closing, because Linux gives up the descriptor even when close reports an
        // error. A second close in discard could hit a file that another thread has just opened.
        closed = true;
        // Some file systems report a failed write only at close, so an error here throws and the
        // file is removed.
        if (::close(fd) != 0) throw HttpError(HttpErrorKind::cannotWriteToFile, std::strerror(errno));
        return response;
    } catch (...) {
        discard();
        throw;
    }
}

}  // namespace velmo::platform::linux_impl

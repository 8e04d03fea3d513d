// The package download and its checks; the release check lives in GitHubUpdateService.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <system_error>
#include <vector>

#include "support/AsciiText.h"
#include "support/RemoveTree.h"
#include "support/SafeFile.h"
#include "support/Utf8Validation.h"
#include "updater/GitHubUpdateService.h"
#include "updater/Sha256Hasher.h"
#include "updater/UnicodeText.h"
#include "updater/UpdateCacheCleaner.h"
#include "updater/UpdateCheckError.h"
#include "updater/UpdateDownloadProgressDelegate.h"
#include "updater/UpdatePackageVerifier.h"
#include "updater/WorkFolderMark.h"

namespace velmo {

namespace {

// The same name serves every call, because each call has a work folder of its own. prepare gives
// the file a random name before it is verified.
constexpr char kDownloadFileName[] = "package.download";

// Reads errno, so it has to follow the failed system call directly, with no other system call in
// between.
[[noreturn]] void throwLastError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

[[noreturn]] void refuse(UpdateCheckError::Code code) { throw UpdateCheckError(code); }

// The asset URLs are https; a transfer refused for its scheme was redirected to another one (plain
// http), which is no safe download.
platform::HttpResponse refusingOtherSchemes(const std::function<platform::HttpResponse()>& transfer) {
    try {
        return transfer();
    } catch (const platform::HttpError& error) {
        // Only this kind is translated; an HttpError of another kind leaves unchanged through the
        // rethrow below.
        if (error.kind() == platform::HttpErrorKind::unsupportedURL) refuse(UpdateCheckError::invalidDownload);
        throw;
    }
}

// Compares plain ranges, so a negative char is simply no digit, whereas std::isxdigit is undefined
// for one.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Makes the folders of the path that are missing, each with mode 0700; folders that exist stay
// as they are.
void createFolders(const std::filesystem::path& folder) {
    // Grows by one component a turn: for /a/b it tries /, /a and /a/b, so a parent exists before
    // its child is made.
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        // mkdir applies the umask, which could take owner bits away from 0700; the chmod sets the
        // mode exactly.
        if (::mkdir(current.c_str(), 0700) == 0) {
            if (::chmod(current.c_str(), 0700) != 0)
                throwLastError("cannot set the mode of " + current.string());
        } else if (errno != EEXIST) {
            // EEXIST also comes when a file or a link holds the name. preparedUpdateDirectory
            // finds that out later, when it opens the folders with O_DIRECTORY.
            throwLastError("cannot create " + current.string());
        }
    }
}

}  // namespace

// A private folder (mode 0700) of one prepare call in the temporary folder; removed with
// everything in it when the call ends.
class GitHubUpdateService::WorkFolder {
public:
    explicit WorkFolder(const std::filesystem::path& temporary) {
        parent_.reset(::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent_) throwLastError("cannot open " + temporary.string());
        // mkdtemp overwrites the six X in place, so it needs a writable string. It creates the
        // folder with mode 0700 under a name that was not in use.
        std::string pattern = (temporary / "Velmo-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throwLastError("cannot create a folder in " + temporary.string());
        path_ = pattern;
        name_ = path_.filename().string();
        // Opened relative to the parent and without following a link, so a link put under this
        // name makes the open fail.
        fd_.reset(::openat(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // The mark tells this folder from the user's own of the same name when a later launch
        // removes what a crashed run left.
        std::error_code error;
        // errno is saved at once, before another call can change it. The mark is written only when
        // the folder could be opened.
        if (!fd_) error = std::error_code(errno, std::generic_category());
        if (!error) error = work_folder_mark::write(fd_.get());
        // No destructor runs for an object whose constructor throws, so the new folder has to be
        // removed here.
        if (error) {
            (void)support::removeTreeAt(parent_.get(), name_);
            throw std::system_error(error, "cannot prepare " + path_.string());
        }
    }
    // Members are destroyed after this body, so parent_ is still open for the removal. The result
    // is dropped because a destructor must not throw.
    ~WorkFolder() { (void)support::removeTreeAt(parent_.get(), name_); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Borrowed: the descriptor stays open as long as the WorkFolder lives, and callers must not
    // close it.
    int fd() const { return fd_.get(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    support::UniqueFd parent_;
    std::filesystem::path path_;
    std::string name_;
    support::UniqueFd fd_;
};

// The order matters: download, size, digest, checksum file, requirement text and package
// verification come first, and only then is the update cache touched. A failure in one of those
// checks leaves a package cached earlier as it was.
std::filesystem::path GitHubUpdateService::prepare(const AvailableUpdate& update,
                                                   const UpdateProgress& progress,
                                                   const UpdateCancellation& cancellation) {
    // Declared first and so destroyed last: the tasks have ended and the descriptors opened below
    // are closed before the folder is removed.
    const WorkFolder work(fileManager_.temporary());
    // Used both as the name the checksum file must list and as the name in the cache; version
    // 1.2.0 gives "Velmo-v1.2.0-direct.pkg".
    const std::string packageName = "Velmo-v" + update.version + "-direct.pkg";

    // The three downloads run at once; their outcomes are taken in this order, and on the first
    // failure the others are cancelled and awaited before it is passed on.
    const UpdateCancellation children = cancellation.child();
    // Each string is written by one task and read only after that task's get has returned, so no
    // lock is needed. Both are declared outside the block because the tasks hold references to
    // them.
    std::string checksumFile, requirementFile;
    {
        std::vector<std::future<void>> tasks;
        // Starting a task is inside the try as well: if a later std::async throws, the tasks
        // already running are still cancelled and awaited.
        try {
            tasks.push_back(std::async(std::launch::async, [&] {
                checksumFile = download(update.checksumURL, kMaximumSmallFileBytes, children);
            }));
            tasks.push_back(std::async(std::launch::async, [&] {
                requirementFile = download(update.requirementURL, kMaximumSmallFileBytes, children);
            }));
            tasks.push_back(std::async(std::launch::async, [&] {
                downloadPackage(update.packageURL, work, kDownloadFileName, update.packageSize, progress,
                                children);
            }));
            // get rethrows what its task threw. A failed package download is therefore noticed
            // only once both small files are done.
            for (auto& task : tasks) task.get();
        } catch (...) {
            children.cancel();
            // A future whose get has run is no longer valid and must not be waited on. wait,
            // unlike get, does not rethrow, so later failures cannot replace the first one.
            for (auto& task : tasks)
                if (task.valid()) task.wait();
            throw;
        }
    }

    // Size and digest are both taken from this one open file, not from two lookups of its name.
    const support::UniqueFd downloaded(
        ::openat(work.fd(), kDownloadFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!downloaded || ::fstat(downloaded.get(), &st) != 0) refuse(UpdateCheckError::invalidDownload);
    // The transfer accepted a length from 1 byte up to the limit; here it must equal the release's
    // size exactly. This is tested before the digest, which has to read the whole file.
    if (st.st_size != update.packageSize) refuse(UpdateCheckError::invalidDownload);
    const auto digest = Sha256Hasher::hexOfFile(downloaded.get());
    // An empty result means that reading failed, not that the digest differs, so it is reported as
    // a system error.
    if (!digest) throwLastError("cannot read the downloaded package");
    // Compared as text: packageDigest has to be 64 lower-case hex digits without a prefix, the
    // form that hexOfFile returns.
    if (*digest != update.packageDigest) refuse(UpdateCheckError::invalidChecksum);

    // The checksum file has to confirm the same digest for exactly this package name, in addition
    // to the digest that came with the update.
    const auto listed = checksum(checksumFile, packageName);
    if (!listed || *listed != *digest) refuse(UpdateCheckError::invalidChecksum);

    // White space around the text, such as a final newline, is ignored; the rest must equal the
    // designated requirement byte for byte.
    if (!support::isValidUtf8(requirementFile) ||
        unicode_text::trimmedWhitespaceAndNewlines(requirementFile) !=
            std::string_view(trust_.designatedRequirement))
        refuse(UpdateCheckError::invalidPackage);

    // A rename inside one folder copies nothing, and the descriptor opened above still refers to
    // the same file.
    const std::string temporaryName = "Velmo-update-" + randomUuidText() + ".pkg";
    if (::renameat(work.fd(), kDownloadFileName, work.fd(), temporaryName.c_str()) != 0)
        throwLastError("cannot name the downloaded package");

    if (!validatePackage(work / temporaryName, update.version)) refuse(UpdateCheckError::invalidPackage);

    // First step that changes the cache: it also removes packages cached earlier.
    const UpdatesFolder updates = preparedUpdateDirectory();
    // The target is created with O_EXCL below, so whatever still holds this name has to go first.
    if (const auto error = support::removeTreeAt(updates.fd.get(), packageName))
        throw std::system_error(error, "cannot remove the earlier " + packageName);

    {
        // Copying the bytes also works when the temporary and Caches folders are on different file
        // systems, where a rename fails with EXDEV.
        const support::UniqueFd source(
            ::openat(work.fd(), temporaryName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source) throwLastError("cannot read the verified package");
        // O_EXCL makes the open fail if the name has appeared again since the removal, even as a
        // link.
        const support::UniqueFd target(::openat(updates.fd.get(), packageName.c_str(),
                                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target) throwLastError("cannot create " + packageName);
        // 1 MiB on the heap; a package of the full 104857600 bytes fills it 100 times.
        std::vector<char> buffer(1 << 20);
        while (true) {
            const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
            std::error_code error;
            // A read interrupted by a signal delivered nothing and is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = std::error_code(errno, std::generic_category());
            if (n > 0)
                error = support::writeAll(target.get(),
                                          std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            // A partial copy must not stay under the final name, where it would look like a
            // finished package.
            if (error) {
                (void)::unlinkat(updates.fd.get(), packageName.c_str(), 0);
                throw std::system_error(error, "cannot copy the package into the update cache");
            }
            if (n == 0) break;
        }
        // The umask can take bits from the mode given to openat, so 0600 is set again on the open
        // file.
        if (::fchmod(target.get(), 0600) != 0) throwLastError("cannot make " + packageName + " owner-only");
    }

    // Reported only after the copy is in place, so a failed call does not get here. An empty
    // progress function is allowed.
    if (progress) progress(1.0);
    return updates.path / packageName;
}

platform::HttpRequest GitHubUpdateService::assetRequest(const support::Url& url, std::int64_t maximumBytes,
                                                        const UpdateCancellation& cancellation) const {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url.text();
    request.timeout = std::chrono::seconds(60);
    request.headers = {
        {"Accept", "application/octet-stream"},
        {"User-Agent", "Velmo-Updater"},
        {"Cache-Control", "no-store"},
    };
    // Also the limit that progressiveData reads back for its size test, so it has to be set in
    // every request passed there.
    request.maximumBodyBytes = maximumBytes;
    // Ties the cancellation to the transfer itself; the wait between two attempts receives it
    // separately.
    request.cancellation = cancellation.transfers();
    return request;
}

// Holds the whole body in memory, which suits the 4096-byte limit that prepare passes. The single
// retry comes from data.
std::string GitHubUpdateService::download(const support::Url& url, std::int64_t maximumBytes,
                                          const UpdateCancellation& cancellation) {
    platform::HttpResponse response = refusingOtherSchemes(
        [&] { return data(assetRequest(url, maximumBytes, cancellation), cancellation); });
    checkDownloadResponse(response, static_cast<std::int64_t>(response.body.size()), maximumBytes);
    // body is a member of a local, so without the move it would be copied.
    return std::move(response.body);
}

// The body goes to disk, so its length comes from bodyBytes and not from body.size().
// expectedBytes only feeds the progress; prepare compares the exact size afterwards.
void GitHubUpdateService::downloadPackage(const support::Url& url, const WorkFolder& work,
                                          const std::string& file, std::int64_t expectedBytes,
                                          const UpdateProgress& progress,
                                          const UpdateCancellation& cancellation) {
    const platform::HttpRequest request = assetRequest(url, kMaximumPackageBytes, cancellation);
    const platform::HttpResponse response = refusingOtherSchemes(
        [&] { return progressiveData(request, work, file, expectedBytes, progress, cancellation); });
    checkDownloadResponse(response, response.bodyBytes, kMaximumPackageBytes);
}

platform::HttpResponse GitHubUpdateService::progressiveData(const platform::HttpRequest& request,
                                                            const WorkFolder& work, const std::string& file,
                                                            std::int64_t expectedBytes,
                                                            const UpdateProgress& progress,
                                                            const UpdateCancellation& cancellation) {
    // At most two attempts: a transient failure of the first leads to a 0.75 s wait and a fresh
    // start, while an HttpError in the second is passed on whatever its kind.
    for (int attempt = 1;; ++attempt) {
        // A new delegate for every attempt: the percents start again.
        UpdateDownloadProgressDelegate delegate(expectedBytes, progress);
        try {
            platform::HttpResponse response = session_->download(
                request, work / file, [&delegate](std::int64_t received, std::int64_t expected) {
                    delegate.didWriteData(received, expected);
                });
            // The size on disk decides, before anything is read.
            struct stat st {};
            // AT_SYMLINK_NOFOLLOW looks at the name itself, so a link is refused as not being a
            // regular file. An empty file and one above the request's limit are refused too.
            if (::fstatat(work.fd(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                st.st_size < 1 || st.st_size > *request.maximumBodyBytes)
                refuse(UpdateCheckError::invalidDownload);
            return response;
        } catch (const platform::HttpError& error) {
            if (attempt > 1 || !isTransient(error.kind())) throw;
        }
        (void)::unlinkat(work.fd(), file.c_str(), 0);
        // The partial file is already gone, so the next attempt does not meet its bytes.
        wait_(kRetryDelay, cancellation);
    }
}

void GitHubUpdateService::checkDownloadResponse(const platform::HttpResponse& response,
                                                std::int64_t bodyBytes, std::int64_t maximumBytes) const {
    if (response.status != 200) refuse(UpdateCheckError::invalidDownload);
    if (response.finalUrl.empty()) refuse(UpdateCheckError::invalidDownload);
    // Judges the address the answer finally came from, since a redirect can lead away from the URL
    // that was requested.
    if (!isTrustedDownloadResponse(response.finalUrl)) refuse(UpdateCheckError::invalidDownload);
    if (bodyBytes < 1) refuse(UpdateCheckError::invalidDownload);
    // Both tests count: a body cut off at the limit need not have a length above it.
    if (response.bodyExceededLimit || bodyBytes > maximumBytes) refuse(UpdateCheckError::invalidDownload);
}

bool GitHubUpdateService::isTrustedDownloadResponse(const std::string& finalURL) const {
    const auto url = support::Url::parse(finalURL);
    if (!url || url->scheme() != "https" || !url->host()) return false;
    // Host names ignore case. Only this side is lowered, so the names in hosts_ have to be
    // lower-case already.
    const std::string host = support::asciiLowercased(*url->host());
    if (host == hosts_.siteHost || host == hosts_.assetStorageHost) return true;
    // The leading dot keeps the match on a label boundary: "objects.githubusercontent.com" passes,
    // "mygithubusercontent.com" and the bare domain do not.
    const std::string suffix = "." + hosts_.userContentDomain;
    // The length test must come first: for a shorter host the subtraction would wrap round and
    // compare would throw.
    return host.size() > suffix.size() &&
           host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::optional<std::string> GitHubUpdateService::checksum(std::string_view file,
                                                         const std::string& expectedFileName) {
    if (!support::isValidUtf8(file)) return std::nullopt;
    const auto pieces = unicode_text::splitAtWhitespaceAndNewlines(file);
    // Exactly one digest and one name: 32 bytes make 64 hex digits. A list of two packages has
    // four pieces and is refused.
    if (pieces.size() != 2 || pieces[0].size() != 64) return std::nullopt;
    for (char c : pieces[0])
        if (!isHexDigit(c)) return std::nullopt;
    if (pieces[1] != expectedFileName) return std::nullopt;
    // Lowered because prepare compares it with the lower-case text of Sha256Hasher.
    return support::asciiLowercased(std::string(pieces[0]));
}

bool GitHubUpdateService::validatePackage(const std::filesystem::path& package,
                                          const std::string& version) const {
    return UpdatePackageVerifier(trust_).validatePackage(package, version);
}

GitHubUpdateService::UpdatesFolder GitHubUpdateService::preparedUpdateDirectory() const {
    UpdateCacheCleaner(fileManager_).removeOwnedPackages();
    const std::filesystem::path caches = fileManager_.caches();
    // With an empty path the join below would give a relative one, and the folders would be made
    // in the current directory.
    if (caches.empty()) refuse(UpdateCheckError::invalidDownload);

    const std::filesystem::path owner = caches / "com.quintel.Velmo";
    // Walks the whole path, so a missing Caches folder is created as well.
    createFolders(owner);
    // The program's own folders are entered without following a link.
    const support::UniqueFd cachesFd(::open(caches.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!cachesFd) throwLastError("cannot open " + caches.string());
    // Caches itself may be reached through a link; from here down O_NOFOLLOW applies, and each
    // step starts from the descriptor before it.
    const support::UniqueFd ownerFd(
        ::openat(cachesFd.get(), "com.quintel.Velmo", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!ownerFd) throwLastError("cannot open " + owner.string());
    if (::mkdirat(ownerFd.get(), "Updates", 0700) == 0) {
        if (::fchmodat(ownerFd.get(), "Updates", 0700, 0) != 0)
            throwLastError("cannot set the mode of Updates");
    } else if (errno != EEXIST) {
        throwLastError("cannot create " + (owner / "Updates").string());
    }
    support::UniqueFd updatesFd(
        ::openat(ownerFd.get(), "Updates", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!updatesFd) throwLastError("cannot open " + (owner / "Updates").string());
    // The caller takes over the descriptor and works through it; the path only serves to name the
    // result.
    return UpdatesFolder{owner / "Updates", std::move(updatesFd)};
}

}  // namespace velmo

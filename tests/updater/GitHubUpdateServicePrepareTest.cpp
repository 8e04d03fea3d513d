/*
 * Exercises the update service's prepare() from the three downloads, through the size, digest and
 * signature checks, to the package in the cache folder. A common base fixture builds one signed
 * package per suite and gives each test its own home; one derived fixture answers from a simulated
 * client, the other runs real transfers against a local HTTPS server. A test describes the update
 * with updateFor(), installs the answers with serve(), and then calls prepare(), in that order. It
 * judges the outcome by the returned path or the error, the recorded retry waits, the progress
 * values and an empty temporary folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "UpdatePackageFactory.h"
#include "platform/linux/LinuxHttpClient.h"
#include "platform/sim/SimHttpClient.h"
#include "support/UniqueFd.h"
#include "testkit/HttpsTestServer.h"
#include "testkit/TempDir.h"
#include "updater/GitHubUpdateService.h"
#include "updater/Sha256Hasher.h"
#include "updater/UpdateCheckError.h"
#include "updater/WorkFolderMark.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using velmo::test::namesIn;
using nlohmann::json;
using velmo::AvailableUpdate;
using velmo::GitHubUpdateService;
using velmo::ReleaseHosts;
using velmo::Sha256Hasher;
using velmo::UpdateCancellation;
using velmo::UpdateCheckError;
using velmo::UpdateWaitCancelled;
using velmo::platform::HttpError;
using velmo::platform::HttpErrorKind;
using velmo::platform::HttpResponse;
using velmo::platform::Locations;
using velmo::support::Url;
using velmo::test::PackageEntry;
using velmo::test::UpdatePackageFactory;
using velmo::testkit::modeOf;
using velmo::testkit::readText;
using velmo::testkit::TempDir;
using velmo::testkit::writeFile;

namespace {

// updateFor() puts this folder into its URLs whatever version it is given, so an update to 1.4 is
// also fetched from below v1.4.0; the file name alone carries the version.
const std::string kDownloads = "/tovimerak/velmo-updates/releases/download/v1.4.0/";
const std::string kPackageName = "Velmo-v1.4.0-direct.pkg";

// The storage host lies below the user-content domain, but that domain itself is a host of its
// own: the cases below accept its subdomains and refuse the bare name.
ReleaseHosts testHosts() {
    return ReleaseHosts{.apiHost = "api.release.test",
                        .apiPort = 0,
                        .siteHost = "release.test",
                        .assetStorageHost = "objects.release-content.test",
                        .userContentDomain = "release-content.test"};
}

// Records the progress reports; they may come from any thread.
struct ProgressLog {
    // Guards `values` against concurrent reports. The tests read the vector without the lock,
    // which is sound once prepare() has returned and no report is still to come.
    std::mutex mutex;
    std::vector<double> values;
    // The returned function holds a pointer to this log, so the log has to outlive the prepare()
    // call it is passed to.
    GitHubUpdateService::UpdateProgress callback() {
        return [this](double value) {
            std::lock_guard lock(mutex);
            values.push_back(value);
        };
    }
};

// Whole percents below 1, then 1.0 once at the end; `restarts` is how many times they start again.
void expectWholePercents(const std::vector<double>& values, int restarts = 0) {
    // back() below is undefined on an empty vector, so the helper returns here. The assertion
    // leaves this helper, not the calling test.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 1.0);
    int drops = 0;
    // Stops before the last value, which was checked above to be 1.0. Writing i + 1 on the left
    // avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        EXPECT_LE(values[i], 0.99);
        // Tolerates rounding in the last bits: 0.29 * 100 comes out just below 29 in binary
        // floating point and still has to count as a whole percent. A value such as 0.295 fails.
        EXPECT_DOUBLE_EQ(values[i] * 100, std::round(values[i] * 100)) << values[i];
        // A repeated percent counts as a drop as well, so with no restarts the values must rise
        // strictly. For 0.48, 0.49, 0.01, 0.02, 1.0 the count is 1, from the step 0.49 to 0.01.
        if (i > 0 && values[i] <= values[i - 1]) ++drops;
    }
    EXPECT_EQ(drops, restarts);
}

// Folders of a temporary home: the Caches folder and the temporary folder.
class PrepareFixture : public ::testing::Test {
protected:
    // GoogleTest runs this once for each derived suite, so the tests of a suite share one factory
    // and one signed package, and the next suite builds its own. Tests must treat `genuine` as
    // read-only and give further packages in this folder other file names.
    static void SetUpTestSuite() {
        factory = new UpdatePackageFactory();
        packages = new TempDir();
        genuine = new std::string(readText(
            factory->build(*packages / "genuine.pkg", UpdatePackageFactory::genuineEntries("1.4.0"))));
    }
    static void TearDownTestSuite() {
        delete genuine;
        delete packages;
        delete factory;
    }

    // `home` is already constructed when this body runs. Only the temporary folder is created; the
    // cache folder is left out, so prepare() has to make it, and the tests can check the modes it
    // gets.
    PrepareFixture() { fs::create_directory(temporary()); }

    fs::path temporary() const { return home / "tmp"; }
    fs::path updates() const { return home / "cache" / "com.quintel.Velmo" / "Updates"; }
    // The paths come from this map and point below `home`, which keeps the cache and work folders
    // of one test apart from another's and from the user's.
    Locations locations() const {
        return Locations::fromMap({{"HOME", home.path().string()},
                                   {"XDG_CACHE_HOME", (home / "cache").string()},
                                   {"TMPDIR", temporary().string()}});
    }
    // Notes the delay and returns at once, so retries cost the tests no time. `waits` has no lock;
    // the tests let at most one file of a prepare() call fail in a way that is retried. The
    // function refers to the fixture and must not outlive it.
    velmo::UpdateRetryWait recordingWait() {
        return [this](std::chrono::nanoseconds delay, const UpdateCancellation&) { waits.push_back(delay); };
    }

    // Size and digest are computed from `package`, so serving other bytes than those given here
    // produces a mismatch that prepare() has to notice. `base` is scheme, host and optional port
    // without a trailing slash, since kDownloads starts with one.
    static AvailableUpdate updateFor(const std::string& base, const std::string& package,
                                     const std::string& version = "1.4.0") {
        const std::string name = "Velmo-v" + version + "-direct.pkg";
        return AvailableUpdate{
            .version = version,
            .releaseURL =
                *Url::parse("https://release.test/tovimerak/velmo-updates/releases/tag/v" + version),
            .packageURL = *Url::parse(base + kDownloads + name),
            .checksumURL = *Url::parse(base + kDownloads + name + ".sha256"),
            .requirementURL =
                *Url::parse(base + kDownloads + "Velmo-v" + version + "-direct.requirement.txt"),
            .packageSize = static_cast<std::int64_t>(package.size()),
            .packageDigest = Sha256Hasher::hex(package),
        };
    }
    // For the default name the result has 90 bytes: 64 hex digits, two spaces, 23 characters of
    // name and a newline. The size-limit cases below rely on that number.
    static std::string checksumFile(const std::string& package, const std::string& name = kPackageName) {
        return Sha256Hasher::hex(package) + "  " + name + "\n";
    }

    static UpdatePackageFactory* factory;
    static TempDir* packages;
    static std::string* genuine;
    TempDir home;
    std::vector<std::chrono::nanoseconds> waits;
};

UpdatePackageFactory* PrepareFixture::factory = nullptr;
TempDir* PrepareFixture::packages = nullptr;
std::string* PrepareFixture::genuine = nullptr;

// The download and its checks on the simulated HTTP client.
class PrepareTest : public PrepareFixture {
protected:
    // Uses whatever client `http` points to at the time of the call, so a test can replace the
    // client and then ask for a new service. An empty `wait` is replaced by the recording one.
    GitHubUpdateService service(velmo::UpdateRetryWait wait = {}) {
        return GitHubUpdateService(http, testHosts(), wait ? wait : recordingWait(), locations(),
                                   factory->trust());
    }
    // The length header is derived from the body and so agrees with it. A package of the wrong
    // size is therefore at odds with the announced packageSize, not with its own header.
    static HttpResponse answer(std::string body, long status = 200, std::string finalUrl = "") {
        HttpResponse response;
        response.status = status;
        response.body = std::move(body);
        response.finalUrl = std::move(finalUrl);
        response.headers = {{"Content-Length", std::to_string(response.body.size())}};
        return response;
    }
    // Answers for the three files of the update.
    void serve(const AvailableUpdate& update, const HttpResponse& package, const HttpResponse& checksum,
               const HttpResponse& requirement) {
        // Answers for one URL are handed out in the order they were queued. A failure queued
        // before this call thus meets the first attempt, and the answer added here meets the
        // retry.
        http->respond(update.packageURL.text(), package);
        http->respond(update.checksumURL.text(), checksum);
        http->respond(update.requirementURL.text(), requirement);
    }
    void serveGenuine(const AvailableUpdate& update) {
        serve(update, answer(*genuine), answer(checksumFile(*genuine)),
              answer(UpdatePackageFactory::kRequirement));
    }

    const std::string base = "https://release.test";
    // Replaced by a new client wherever a test needs empty queues and request counts that start at
    // zero.
    std::shared_ptr<velmo::platform::sim::SimHttpClient> http =
        std::make_shared<velmo::platform::sim::SimHttpClient>();
};

TEST_F(PrepareTest, AVerifiedPackageIsCachedOwnerOnly) {
    const AvailableUpdate update = updateFor(base, *genuine);
    serveGenuine(update);
    // Cuts the package into at most 40 pieces: 100000 bytes give a chunk of 2501 and 40 pieces,
    // the last one shorter. Each piece then moves the progress by more than two percent, enough
    // for the 30 or more reports expected below.
    http->setDownloadChunkSize(genuine->size() / 40 + 1);
    ProgressLog progress;
    // While the download runs, its work folder carries the mark by which a later launch tells it
    // from the user's folders of the same name once a crash has left it behind.
    std::atomic<int> markedWorkFolders{-1};
    const auto inner = progress.callback();
    const auto callback = [&](double value) {
        // -1 means that nobody has looked yet. The check runs at the first report, when the work
        // folder still exists; after prepare() it is gone. The counter is atomic because reports
        // may come from other threads.
        if (markedWorkFolders < 0) {
            // isMarked() takes the parent folder as a descriptor plus the name of the entry;
            // UniqueFd closes the descriptor at the end of this block.
            const velmo::support::UniqueFd folder(
                ::open(temporary().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            int marked = 0;
            // The condition yields 0 or 1, so the sum counts entries that have both a 12-character
            // name and the mark. Exactly one is expected, and an unmarked folder would leave the
            // count at 0.
            for (const auto& name : namesIn(temporary()))
                marked += name.size() == 12 && velmo::work_folder_mark::isMarked(folder.get(), name);
            markedWorkFolders = marked;
        }
        inner(value);
    };

    const fs::path cached = service().prepare(update, callback, UpdateCancellation());

    EXPECT_EQ(markedWorkFolders, 1);
    EXPECT_EQ(cached, updates() / kPackageName);
    EXPECT_EQ(readText(cached), *genuine);
    EXPECT_EQ(velmo::test::sha256sumOf(cached), update.packageDigest);
    EXPECT_TRUE(factory->opensslVerifies(cached));
    // The mask 07777 keeps the set-id and sticky bits besides the permissions, so a stray special
    // bit would fail these comparisons too.
    EXPECT_EQ(modeOf(cached) & 07777, 0600u);
    EXPECT_EQ(modeOf(updates()) & 07777, 0700u);
    // The parent of the updates folder did not exist either, so it must also be created for its
    // owner alone.
    EXPECT_EQ(modeOf(updates().parent_path()) & 07777, 0700u);
    EXPECT_TRUE(namesIn(temporary()).empty());
    expectWholePercents(progress.values);
    EXPECT_GE(progress.values.size(), 30u);

    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        SCOPED_TRACE(request.url);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers, (velmo::platform::HttpHeaders{{"Accept", "application/octet-stream"},
                                                                 {"User-Agent", "Velmo-Updater"},
                                                                 {"Cache-Control", "no-store"}}));
        EXPECT_EQ(request.timeout, std::chrono::seconds(60));
        // The package may have up to 100 * 1024 * 1024 = 104857600 bytes, each of the two small
        // files 4096. The limit is chosen by URL because the requests may arrive in any order.
        EXPECT_EQ(request.maximumBodyBytes, request.url == update.packageURL.text() ? 104857600 : 4096);
    }

    // The convenience form reports nothing and gives the same result.
    http = std::make_shared<velmo::platform::sim::SimHttpClient>();
    // The cached file from the first run is still there, so this also covers preparing a version a
    // second time: the same path must come back.
    serveGenuine(update);
    EXPECT_EQ(service().prepare(update), cached);
}

// Every refused answer or file, with the error it ends in. Nothing is left in the temporary folder.
TEST_F(PrepareTest, RefusedFilesEndInTheirError) {
    const std::string digest = Sha256Hasher::hex(*genuine);
    std::string upper = digest;
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    const std::string requirement = UpdatePackageFactory::kRequirement;
    // Differs from the genuine package in having no signature. It is announced and listed with its
    // own size and digest, so it passes those checks and has to be stopped by the signature check.
    const std::string unsigned_ =
        readText(factory->build(*packages / "unsigned.pkg", UpdatePackageFactory::genuineEntries("1.4.0"),
                                {.signer = UpdatePackageFactory::Signer::none}));
    std::string flipped = *genuine;
    // Flipping one bit leaves the size as announced, so the change can show only in the digest.
    flipped[flipped.size() / 2] ^= 0x01;
    using Outcome = std::optional<UpdateCheckError::Code>;  // nothing: accepted
    // A row states the three bodies and the expected outcome; the defaults cover the rest. Padding
    // is computed from fixed lengths: the checksum file has 90 bytes, so 4096 - 90 newlines reach
    // the limit exactly and 4097 - 90 pass it by one. The requirement has 117 characters, the last
    // being a quote, so substr(0, 116) cuts just that quote. "63 digits" drops one digit of the
    // digest, while "g" plus the remaining 63 keeps the length at 64 and breaks only the alphabet.
    const struct {
        const char* name;
        std::string package, checksum, requirement;
        Outcome outcome;
        long status = 200;
        std::string finalUrl = "";
        const char* which = "package";  // the answer that gets status and final URL
    } cases[] = {
        // Answers.
        {"package not found", *genuine, checksumFile(*genuine), requirement,
         UpdateCheckError::invalidDownload, 404},
        {"checksum status 203", *genuine, checksumFile(*genuine), requirement,
         UpdateCheckError::invalidDownload, 203, "", "checksum"},
        {"requirement status 500", *genuine, checksumFile(*genuine), requirement,
         UpdateCheckError::invalidDownload, 500, "", "requirement"},
        {"empty checksum file", *genuine, "", requirement, UpdateCheckError::invalidDownload},
        {"checksum file of 4097 bytes", *genuine, checksumFile(*genuine) + std::string(4097 - 90, '\n'),
         requirement, UpdateCheckError::invalidDownload},
        {"checksum file of 4096 bytes", *genuine, checksumFile(*genuine) + std::string(4096 - 90, '\n'),
         requirement, std::nullopt},
        {"requirement file of 4097 bytes", *genuine, checksumFile(*genuine),
         requirement + std::string(4097 - 117, ' '), UpdateCheckError::invalidDownload},
        {"final URL on plain http", *genuine, checksumFile(*genuine), requirement,
         UpdateCheckError::invalidDownload, 200, "http://release.test" + kDownloads + kPackageName},
        {"final URL on another host", *genuine, checksumFile(*genuine), requirement,
         UpdateCheckError::invalidDownload, 200, "https://elsewhere.test/blob"},
        {"final URL on the bare user-content domain", *genuine, checksumFile(*genuine), requirement,
         UpdateCheckError::invalidDownload, 200, "https://release-content.test/blob"},
        {"final URL on a user-content subdomain", *genuine, checksumFile(*genuine), requirement, std::nullopt,
         200, "https://cdn.eu.release-content.test:8443/blob?signature=1"},
        {"final URL on the asset-storage host", *genuine, checksumFile(*genuine), requirement, std::nullopt,
         200, "https://Objects.Release-Content.test/blob", "checksum"},
        // The package's size and digest.
        {"package one byte short", genuine->substr(0, genuine->size() - 1), checksumFile(*genuine),
         requirement, UpdateCheckError::invalidDownload},
        {"package one byte longer", *genuine + "x", checksumFile(*genuine), requirement,
         UpdateCheckError::invalidDownload},
        {"a changed byte", flipped, checksumFile(*genuine), requirement, UpdateCheckError::invalidChecksum},
        // The checksum file.
        {"tab between digest and name", *genuine, digest + "\t" + kPackageName, requirement, std::nullopt},
        {"upper-case digest, no newline", *genuine, upper + " " + kPackageName, requirement, std::nullopt},
        {"blank lines around", *genuine, "\n\n" + digest + "   " + kPackageName + "\n\n", requirement,
         std::nullopt},
        {"mode marker before the name", *genuine, digest + " *" + kPackageName, requirement,
         UpdateCheckError::invalidChecksum},
        {"path before the name", *genuine, digest + " dist/" + kPackageName, requirement,
         UpdateCheckError::invalidChecksum},
        {"a second line", *genuine, checksumFile(*genuine) + digest + "  other.pkg\n", requirement,
         UpdateCheckError::invalidChecksum},
        {"name in another case", *genuine, digest + " velmo-v1.4.0-direct.pkg", requirement,
         UpdateCheckError::invalidChecksum},
        {"digest alone", *genuine, digest + "\n", requirement, UpdateCheckError::invalidChecksum},
        {"63 digits", *genuine, digest.substr(1) + " " + kPackageName, requirement,
         UpdateCheckError::invalidChecksum},
        {"not hexadecimal", *genuine, "g" + digest.substr(1) + " " + kPackageName, requirement,
         UpdateCheckError::invalidChecksum},
        {"another digest", *genuine, checksumFile("other"), requirement, UpdateCheckError::invalidChecksum},
        {"not UTF-8", *genuine, checksumFile(*genuine) + "\xff", requirement,
         UpdateCheckError::invalidChecksum},
        // The requirement file.
        {"requirement with spaces and blank lines", *genuine, checksumFile(*genuine),
         "  " + requirement + "\n\n\n", std::nullopt},
        {"another requirement", *genuine, checksumFile(*genuine), requirement.substr(0, 116) + "X\"",
         UpdateCheckError::invalidPackage},
        {"requirement without its last quote", *genuine, checksumFile(*genuine), requirement.substr(0, 116),
         UpdateCheckError::invalidPackage},
        {"requirement not UTF-8", *genuine, checksumFile(*genuine), requirement + "\n\xc3",
         UpdateCheckError::invalidPackage},
        // The package itself.
        {"unsigned package", unsigned_, checksumFile(unsigned_), requirement,
         UpdateCheckError::invalidPackage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers that a refused case did not use up would otherwise be served to the next one.
        http = std::make_shared<velmo::platform::sim::SimHttpClient>();
        // Altered packages are announced with the size and digest of the genuine one. A package
        // one byte short thus fails on its size, while the flipped one has the right size and
        // fails on its digest. The unsigned package is announced as it is.
        const AvailableUpdate update =
            updateFor(base, c.package == *genuine || c.package == unsigned_ ? c.package : *genuine);
        // As a std::string, so that the comparisons below look at the text and not at the
        // addresses of two literals.
        const std::string which = c.which;
        serve(update,
              answer(c.package, which == "package" ? c.status : 200, which == "package" ? c.finalUrl : ""),
              answer(c.checksum, which == "checksum" ? c.status : 200, which == "checksum" ? c.finalUrl : ""),
              answer(c.requirement, which == "requirement" ? c.status : 200,
                     which == "requirement" ? c.finalUrl : ""));
        // An exception of another type is not caught here; it would end the whole test as a
        // failure, so a refusal must arrive as an UpdateCheckError.
        try {
            const fs::path cached = service().prepare(update);
            // Fails if the row names an error although prepare() returned. The rows that expect
            // acceptance all serve the genuine package, hence the comparison with it.
            EXPECT_FALSE(c.outcome) << "accepted";
            EXPECT_EQ(readText(cached), *genuine);
        } catch (const UpdateCheckError& error) {
            // An empty outcome equals no error code, so a row that should have been accepted fails
            // here as well.
            EXPECT_EQ(c.outcome, error.code()) << error.what();
        }
        EXPECT_TRUE(namesIn(temporary()).empty());
        if (c.outcome) {
            EXPECT_FALSE(fs::exists(updates() / kPackageName));
        }
        // Without this, a package cached by an accepted row would still be there when a later
        // refused row checks that none exists.
        fs::remove_all(home / "cache");
    }
}

TEST_F(PrepareTest, TransportErrorsAreTakenInOrderAndRetriedOnce) {
    const AvailableUpdate update = updateFor(base, *genuine);
    // Folds the three possible endings into one comparable value: monostate for success, the kind
    // of a transport error, or the code of a refused update.
    auto prepareError = [&]() -> std::variant<std::monostate, HttpErrorKind, UpdateCheckError::Code> {
        try {
            service().prepare(update);
        } catch (const HttpError& error) {
            return error.kind();
        } catch (const UpdateCheckError& error) {
            return error.code();
        }
        return {};
    };

    // The checksum file's error is reported before the package's, after the one retry.
    http->fail(update.checksumURL.text(), HttpErrorKind::cannotConnectToHost);
    http->fail(update.checksumURL.text(), HttpErrorKind::cannotConnectToHost);
    http->respond(update.packageURL.text(), answer("", 404));
    http->respond(update.requirementURL.text(), answer(UpdatePackageFactory::kRequirement));
    // decltype does not evaluate its operand, so this names the variant type without running
    // prepare() again.
    EXPECT_EQ(prepareError(), decltype(prepareError())(HttpErrorKind::cannotConnectToHost));
    EXPECT_EQ(http->requestCount(update.checksumURL.text()), 2u);
    // One entry means one wait: there is a pause before the second attempt and none after it.
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{750ms});

    // A transient failure of the package is sent once more; a second one is the answer.
    waits.clear();
    http = std::make_shared<velmo::platform::sim::SimHttpClient>();
    http->fail(update.packageURL.text(), HttpErrorKind::networkConnectionLost);
    serveGenuine(update);
    EXPECT_EQ(prepareError(), decltype(prepareError())());
    EXPECT_EQ(http->requestCount(update.packageURL.text()), 2u);
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{750ms});

    waits.clear();
    http = std::make_shared<velmo::platform::sim::SimHttpClient>();
    http->fail(update.packageURL.text(), HttpErrorKind::timedOut);
    // The second failure is of another kind on purpose, so that the result tells the last error
    // from the first. serveGenuine() queues a good answer behind both; a third attempt would reach
    // it and turn the error into success.
    http->fail(update.packageURL.text(), HttpErrorKind::dnsLookupFailed);
    serveGenuine(update);
    EXPECT_EQ(prepareError(), decltype(prepareError())(HttpErrorKind::dnsLookupFailed));
    EXPECT_EQ(waits.size(), 1u);

    // Other failures are not sent again.
    waits.clear();
    http = std::make_shared<velmo::platform::sim::SimHttpClient>();
    // A rejected certificate is not retried. The good answer queued behind it would make the call
    // succeed if it were.
    http->fail(update.packageURL.text(), HttpErrorKind::badServerCertificate);
    serveGenuine(update);
    EXPECT_EQ(prepareError(), decltype(prepareError())(HttpErrorKind::badServerCertificate));
    EXPECT_EQ(http->requestCount(update.packageURL.text()), 1u);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(namesIn(temporary()).empty());
}

TEST_F(PrepareTest, ACancelledPrepareStopsItsDownloadsAndWaits) {
    const AvailableUpdate update = updateFor(base, *genuine);
    http->fail(update.packageURL.text(), HttpErrorKind::networkConnectionLost);
    serveGenuine(update);
    UpdateCancellation cancellation;
    // Cancelled while the package waits for its retry, once the two small files have been answered.
    auto check = service([this, &update](std::chrono::nanoseconds delay, const UpdateCancellation& children) {
        // Waits until both small files have been requested, so that the cancellation meets the
        // package's retry wait and not their start. The client is polled because the downloads run
        // on other threads.
        while (http->requestCount(update.checksumURL.text()) +
                   http->requestCount(update.requirementURL.text()) <
               2)
            std::this_thread::yield();
        // Cancels the object that the service passed to the wait. The real waiting function then
        // finds it cancelled and throws instead of sitting out the delay, which is what ends
        // prepare() below.
        children.cancel();
        velmo::waitBeforeRetry(delay, children);
    });
    EXPECT_THROW(check.prepare(update, {}, cancellation), UpdateWaitCancelled);
    // The cancelled wait must not be followed by a second attempt, although an answer for it is
    // still queued.
    EXPECT_EQ(http->requestCount(update.packageURL.text()), 1u);
    EXPECT_FALSE(cancellation.isCancelled());  // the downloads' own cancellation, not the caller's

    // Now the caller's own object is cancelled before the call starts. This ending is a transport
    // error of kind `cancelled`, unlike the UpdateWaitCancelled of a cancelled retry wait.
    cancellation.cancel();
    try {
        service().prepare(update, {}, cancellation);
        ADD_FAILURE() << "a cancelled prepare must not succeed";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
    }
    EXPECT_TRUE(namesIn(temporary()).empty());
}

TEST_F(PrepareTest, TheCacheKeepsOnlyTheNewPackageOfItsOwn) {
    // A two-part version: the cleaner does not know the earlier file of that name; it is replaced.
    const std::string two =
        readText(factory->build(*packages / "two.pkg", UpdatePackageFactory::genuineEntries("1.4")));
    // The name passed to checksumFile() has to match the two-part version, since the default names
    // the 1.4.0 package and would be refused.
    const AvailableUpdate update = updateFor(base, two, "1.4");
    serve(update, answer(two), answer(checksumFile(two, "Velmo-v1.4-direct.pkg")),
          answer(UpdatePackageFactory::kRequirement));
    fs::create_directories(updates());
    // Set explicitly, because the mode of a newly created folder depends on the process's umask.
    fs::permissions(updates(), fs::perms(0755));
    // Three files with three fates: the one with the new package's name is overwritten, the
    // package of an earlier version is removed, and the unrelated file stays.
    writeFile(updates() / "Velmo-v1.4-direct.pkg", "old");
    writeFile(updates() / "Velmo-v1.3.0-direct.pkg", "older");
    writeFile(updates() / "notes.txt", "kept");

    const fs::path cached = service().prepare(update);

    EXPECT_EQ(cached, updates() / "Velmo-v1.4-direct.pkg");
    EXPECT_EQ(readText(cached), two);
    EXPECT_EQ(namesIn(updates()), (std::set<std::string>{"Velmo-v1.4-direct.pkg", "notes.txt"}));
    EXPECT_EQ(modeOf(updates()) & 07777, 0755u);  // an existing folder keeps its mode
}

TEST_F(PrepareTest, AnUpdatesFolderThatIsALinkIsNotEntered) {
    const AvailableUpdate update = updateFor(base, *genuine);
    serveGenuine(update);
    // Only the parent is created as a real folder; the updates folder itself becomes a link to an
    // empty folder. If prepare() followed it, the package would turn up in `elsewhere`.
    fs::create_directories(updates().parent_path());
    fs::create_directory(home / "elsewhere");
    fs::create_directory_symlink(home / "elsewhere", updates());

    EXPECT_THROW(service().prepare(update), std::system_error);
    EXPECT_TRUE(namesIn(home / "elsewhere").empty());
    EXPECT_TRUE(namesIn(temporary()).empty());
}

// Real transfers through the local HTTPS server: redirects, a missing length, a dropped transfer,
// the size limit.
class PrepareOverHttpsTest : public PrepareFixture {
protected:
    // Proxy settings inherited from the environment could divert the requests from the local
    // server. They are removed for the whole process, before a client is made.
    PrepareOverHttpsTest() {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    }
    // The client trusts the server's own certificate authority and resolves the test host names to
    // the local server. Each call makes a new client, and the retry wait is the recording one.
    GitHubUpdateService service() {
        velmo::platform::linux_impl::LinuxHttpClient::Options options;
        options.caFile = server.caFile();
        options.resolve = server.resolveEntries();
        return GitHubUpdateService(std::make_shared<velmo::platform::linux_impl::LinuxHttpClient>(options),
                                   testHosts(), recordingWait(), locations(), factory->trust());
    }
    // A function, as the port is known only once the server is running. The update's URLs carry
    // that port.
    std::string base() const { return "https://release.test:" + std::to_string(server.port()); }
    static json file(const fs::path& path) { return json{{"bodyFile", path.string()}}; }
    static json text(const std::string& body) { return json{{"body", body}}; }
    // Routes for the update's three files; the package's answers are given.
    void serve(const AvailableUpdate& update, const std::string& checksum, json packageAnswers,
               json extraRoutes = json::object()) {
        // Written anew on each call, so a test may call serve() again with another checksum text.
        writeFile(files / "checksum", checksum);
        json routes = {
            {update.checksumURL.path(), json::array({file(files / "checksum")})},
            {update.requirementURL.path(), json::array({text(UpdatePackageFactory::kRequirement)})},
            {update.packageURL.path(), std::move(packageAnswers)},
        };
        // Adds the extra routes, such as the target of a redirect; one with the same path would
        // replace the route above.
        routes.update(extraRoutes);
        server.setScenario({{"routes", routes}});
    }
    json redirectTo(const std::string& host, const std::string& path) const {
        return json{{"status", 302}, {"headers", {{"Location", server.url(host, path)}}}, {"body", ""}};
    }

    // The refused hosts are served too. A redirect to them can therefore complete, and the refusal
    // has to come from the check of the final URL and not from a failed connection.
    velmo::testkit::HttpsTestServer server{
        {"release.test", "cdn.release-content.test", "release-content.test", "elsewhere.test"}};
    TempDir files;
};

TEST_F(PrepareOverHttpsTest, ARedirectedPackageWithoutLengthIsMeasuredAgainstItsSize) {
    // Large enough for many pieces, so that the percents show what they are measured against.
    auto entries = UpdatePackageFactory::genuineEntries("1.4.0");
    // Two million zero bytes make the package large enough to arrive in many pieces.
    entries.push_back(
        PackageEntry{.name = "Payload/Applications/Velmo.app/Contents/Resources/data", .zeros = 2000000});
    const fs::path package = factory->build(files / "large.pkg", entries);
    const std::string bytes = readText(package);
    const AvailableUpdate update = updateFor(base(), bytes);
    json blob = file(package);
    // The answer then carries no length, which leaves the announced packageSize as the measure for
    // the percents.
    blob["contentLength"] = false;
    serve(update, checksumFile(bytes), json::array({redirectTo("cdn.release-content.test", "/blob")}),
          {{"/blob", json::array({blob})}});
    ProgressLog progress;

    const fs::path cached = service().prepare(update, progress.callback(), UpdateCancellation());

    EXPECT_EQ(velmo::test::sha256sumOf(cached), update.packageDigest);
    expectWholePercents(progress.values);
    EXPECT_GE(progress.values.size(), 10u);
    // A first report below one half shows that progress is measured while the data arrives, not
    // just reported when it is complete.
    EXPECT_LT(progress.values.front(), 0.5);
    // Covers the request made after the redirect as well, so the headers must survive the change
    // of host.
    for (const auto& request : server.requests()) {
        SCOPED_TRACE(request.path);
        // A missing header gives "(none)", which fails the comparison and shows up in its message.
        // Names are compared with exact case.
        auto header = [&](const std::string& name) {
            for (const auto& [key, value] : request.headers)
                if (key == name) return value;
            return std::string("(none)");
        };
        EXPECT_EQ(header("Accept"), "application/octet-stream");
        EXPECT_EQ(header("User-Agent"), "Velmo-Updater");
        EXPECT_EQ(header("Cache-Control"), "no-store");
    }
    EXPECT_TRUE(namesIn(temporary()).empty());
}

TEST_F(PrepareOverHttpsTest, ADroppedFirstAttemptStartsItsPercentsAgain) {
    auto entries = UpdatePackageFactory::genuineEntries("1.4.0");
    entries.push_back(
        PackageEntry{.name = "Payload/Applications/Velmo.app/Contents/Resources/data", .zeros = 1000000});
    const fs::path package = factory->build(files / "large.pkg", entries);
    const std::string bytes = readText(package);
    const AvailableUpdate update = updateFor(base(), bytes);
    json cut = file(package);
    // The first answer breaks off after half of the bytes. The second entry in the list below is
    // the whole file and answers the retry.
    cut["truncateAfter"] = bytes.size() / 2;
    serve(update, checksumFile(bytes), json::array({cut, file(package)}));
    ProgressLog progress;

    service().prepare(update, progress.callback(), UpdateCancellation());

    // The first attempt climbs to about 0.5 at most and the second begins near zero again, so
    // exactly one drop is expected, with 1.0 reported once at the end.
    expectWholePercents(progress.values, 1);
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{750ms});
    EXPECT_TRUE(namesIn(temporary()).empty());
}

TEST_F(PrepareOverHttpsTest, UntrustedFinalHostsAndPlainHttpAreRefused) {
    const AvailableUpdate update = updateFor(base(), *genuine);
    writeFile(files / "genuine.pkg", *genuine);
    // Names a host that is accepted over https, so the scheme alone is what makes this target
    // unacceptable.
    const std::string plainHttp =
        "http://cdn.release-content.test:" + std::to_string(server.port()) + "/blob";
    const json plainRedirect = {{"status", 302}, {"headers", {{"Location", plainHttp}}}, {"body", ""}};
    for (const json& redirect :
         {redirectTo("elsewhere.test", "/blob"), redirectTo("release-content.test", "/blob"), plainRedirect}) {
        SCOPED_TRACE(redirect.dump());
        // The blob route would deliver the genuine package, so a followed and accepted redirect
        // would pass the size and digest checks and end in "accepted".
        serve(update, checksumFile(*genuine), json::array({redirect}),
              {{"/blob", json::array({file(files / "genuine.pkg")})}});
        try {
            service().prepare(update);
            ADD_FAILURE() << "accepted";
        } catch (const UpdateCheckError& error) {
            // A transport error is not caught here, so the plain-http redirect too must be
            // reported as an invalid download.
            EXPECT_EQ(error.code(), UpdateCheckError::invalidDownload);
        }
        EXPECT_TRUE(namesIn(temporary()).empty());
    }
}

TEST_F(PrepareOverHttpsTest, TheLargestPackageIsAcceptedAndOneByteMoreIsNot) {
    auto entries = UpdatePackageFactory::genuineEntries("1.4.0");
    // 104657600 zero bytes leave 200000 bytes below the limit for the rest of the package.
    // totalSize then sets the file to the exact limit, which the assertion below confirms before
    // the test relies on it.
    entries.push_back(PackageEntry{.name = "Payload/Applications/Velmo.app/Contents/Resources/data",
                                   .zeros = 104857600 - 200000});
    const fs::path package =
        factory->build(files / "largest.pkg", entries, {.gzip = true, .totalSize = 104857600});
    // The genuine package serves only to fill in the URLs. Size and digest are then taken from the
    // large file on disk, without loading its 100 MiB into a string.
    AvailableUpdate update = updateFor(base(), *genuine);
    update.packageSize = static_cast<std::int64_t>(fs::file_size(package));
    update.packageDigest = velmo::test::sha256sumOf(package);
    ASSERT_EQ(update.packageSize, 104857600);
    const std::string checksum = update.packageDigest + "  " + kPackageName + "\n";
    serve(update, checksum, json::array({file(package)}));
    EXPECT_EQ(velmo::test::sha256sumOf(service().prepare(update)), update.packageDigest);
    EXPECT_TRUE(factory->opensslVerifies(package));

    // One byte more than the limit, although the release announced the limit.
    serve(update, checksum, json::array({json{{"bodyBytes", 104857601}}}));
    try {
        service().prepare(update);
        ADD_FAILURE() << "accepted";
    } catch (const UpdateCheckError& error) {
        EXPECT_EQ(error.code(), UpdateCheckError::invalidDownload);
    }
    EXPECT_TRUE(namesIn(temporary()).empty());
}

}  // namespace

/*
 * Runs the update check end to end and pins its result for a wide range of release answers and
 * transport failures. One fixture talks to a local HTTPS server, the other to a simulated client;
 * both feed the service JSON from the same release builder and replace the pause before a retry
 * with one that only records its length. A test scripts the answers first, then runs the check,
 * then looks at the outcome, the requests received and the recorded waits. Answers, requests and
 * waits belong to the fixture, so a test with several rounds resets or replaces them in between.
 */
#include "updater/GitHubUpdateService.h"

#include "platform/linux/LinuxHttpClient.h"
#include "platform/sim/SimHttpClient.h"
#include "testkit/HttpsTestServer.h"
#include "updater/UpdateCheckError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>

using namespace std::chrono_literals;
using nlohmann::json;
using velmo::AvailableUpdate;
using velmo::GitHubUpdateService;
using velmo::ReleaseHosts;
using velmo::UpdateCancellation;
using velmo::UpdateCheckError;
using velmo::UpdateCheckResult;
using velmo::UpdateWaitCancelled;
using velmo::platform::HttpError;
using velmo::platform::HttpErrorKind;
using velmo::support::Url;

namespace {

// Serves both as the key under which the HTTPS server looks up its scripted answers and as the
// tail of the simulated client's endpoint. It has to equal the path the service builds, or the
// scripted answers are not the ones it gets.
const std::string kLatest = "/repos/tovimerak/velmo-updates/releases/latest";
// Exactly 64 lowercase characters. The length cases derive from it, dropping one for 63 and adding
// one for 65, and the field test expects this lowercase form back after sending it in capitals.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The tag goes into the path as written, with or without its leading v, because the service
// compares the download path with the raw tag and not with the bare version.
std::string assetUrl(const std::string& tag, const std::string& name) {
    return "https://release.test/tovimerak/velmo-updates/releases/download/" + tag + "/" + name;
}

// The digest starts as null, which is enough for the checksum and requirement files. A package
// needs a real one set afterwards, since a null digest there makes the release invalid.
json asset(const std::string& tag, const std::string& name, std::int64_t size) {
    return json{{"name", name},
                {"browser_download_url", assetUrl(tag, name)},
                {"size", size},
                {"content_type", "application/octet-stream"},
                {"digest", nullptr}};
}

// A release that passes every rule: a package, its checksum file and its requirement file.
json releaseDocument(const std::string& tag = "v1.3.0") {
    // Asset names use the version with one leading v or V removed and then a fixed lowercase v,
    // while URLs keep the tag. For "V1.3.0" the package is Velmo-v1.3.0-direct.pkg under
    // /download/V1.3.0/, and for "1.3.0" the same name sits under /download/1.3.0/.
    std::string version = tag;
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.erase(0, 1);
    // The package has to stay at index 0, the checksum file at 1 and the requirement file at 2,
    // because the tests change or remove assets by these positions.
    json package = asset(tag, "Velmo-v" + version + "-direct.pkg", 5242880);
    package["digest"] = "sha256:" + kDigest;
    // Everything here is valid on its own, so a test that changes one field knows that this field
    // caused the refusal.
    return json{{"tag_name", tag},
                {"name", "Velmo " + version},
                {"html_url", "https://release.test/tovimerak/velmo-updates/releases/tag/" + tag},
                {"draft", false},
                {"prerelease", false},
                {"body", "Release notes"},
                {"assets", json::array({package, asset(tag, "Velmo-v" + version + "-direct.pkg.sha256", 97),
                                        asset(tag, "Velmo-v" + version + "-direct.requirement.txt", 118)})}};
}

// One scripted reply for the server. A list of them is used up in order, one per request, which is
// how a test gives the first attempt and the retry different fates.
json answer(int status, const std::string& body) { return json::object({{"status", status}, {"body", body}}); }
// Takes the place of a reply: the connection ends without a response, and the client reports it as
// networkConnectionLost.
json dropped() { return json::object({{"drop", true}}); }

// Folds a returned result and the different exception types into one value, so tables can list
// successes and failures side by side.
enum class Outcome { available, current, invalidResponse, invalidRelease, decodingError, otherError };

// Tests compare these names instead of the enum values, so a failed expectation prints "current"
// and "invalidRelease" rather than bare numbers.
std::string toString(Outcome outcome) {
    switch (outcome) {
        case Outcome::available: return "available";
        case Outcome::current: return "current";
        case Outcome::invalidResponse: return "invalidResponse";
        case Outcome::invalidRelease: return "invalidRelease";
        case Outcome::decodingError: return "decodingError";
        case Outcome::otherError: return "otherError";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new enumerator has no case.
    return "?";
}

// Runs the check exactly once and turns whatever it throws into an Outcome, so a table loop goes
// on after a failing case. Tests that care about the kind of an HttpError call the service
// directly, because here it becomes otherError.
Outcome outcomeOf(const std::function<UpdateCheckResult()>& check) {
    try {
        return check().isAvailable() ? Outcome::available : Outcome::current;
    } catch (const UpdateCheckError& error) {
        // An UpdateCheckError with any code other than these two leaves the handler without
        // returning and ends at the otherError below.
        if (error.code() == UpdateCheckError::invalidResponse) return Outcome::invalidResponse;
        if (error.code() == UpdateCheckError::invalidRelease) return Outcome::invalidRelease;
    } catch (const GitHubUpdateService::DecodingError&) {
        return Outcome::decodingError;
    } catch (...) {
    }
    return Outcome::otherError;
}

// Stands in for the public hosts with names under .test, a domain reserved for testing, so they
// mean something only through the client's own resolve entries or the simulation. The storage host
// is filled in as well, yet a release that lists its package there is still refused: the listed
// URL must be on siteHost.
ReleaseHosts testHosts(std::uint16_t apiPort) {
    return ReleaseHosts{.apiHost = "api.release.test",
                        .apiPort = apiPort,
                        .siteHost = "release.test",
                        .assetStorageHost = "objects.release-content.test",
                        .userContentDomain = "release-content.test"};
}

// The release client against the local HTTPS release server, with a wait that only records.
class ReleaseCheckTest : public ::testing::Test {
protected:
    // Proxy variables inherited from the shell could lead requests away from the local server.
    // They are removed for the whole process and not put back afterwards.
    ReleaseCheckTest() {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    }

    // Resolve entries lead the test host names to the local server. Without the CA file the client
    // has no reason to accept that server's certificate, which is the situation the certificate
    // test needs.
    std::shared_ptr<velmo::platform::HttpClient> client(bool trustTestCa = true) const {
        velmo::platform::linux_impl::LinuxHttpClient::Options options;
        if (trustTestCa) options.caFile = server.caFile();
        options.resolve = server.resolveEntries();
        return std::make_shared<velmo::platform::linux_impl::LinuxHttpClient>(options);
    }
    // The wait returns at once after noting the delay, so retries cost no time. It captures the
    // fixture, so the returned service must not be used after the fixture is gone.
    GitHubUpdateService service(bool trustTestCa = true) {
        return GitHubUpdateService(
            client(trustTestCa), testHosts(server.port()),
            [this](std::chrono::nanoseconds delay, const UpdateCancellation&) { waits.push_back(delay); });
    }
    // Replaces the scripted answers with a single 200, so it can be called again for each case in
    // a loop.
    void serve(const json& document) { server.setAnswers(kLatest, json::array({answer(200, document.dump())})); }

    velmo::testkit::HttpsTestServer server{{"api.release.test", "release.test"}};
    std::vector<std::chrono::nanoseconds> waits;
};

TEST_F(ReleaseCheckTest, ACompleteNewerReleaseIsOfferedWithEveryField) {
    json document = releaseDocument("v1.3.0");
    // Prefix and digits are sent in capitals, while the expected digest is lowercase without a
    // prefix. This shows that the prefix matches in either case and that the service normalizes
    // the digits.
    std::string upper = kDigest;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    document["assets"][0]["digest"] = "SHA256:" + upper;
    serve(document);

    const UpdateCheckResult result = service().check("1.2.0");
    // The version loses the v of the tag, but the URLs keep it. Comparing the whole struct makes a
    // wrong or swapped field fail, for example the checksum and requirement URLs exchanged.
    const AvailableUpdate expected{
        .version = "1.3.0",
        .releaseURL = *Url::parse("https://release.test/tovimerak/velmo-updates/releases/tag/v1.3.0"),
        .packageURL = *Url::parse(assetUrl("v1.3.0", "Velmo-v1.3.0-direct.pkg")),
        .checksumURL = *Url::parse(assetUrl("v1.3.0", "Velmo-v1.3.0-direct.pkg.sha256")),
        .requirementURL = *Url::parse(assetUrl("v1.3.0", "Velmo-v1.3.0-direct.requirement.txt")),
        .packageSize = 5242880,
        .packageDigest = kDigest,
    };
    EXPECT_EQ(result, UpdateCheckResult::available(expected));
    EXPECT_TRUE(waits.empty());
}

// ElementsAre demands this order and no extra entries, so a header added by the service or the
// client breaks the test. Host comes on top of the three and carries the port because the server
// does not listen on the default one. The trailing space in the version shows that it reaches
// User-Agent untrimmed.
TEST_F(ReleaseCheckTest, SendsOneGetWithExactlyTheThreeHeaders) {
    serve(releaseDocument());
    service().check("1.2.0 ");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, kLatest);
    using Header = std::pair<std::string, std::string>;
    EXPECT_THAT(requests[0].headers,
                ::testing::ElementsAre(Header{"Host", "api.release.test:" + std::to_string(server.port())},
                                       Header{"Accept", "application/vnd.github+json"},
                                       Header{"User-Agent", "Velmo/1.2.0 "},  // the version as passed
                                       Header{"Cache-Control", "no-store"}));
}

// Each reply carries a complete, valid release, so the status alone can cause the refusal. Even
// 203 and 206, which count as success in HTTP, are turned down, and 503 is final although a
// dropped connection would be tried again.
TEST_F(ReleaseCheckTest, OnlyStatus200IsAnAnswer) {
    auto check = service();
    for (int status : {203, 204, 206, 301, 304, 404, 500, 503}) {
        server.setAnswers(kLatest, json::array({answer(status, releaseDocument().dump())}));
        EXPECT_EQ(toString(outcomeOf([&] { return check.check("1.2.0"); })), "invalidResponse") << status;
    }
    EXPECT_TRUE(waits.empty()) << "an unwanted status is not retried";
}

// Separates documents that cannot be read from releases that can be read but break a rule. A
// numeric digest fails here, for instance, while a null one decodes and is later refused as
// invalidRelease.
TEST_F(ReleaseCheckTest, AMalformedOrIncompleteDocumentFailsToDecode) {
    auto without = [](const char* key) {
        json d = releaseDocument();
        d.erase(key);
        return d.dump();
    };
    auto withValue = [](const char* key, json value) {
        json d = releaseDocument();
        d[key] = std::move(value);
        return d.dump();
    };
    // A discarded value asks for the key to be erased; anything else, null included, is stored.
    // Null could not be the marker, since a null field and an absent field are different inputs.
    auto withAssetValue = [](std::size_t index, const char* key, json value) {
        json d = releaseDocument();
        if (value.is_discarded())
            d["assets"][index].erase(key);
        else
            d["assets"][index][key] = std::move(value);
        return d.dump();
    };
    auto withExtraAsset = [](json extra) {
        json d = releaseDocument();
        d["assets"].push_back(std::move(extra));
        return d.dump();
    };
    const json removed = json(json::value_t::discarded);
    // The size 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit integer but not a
    // signed one, so it must fail instead of wrapping to -1. The last two entries show that
    // decoding covers the whole asset list, so a broken asset spoils the document even if the
    // update has no use for it.
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"empty body", ""},
        {"cut short", releaseDocument().dump().substr(0, 80)},
        {"not JSON", "<html>rate limited</html>"},
        {"an array", "[]"},
        {"no tag_name", without("tag_name")},
        {"no html_url", without("html_url")},
        {"no draft", without("draft")},
        {"no prerelease", without("prerelease")},
        {"no assets", without("assets")},
        {"tag_name a number", withValue("tag_name", 130)},
        {"draft a string", withValue("draft", "false")},
        {"prerelease null", withValue("prerelease", nullptr)},
        {"assets an object", withValue("assets", json::object())},
        {"html_url not a URL", withValue("html_url", "https://release.test/a b")},
        {"html_url empty", withValue("html_url", "")},
        {"asset without size", withAssetValue(1, "size", removed)},
        {"asset without name", withAssetValue(2, "name", removed)},
        {"asset without URL", withAssetValue(0, "browser_download_url", removed)},
        {"size a fraction", withAssetValue(0, "size", 1.5)},
        {"size a string", withAssetValue(0, "size", "100")},
        {"size beyond 64 bits", withAssetValue(0, "size", 18446744073709551615ull)},
        {"digest a number", withAssetValue(0, "digest", 5)},
        {"asset URL with a space", withAssetValue(1, "browser_download_url", "https://release.test/a b")},
        {"an unused asset without size", withExtraAsset({{"name", "notes.txt"},
                                                         {"browser_download_url", "https://release.test/n"}})},
        {"an asset that is not an object", withExtraAsset("notes.txt")},
    };
    auto check = service();
    // One service handles all bodies in turn, so a failed decode must leave nothing behind that
    // changes the next check.
    for (const auto& [name, body] : bodies) {
        server.setAnswers(kLatest, json::array({answer(200, body)}));
        EXPECT_EQ(toString(outcomeOf([&] { return check.check("1.2.0"); })), "decodingError") << name;
    }
}

TEST_F(ReleaseCheckTest, ADocumentLongerThanOneMebibyteFailsToDecode) {
    const std::string document = releaseDocument().dump();
    auto check = service();
    // The limit is 1024 * 1024 = 1048576 bytes, inclusive; one byte more fails.
    for (const auto& [size, expected] :
         {std::pair{1048576u, Outcome::available}, {1048577u, Outcome::decodingError}}) {
        // JSON allows trailing spaces, so the padded text still holds the same valid release and
        // only its length decides. The subtraction is unsigned, so the document has to be shorter
        // than the target size.
        const std::string padded = document + std::string(size - document.size(), ' ');
        server.setAnswers(kLatest, json::array({answer(200, padded)}));
        EXPECT_EQ(toString(outcomeOf([&] { return check.check("1.2.0"); })), toString(expected)) << size;
    }
}

// Each case starts from the valid release, makes one change and names the expected outcome. Pairs
// on both sides of a limit fix where it lies: 104857600 bytes, which is 100 * 1024 * 1024, is
// accepted and one byte more is refused.
TEST_F(ReleaseCheckTest, EveryReleaseAndAssetRule) {
    using Change = std::function<void(json&)>;
    auto assetAt = [](json& d, std::size_t i) -> json& { return d["assets"][i]; };
    // The inner lambda copies the index and the URL, because both are gone by the time the loop
    // applies the change.
    auto setUrl = [&](std::size_t i, std::string url) {
        return Change([=](json& d) { d["assets"][i]["browser_download_url"] = url; });
    };
    const std::string pkg = "Velmo-v1.3.0-direct.pkg";
    // The running version comes last with a default, so only cases about version order or the
    // order of checks have to give one.
    struct Case {
        std::string name;
        Change change;
        Outcome expected;
        std::string currentVersion = "1.2.0";
    };
    // Some cases fix the order of the checks. A draft or a page on a foreign host is
    // invalidRelease even for 9.0.0, so those rules come before the version; an empty asset list
    // is still current for 1.10.0, so assets are looked at only for a newer release. That case
    // also needs numeric comparison, as 10 is above 3 although "1.10.0" sorts before "1.3.0" as
    // text. A missing part counts as zero: tag v1.3 equals 1.3.0.
    const std::vector<Case> cases = {
        {"the release as published", [](json&) {}, Outcome::available},

        // Final releases only, checked before the version.
        {"draft", [](json& d) { d["draft"] = true; }, Outcome::invalidRelease},
        {"draft of an older version", [](json& d) { d["draft"] = true; }, Outcome::invalidRelease, "9.0.0"},
        {"prerelease", [](json& d) { d["prerelease"] = true; }, Outcome::invalidRelease},

        // The release page lies in the program's own repository on the release site.
        {"page on another host", [](json& d) { d["html_url"] = "https://mirror.test/tovimerak/velmo-updates/releases/tag/v1.3.0"; }, Outcome::invalidRelease},
        {"page over http", [](json& d) { d["html_url"] = "http://release.test/tovimerak/velmo-updates/releases/tag/v1.3.0"; }, Outcome::invalidRelease},
        {"page in another repository", [](json& d) { d["html_url"] = "https://release.test/someone/velmo-updates/releases/tag/v1.3.0"; }, Outcome::invalidRelease},
        {"page outside the releases", [](json& d) { d["html_url"] = "https://release.test/tovimerak/velmo-updates/tags"; }, Outcome::invalidRelease},
        {"page without a host", [](json& d) { d["html_url"] = "https:///tovimerak/velmo-updates/releases/tag/v1.3.0"; }, Outcome::invalidRelease},
        {"page as a relative URL", [](json& d) { d["html_url"] = "/tovimerak/velmo-updates/releases/tag/v1.3.0"; }, Outcome::invalidRelease},
        {"page that climbs out", [](json& d) { d["html_url"] = "https://release.test/tovimerak/velmo-updates/releases/../../someone/else"; }, Outcome::invalidRelease},
        {"page that climbs out by escapes", [](json& d) { d["html_url"] = "https://release.test/tovimerak/velmo-updates/releases/%2E%2e/%2e./someone/else"; }, Outcome::invalidRelease},
        {"page behind a dot segment", [](json& d) { d["html_url"] = "https://release.test/tovimerak/velmo-updates/releases/./tag/v1.3.0"; }, Outcome::invalidRelease},
        {"page with an escaped slash", [](json& d) { d["html_url"] = "https://release.test/tovimerak/velmo-updates/releases/tag%2Fv1.3.0"; }, Outcome::invalidRelease},
        {"page with dots inside its names", [](json& d) { d["html_url"] = "https://release.test/tovimerak/velmo-updates/releases/.../v1.3.0.."; }, Outcome::available},
        {"page of a current release on another host", [](json& d) { d["html_url"] = "https://mirror.test/x"; }, Outcome::invalidRelease, "9.0.0"},

        // Not newer: current, whatever the assets.
        {"same version", [](json&) {}, Outcome::current, "1.3.0"},
        {"same version in two parts", [](json& d) { d["tag_name"] = "v1.3"; }, Outcome::current, "1.3.0"},
        {"older version", [](json& d) { d["assets"] = json::array(); }, Outcome::current, "1.10.0"},
        {"tag with a pre-release label", [](json& d) { d["tag_name"] = "v1.3.0-beta"; }, Outcome::current},
        {"tag that is no version", [](json& d) { d["tag_name"] = "latest"; }, Outcome::current},
        {"running version that is no version", [](json&) {}, Outcome::current, "dev"},

        // The three assets by their exact names.
        {"no package", [&](json& d) { d["assets"].erase(0); }, Outcome::invalidRelease},
        {"no checksum file", [&](json& d) { d["assets"].erase(1); }, Outcome::invalidRelease},
        {"no requirement file", [&](json& d) { d["assets"].erase(2); }, Outcome::invalidRelease},
        {"package name in another case", [&](json& d) { assetAt(d, 0)["name"] = "velmo-v1.3.0-direct.pkg"; }, Outcome::invalidRelease},
        {"extra assets", [](json& d) {
             // Unneeded assets at both ends show that the lookup goes by name and not by position.
             // The zip has size 0, so the size rule applies to the package alone.
             d["assets"].push_back(asset("v1.3.0", "Velmo-v1.3.0-notes.md", 10));
             d["assets"].insert(d["assets"].begin(), asset("v1.3.0", "Velmo-v1.3.0.zip", 0));
         }, Outcome::available},
        {"a second package after a good one", [&](json& d) {
             // The first asset with the package name counts. This copy comes later, so its size of
             // 0 is not held against the release.
             json second = d["assets"][0];
             second["size"] = 0;
             d["assets"].push_back(second);
         }, Outcome::available},
        {"a bad package before a good one", [&](json& d) {
             // The same duplicate, now in front: the first match is taken and fails on its size,
             // and the good package behind it is not tried.
             json first = d["assets"][0];
             first["size"] = 0;
             d["assets"].insert(d["assets"].begin(), first);
         }, Outcome::invalidRelease},
        {"tag without v", [](json& d) { d = releaseDocument("1.3.0"); }, Outcome::available},
        {"tag with capital V", [](json& d) { d = releaseDocument("V1.3.0"); }, Outcome::available},
        {"names from the tag with v, path from the tag without", [&](json& d) {
             // Only the tag changes. The expected names are still Velmo-v1.3.0-direct.*, so all
             // three assets are found, but their URLs lie under /download/v1.3.0/ where the tag
             // now calls for /download/1.3.0/.
             d["tag_name"] = "1.3.0";
         }, Outcome::invalidRelease},

        // Package size.
        {"size 0", [&](json& d) { assetAt(d, 0)["size"] = 0; }, Outcome::invalidRelease},
        {"size -1", [&](json& d) { assetAt(d, 0)["size"] = -1; }, Outcome::invalidRelease},
        {"size 1", [&](json& d) { assetAt(d, 0)["size"] = 1; }, Outcome::available},
        {"size 104857600", [&](json& d) { assetAt(d, 0)["size"] = 104857600; }, Outcome::available},
        {"size 104857601", [&](json& d) { assetAt(d, 0)["size"] = 104857601; }, Outcome::invalidRelease},
        {"checksum file of any size", [&](json& d) { assetAt(d, 1)["size"] = 0; }, Outcome::available},

        // Package digest.
        {"no digest", [&](json& d) { assetAt(d, 0).erase("digest"); }, Outcome::invalidRelease},
        {"null digest", [&](json& d) { assetAt(d, 0)["digest"] = nullptr; }, Outcome::invalidRelease},
        {"digest of 63 characters", [&](json& d) { assetAt(d, 0)["digest"] = "sha256:" + kDigest.substr(1); }, Outcome::invalidRelease},
        {"digest of 65 characters", [&](json& d) { assetAt(d, 0)["digest"] = "sha256:" + kDigest + "0"; }, Outcome::invalidRelease},
        {"digest of another kind", [&](json& d) { assetAt(d, 0)["digest"] = "sha512:" + kDigest; }, Outcome::invalidRelease},
        {"digest without its prefix", [&](json& d) { assetAt(d, 0)["digest"] = kDigest; }, Outcome::invalidRelease},
        {"digest not hexadecimal", [&](json& d) { assetAt(d, 0)["digest"] = "sha256:" + std::string(64, 'z'); }, Outcome::available},
        {"checksum file without digest", [&](json& d) { assetAt(d, 1).erase("digest"); }, Outcome::available},

        // Asset URLs: https, the release site, the download path of this tag, nothing after it.
        {"package with a query", setUrl(0, assetUrl("v1.3.0", pkg) + "?token=1"), Outcome::invalidRelease},
        {"package with an empty query", setUrl(0, assetUrl("v1.3.0", pkg) + "?"), Outcome::invalidRelease},
        {"package with a fragment", setUrl(0, assetUrl("v1.3.0", pkg) + "#x"), Outcome::invalidRelease},
        {"package with an empty fragment", setUrl(0, assetUrl("v1.3.0", pkg) + "#"), Outcome::invalidRelease},
        {"checksum file with a query", setUrl(1, assetUrl("v1.3.0", pkg + ".sha256") + "?a"), Outcome::invalidRelease},
        {"requirement file with a fragment", setUrl(2, assetUrl("v1.3.0", "Velmo-v1.3.0-direct.requirement.txt") + "#a"), Outcome::invalidRelease},
        {"package under another tag", setUrl(0, assetUrl("v1.2.0", pkg)), Outcome::invalidRelease},
        {"package under the normalized tag", setUrl(0, assetUrl("1.3.0", pkg)), Outcome::invalidRelease},
        {"package with another file name", setUrl(0, assetUrl("v1.3.0", "Velmo-v1.3.0-direct.dmg")), Outcome::invalidRelease},
        {"package over http", setUrl(0, "http://release.test/tovimerak/velmo-updates/releases/download/v1.3.0/" + pkg), Outcome::invalidRelease},
        {"package on the API host", setUrl(0, "https://api.release.test/tovimerak/velmo-updates/releases/download/v1.3.0/" + pkg), Outcome::invalidRelease},
        {"package on another host", setUrl(0, "https://objects.release-content.test/tovimerak/velmo-updates/releases/download/v1.3.0/" + pkg), Outcome::invalidRelease},
        {"package path with escapes", setUrl(0, "https://release.test/tovimerak/velmo-updates/releases/download/v1.3.0/Velmo-v1.3.0-direct%2Epkg"), Outcome::available},
        {"package path that climbs out", setUrl(0, "https://release.test/tovimerak/velmo-updates/releases/download/v1.3.0/../v1.3.0/" + pkg), Outcome::invalidRelease},
    };

    auto check = service();
    for (const auto& c : cases) {
        // A fresh document for each case keeps one change from leaking into the next.
        json document = releaseDocument();
        c.change(document);
        serve(document);
        EXPECT_EQ(toString(outcomeOf([&] { return check.check(c.currentVersion); })), toString(c.expected))
            << c.name;
    }
    EXPECT_TRUE(waits.empty());
}

// Goes through three scripts: a drop then a good answer, two drops, and a drop then a bad status.
// One retry is allowed, and its answer is judged like a first one.
TEST_F(ReleaseCheckTest, ADroppedConnectionIsSentAgainOnceAfterTheWait) {
    auto check = service();
    const std::string good = releaseDocument().dump();

    server.setAnswers(kLatest, json::array({dropped(), answer(200, good)}));
    EXPECT_TRUE(check.check("1.2.0").isAvailable());
    EXPECT_EQ(server.requests().size(), 2u);
    // Exactly one wait of 750 ms, passed to the wait function before the second request.
    EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{750000000ns});

    // The server's request log and the recorded waits both build up, so they are cleared before
    // the counts of the next round.
    server.clearRequests();
    waits.clear();
    // The third answer is good on purpose: a third attempt would succeed and show up as a missing
    // exception.
    server.setAnswers(kLatest, json::array({dropped(), dropped(), answer(200, good)}));
    try {
        check.check("1.2.0");
        ADD_FAILURE() << "two dropped connections must fail the check";
    } catch (const HttpError& error) {
        // An error of any other type is not caught here and fails the test by itself.
        EXPECT_EQ(error.kind(), HttpErrorKind::networkConnectionLost);
    }
    EXPECT_EQ(server.requests().size(), 2u) << "never a third attempt";
    EXPECT_EQ(waits.size(), 1u);

    server.clearRequests();
    waits.clear();
    // The 503 arrives on the retry and ends the check as invalidResponse, the same result as on a
    // first attempt.
    server.setAnswers(kLatest, json::array({dropped(), answer(503, "busy")}));
    EXPECT_EQ(toString(outcomeOf([&] { return check.check("1.2.0"); })), "invalidResponse");
    EXPECT_EQ(server.requests().size(), 2u);
}

// The TLS handshake fails before any HTTP request is sent, so the server's log stays empty. Empty
// waits show that the failure was treated as final, not as a passing network fault.
TEST_F(ReleaseCheckTest, AnUntrustedCertificateIsNeitherAcceptedNorRetried) {
    serve(releaseDocument());
    auto check = service(false);
    try {
        check.check("1.2.0");
        ADD_FAILURE() << "the server's certificate is not from a trusted CA";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::badServerCertificate);
    }
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(server.requests().empty());
}

// The retry rule on the simulated client: which failures are sent again.
class RetryRuleTest : public ::testing::Test {
protected:
    RetryRuleTest() {
        ok.status = 200;
        ok.body = releaseDocument().dump();
    }
    // An empty function means the recording wait; a test may pass its own instead. The service
    // receives the client that http points to at this moment, so a test that replaces http has to
    // do so before calling this.
    GitHubUpdateService service(velmo::UpdateRetryWait wait = {}) {
        if (!wait) wait = [this](std::chrono::nanoseconds delay, const UpdateCancellation&) { waits.push_back(delay); };
        return GitHubUpdateService(http, testHosts(0), std::move(wait));
    }
    // Has no port, which matches the URL the service builds when the port in testHosts is 0.
    const std::string endpoint = "https://api.release.test" + kLatest;
    // Shared with the service, so the test can still read the requests after the check has run.
    std::shared_ptr<velmo::platform::sim::SimHttpClient> http = std::make_shared<velmo::platform::sim::SimHttpClient>();
    velmo::platform::HttpResponse ok;
    std::vector<std::chrono::nanoseconds> waits;
};

// Lists the kinds that are retried next to those that are not, so a change to the rule in either
// direction fails. The good answer is queued behind the failure in both groups: a retried check
// succeeds with it, and a wrongly retried one is noticed because no error reaches the caller.
TEST_F(RetryRuleTest, OnlyTheSixTransientKindsAreRetried) {
    const std::vector<std::pair<HttpErrorKind, bool>> kinds = {
        {HttpErrorKind::timedOut, true},
        {HttpErrorKind::networkConnectionLost, true},
        {HttpErrorKind::cannotConnectToHost, true},
        {HttpErrorKind::cannotFindHost, true},
        {HttpErrorKind::dnsLookupFailed, true},
        {HttpErrorKind::notConnectedToInternet, true},
        {HttpErrorKind::secureConnectionFailed, false},
        {HttpErrorKind::badServerCertificate, false},
        {HttpErrorKind::cancelled, false},
        {HttpErrorKind::unsupportedURL, false},
        {HttpErrorKind::badURL, false},
        {HttpErrorKind::tooManyRedirects, false},
        {HttpErrorKind::badServerResponse, false},
        {HttpErrorKind::unknown, false},
    };
    for (const auto& [kind, transient] : kinds) {
        SCOPED_TRACE(std::string(velmo::platform::toString(kind)));
        // A new client for each kind, since a kind that is not retried leaves its good answer
        // unused in the queue and request counts would add up.
        http = std::make_shared<velmo::platform::sim::SimHttpClient>();
        waits.clear();
        http->fail(endpoint, kind);
        http->respond(endpoint, ok);
        auto check = service();
        if (transient) {
            EXPECT_TRUE(check.check("1.2.0").isAvailable());
            EXPECT_EQ(http->requestCount(endpoint), 2u);
            EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{750ms});
        } else {
            try {
                check.check("1.2.0");
                ADD_FAILURE() << "the error must reach the caller";
            } catch (const HttpError& error) {
                EXPECT_EQ(error.kind(), kind);
            }
            EXPECT_EQ(http->requestCount(endpoint), 1u);
            EXPECT_TRUE(waits.empty());
        }
    }
}

// The two failures differ in kind so that the test can tell which one surfaces: the timeout is
// dropped and the error of the second attempt is thrown.
TEST_F(RetryRuleTest, TheSecondErrorIsThrownEvenWhenItIsTransient) {
    http->fail(endpoint, HttpErrorKind::timedOut);
    http->fail(endpoint, HttpErrorKind::cannotFindHost);
    http->respond(endpoint, ok);
    try {
        service().check("1.2.0");
        ADD_FAILURE() << "the check must fail";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::cannotFindHost);
    }
    EXPECT_EQ(http->requestCount(endpoint), 2u);
    EXPECT_EQ(waits.size(), 1u);
}

TEST_F(RetryRuleTest, ACancelledWaitEndsTheCheckWithoutASecondRequest) {
    http->fail(endpoint, HttpErrorKind::networkConnectionLost);
    http->respond(endpoint, ok);
    // Cancels from inside the wait, then calls the real wait function, which throws because of it.
    // The exception has to pass through the check unchanged, and the good answer queued behind
    // stays unrequested.
    auto check = service([](std::chrono::nanoseconds delay, const UpdateCancellation& cancellation) {
        cancellation.cancel();  // as if the user gave up while the check waited
        velmo::waitBeforeRetry(delay, cancellation);
    });
    EXPECT_THROW(check.check("1.2.0", UpdateCancellation()), UpdateWaitCancelled);
    EXPECT_EQ(http->requestCount(endpoint), 1u);
}

// The cancellation is set before the check starts, and a good answer is ready. The client can
// report cancelled only if the service handed the cancellation on with the request, and that kind
// is not retried.
TEST_F(RetryRuleTest, TheRequestCarriesTheCheckCancellation) {
    http->respond(endpoint, ok);
    UpdateCancellation cancellation;
    cancellation.cancel();
    try {
        service().check("1.2.0", cancellation);
        ADD_FAILURE() << "a cancelled check must not succeed";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::cancelled);
    }
    EXPECT_TRUE(waits.empty());
}

// Both limits travel on the request, so the client can enforce them while the transfer is running.
// The body limit equals the document limit tested against the HTTPS server.
TEST_F(RetryRuleTest, TheCheckWaitsAtMostThirtySecondsAndReadsAtMostOneMebibyte) {
    http->respond(endpoint, ok);
    service().check("1.2.0");
    const auto requests = http->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].timeout, std::optional(30s));
    EXPECT_EQ(requests[0].maximumBodyBytes, std::optional<std::int64_t>(1048576));
}

TEST(GitHubUpdateServiceHosts, ANullHttpClientIsRefusedAtConstruction) {
    EXPECT_THROW(GitHubUpdateService(nullptr), std::invalid_argument);
}

// Built without hosts, the service falls back to its defaults, and the scripted URL pins the API
// address. Version 0.0.1 is older than 1.0.0 and would give a plain current result, so the
// exception shows that the page's host is checked against the default site first.
TEST(GitHubUpdateServiceHosts, TheProgramAsksTheOfficialReleasesApi) {
    auto http = std::make_shared<velmo::platform::sim::SimHttpClient>();
    velmo::platform::HttpResponse current;
    current.status = 200;
    current.body = releaseDocument("v0.0.1").dump();
    http->respond("https://api.github.com/repos/tovimerak/velmo-updates/releases/latest", current);
    GitHubUpdateService service(http);
    // An html_url on the test host fails the official site-host rule.
    EXPECT_THROW(service.check("1.0.0"), UpdateCheckError);
    EXPECT_EQ(http->requests().size(), 1u);
}

TEST(UpdateRetryWait, TheRealWaitEndsAtOnceWhenCancelled) {
    UpdateCancellation before;
    before.cancel();
    EXPECT_THROW(velmo::waitBeforeRetry(1h, before), UpdateWaitCancelled);

    UpdateCancellation during;
    // The cancel below may come before or after this thread starts to wait, and both orders must
    // end it. The future is declared after the cancellation, so its destructor, which waits for
    // the thread, runs while the cancellation still exists.
    auto waiting = std::async(std::launch::async, [&] { velmo::waitBeforeRetry(1h, during); });
    during.cancel();
    // Ten seconds leaves room for a slow machine yet is far below the hour asked for, so being
    // ready means the wait was cut short. get() then rethrows the exception from the other thread.
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(waiting.get(), UpdateWaitCancelled);

    // A zero delay without cancellation returns normally, so the exception stands for cancellation
    // and not for the end of the wait.
    EXPECT_NO_THROW(velmo::waitBeforeRetry(0ns, UpdateCancellation()));
}

// These texts are shown to users and compared character by character, so a change of wording has
// to be made here too.
TEST(UpdateCheckError, CarriesTheUserTexts) {
    using E = UpdateCheckError;
    EXPECT_STREQ(E(E::invalidResponse).what(), "Server update ngasih jawaban yang nggak valid.");
    EXPECT_STREQ(E(E::invalidRelease).what(), "Info versi terbaru belum bisa diverifikasi.");
    EXPECT_STREQ(E(E::invalidDownload).what(), "Paket update belum bisa didownload dengan aman.");
    EXPECT_STREQ(E(E::invalidChecksum).what(), "Paket update rusak atau checksum-nya nggak cocok.");
    EXPECT_STREQ(E(E::invalidPackage).what(), "Identitas paket update bukan Velmo resmi.");
}

}  // namespace

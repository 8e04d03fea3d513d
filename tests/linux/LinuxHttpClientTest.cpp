/*
 * Runs LinuxHttpClient against an HTTPS server on this machine and compares what the client
 * returns with what the server logged. The fixture hands the server's CA file and resolve entries
 * to the client, so the invented host names lead to the local port and pass verification. A test
 * scripts the answers first, then sends or downloads, and reads the request log last. Failed
 * transfers throw HttpError, which a helper reduces to its kind. The mapping from libcurl results
 * to those kinds is checked separately, without a server.
 */
#include "platform/linux/LinuxHttpClient.h"
#include "testkit/HttpsTestServer.h"
#include "testkit/TempDir.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;
using velmo::platform::HttpError;
using velmo::platform::HttpErrorKind;
using velmo::platform::HttpRequest;
using velmo::platform::HttpResponse;
using velmo::platform::linux_impl::LinuxHttpClient;
using velmo::testkit::HttpsTestServer;

namespace {

// Runs the transfer and returns the kind of the HttpError it throws. A transfer that ends normally
// is recorded as a test failure here, so a caller cannot pass by accident even if it expects
// unknown. Exceptions of other types go on to the caller.
HttpErrorKind errorOf(const std::function<void()>& transfer) {
    try {
        transfer();
    } catch (const HttpError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the transfer did not fail";
    return HttpErrorKind::unknown;
}

// gtest builds a new fixture for each test, so scripted answers and the request log start afresh
// and the counts in one test do not depend on another.
class LinuxHttpClientTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the variables are still set while the client
    // is constructed. They only have to be gone by the first transfer, which is when libcurl looks
    // for them.
    LinuxHttpClientTest() {
        // The server is on this machine: a proxy from the environment must not come between.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    }

    // Tests that need a different client start from a copy of these options and change single
    // fields, so trust and name resolution otherwise stay as they are for the shared client.
    LinuxHttpClient::Options options() const {
        LinuxHttpClient::Options o;
        o.caFile = server.caFile();
        o.resolve = server.resolveEntries();
        return o;
    }
    HttpRequest get(const std::string& path) const {
        HttpRequest request;
        request.url = server.url("release.test", path);
        return request;
    }

    // The server has to be declared before the client: members are initialised in declaration
    // order, and the client's initialiser calls options(), which reads the server. Destruction
    // runs the other way round, so the client is gone before its server.
    HttpsTestServer server{{"release.test", "api.release.test"}};
    LinuxHttpClient client{options()};
};

TEST_F(LinuxHttpClientTest, SendsExactlyTheGivenHeadersAndReturnsTheWholeAnswer) {
    server.setScenario({{"routes",
                         {{"/doc", {{{"status", 200}, {"body", "hello"}, {"headers", {{"X-Answer", "42"}}}}}},
                          {"/missing", {{{"status", 404}, {"body", "gone"}}}}}}});
    HttpRequest request = get("/doc");
    request.headers = {{"Accept", "application/test"}, {"User-Agent", "Velmo/1.0"}, {"Cache-Control", "no-store"}};

    const HttpResponse response = client.send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
    EXPECT_EQ(response.bodyBytes, 5);
    EXPECT_FALSE(response.bodyExceededLimit);
    // The server sends X-Answer and the lookup uses x-answer: header names are compared without
    // regard to case.
    EXPECT_EQ(response.header("x-answer"), "42");
    // Without a redirect the final URL is the requested one, unchanged.
    EXPECT_EQ(response.finalUrl, request.url);

    const auto logged = server.requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].method, "GET");
    EXPECT_EQ(logged[0].path, "/doc");
    using Header = std::pair<std::string, std::string>;
    // ElementsAre checks both number and order: Host first, then the three given headers as they
    // were listed. Anything that the client or libcurl added on its own would fail the match.
    EXPECT_THAT(logged[0].headers,
                ::testing::ElementsAre(Header{"Host", "release.test:" + std::to_string(server.port())},
                                       Header{"Accept", "application/test"}, Header{"User-Agent", "Velmo/1.0"},
                                       Header{"Cache-Control", "no-store"}));

    // A status other than 200 is an answer, not an error.
    const HttpResponse missing = client.send(get("/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "gone");
}

TEST_F(LinuxHttpClientTest, FollowsHttpsRedirectsAndKeepsNoCookie) {
    // The target lies on the second host name, so the redirect also crosses from one host to
    // another.
    const std::string target = server.url("api.release.test", "/end");
    server.setScenario(
        {{"routes",
          {{"/start", {{{"status", 302}, {"headers", {{"Location", target}, {"Set-Cookie", "session=1; Path=/"}}}}}},
           {"/end", {{{"status", 200}, {"body", "done"}, {"headers", {{"Set-Cookie", "other=2"}}}}}}}}});

    const HttpResponse response = client.send(get("/start"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "done");
    EXPECT_EQ(response.finalUrl, target);
    EXPECT_FALSE(response.header("Location")) << "headers are those of the last answer";
    // The second round is what shows that nothing is kept. Had the first round's Set-Cookie been
    // stored, this one would send a Cookie header.
    client.send(get("/start"));

    const auto logged = server.requests();
    // Two sends with one redirect each make 2 x 2 = 4 requests.
    ASSERT_EQ(logged.size(), 4u);
    for (const auto& request : logged)
        for (const auto& [name, value] : request.headers) EXPECT_NE(name, "Cookie") << request.path;
}

TEST_F(LinuxHttpClientTest, RefusesPlainHttpAlsoAsARedirectTarget) {
    // Host and port are those of the HTTPS server and only the scheme differs, so the scheme is
    // what the client has to object to.
    const std::string plain = "http://release.test:" + std::to_string(server.port()) + "/end";
    server.setAnswers("/start", {{{"status", 302}, {"headers", {{"Location", plain}}}}});

    HttpRequest direct;
    direct.url = plain;
    EXPECT_EQ(errorOf([&] { client.send(direct); }), HttpErrorKind::unsupportedURL);
    EXPECT_EQ(errorOf([&] { client.send(get("/start")); }), HttpErrorKind::unsupportedURL);
    // The direct request is refused before anything is sent. The second one reaches /start over
    // HTTPS and is logged, but its plain target is not fetched.
    EXPECT_EQ(server.requests().size(), 1u) << "only the redirecting request reached a server";
}

TEST_F(LinuxHttpClientTest, VerifiesTheServerCertificateAndItsName) {
    server.setAnswers("/doc", {{{"body", "secret"}}});

    // Only the resolve entries are filled in. The connection therefore reaches the test server,
    // while caFile keeps its default and the issuer of the server's certificate stays unknown.
    LinuxHttpClient::Options systemTrust;
    systemTrust.resolve = server.resolveEntries();
    LinuxHttpClient withoutTestCa(systemTrust);
    EXPECT_EQ(errorOf([&] { withoutTestCa.send(get("/doc")); }), HttpErrorKind::badServerCertificate);

    auto otherName = options();
    // An entry reads host:port:address, the form libcurl takes. The CA is the right one this time
    // and the name leads to the server, but the server was set up for release.test and
    // api.release.test only, so the name check alone has to refuse it.
    otherName.resolve.push_back("unnamed.test:" + std::to_string(server.port()) + ":127.0.0.1");
    LinuxHttpClient wrongName(otherName);
    HttpRequest request;
    request.url = server.url("unnamed.test", "/doc");
    EXPECT_EQ(errorOf([&] { wrongName.send(request); }), HttpErrorKind::badServerCertificate);

    // Verification comes before the request is sent, so neither attempt may leave a trace in the
    // log.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LinuxHttpClientTest, ReportsLostAndRefusedConnections) {
    // The second route promises 1000 bytes and stops after 10. Such a partial body has to surface
    // as an error, not as a short but successful answer.
    server.setScenario({{"routes",
                         {{"/drop", {{{"drop", true}}}},
                          {"/short", {{{"bodyBytes", 1000}, {"truncateAfter", 10}}}}}}});
    EXPECT_EQ(errorOf([&] { client.send(get("/drop")); }), HttpErrorKind::networkConnectionLost);
    EXPECT_EQ(errorOf([&] { client.send(get("/short")); }), HttpErrorKind::networkConnectionLost);

    // A port that nobody listens on: taken from the system and given back at once.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces leave sin_port at 0, which makes bind pick a free port. getsockname then writes
    // the chosen port into the same struct, and ntohs turns it into host byte order for the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string closedPort = std::to_string(ntohs(address.sin_port));
    ::close(probe);

    auto closed = options();
    // libcurl looks entries up by host and port together, so the closed port needs an entry of its
    // own.
    closed.resolve = {"release.test:" + closedPort + ":127.0.0.1"};
    LinuxHttpClient refused(closed);
    HttpRequest request;
    request.url = "https://release.test:" + closedPort + "/doc";
    EXPECT_EQ(errorOf([&] { refused.send(request); }), HttpErrorKind::cannotConnectToHost);
}

TEST_F(LinuxHttpClientTest, CutsTheBodyOneByteAfterTheLimit) {
    server.setAnswers("/data", {{{"bodyBytes", 100}}});
    HttpRequest request = get("/data");

    // A limit equal to the size is not exceeded: 100 bytes under a limit of 100 arrive whole.
    request.maximumBodyBytes = 100;
    const HttpResponse whole = client.send(request);
    EXPECT_FALSE(whole.bodyExceededLimit);
    EXPECT_EQ(whole.body.size(), 100u);

    // With a limit of 99 the client keeps 99 + 1 = 100 bytes, the extra one being the proof that
    // the body is too long. Both answers here hold 100 bytes, so a caller has to look at
    // bodyExceededLimit; the size alone does not tell the cases apart.
    request.maximumBodyBytes = 99;
    const HttpResponse cut = client.send(request);
    EXPECT_TRUE(cut.bodyExceededLimit);
    EXPECT_EQ(cut.body.size(), 100u);
    EXPECT_EQ(cut.bodyBytes, 100);
    // Reaching the limit is no error: nothing is thrown, and the status of the answer is kept.
    EXPECT_EQ(cut.status, 200);

    velmo::testkit::TempDir folder;
    // A download obeys the same limit, and the cut file stays on disk for the caller to deal with,
    // unlike the file of a failed transfer.
    const HttpResponse file = client.download(request, folder / "cut", nullptr);
    EXPECT_TRUE(file.bodyExceededLimit);
    EXPECT_EQ(file.bodyBytes, 100);
    EXPECT_EQ(std::filesystem::file_size(folder / "cut"), 100u);
}

TEST_F(LinuxHttpClientTest, DownloadsIntoANewOwnerOnlyFileWithProgress) {
    constexpr std::int64_t kSize = 300000;
    server.setScenario({{"routes",
                         {{"/pkg", {{{"bodyBytes", kSize}}}},
                          {"/unsized", {{{"bodyBytes", 5000}, {"contentLength", false}}}},
                          {"/short", {{{"bodyBytes", kSize}, {"truncateAfter", 1000}}}}}}});
    velmo::testkit::TempDir folder;

    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const HttpResponse response = client.download(get("/pkg"), folder / "pkg", [&](std::int64_t got, std::int64_t all) {
        reports.emplace_back(got, all);
    });
    EXPECT_EQ(response.status, 200);
    // The bytes go to the file, so the body stays empty and bodyBytes is the only count in the
    // response.
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(response.bodyBytes, kSize);
    EXPECT_EQ(std::filesystem::file_size(folder / "pkg"), static_cast<std::uintmax_t>(kSize));
    // Only the owner may read and write the new file.
    EXPECT_EQ(velmo::testkit::modeOf(folder / "pkg"), 0600u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(kSize, kSize));
    // Starting at 1 lets each report be compared with the one before it. The count has to grow
    // strictly, so a repeated report with the same number would fail.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);

    reports.clear();
    client.download(get("/unsized"), folder / "unsized", [&](std::int64_t got, std::int64_t all) {
        reports.emplace_back(got, all);
    });
    ASSERT_FALSE(reports.empty());
    // Without a Content-Length the total is unknown and reported as -1, while the received count
    // is still exact.
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t{5000}, std::int64_t{-1}));

    // An existing file is never overwritten; a failed transfer leaves no file behind.
    velmo::testkit::writeFile(folder / "taken", "mine");
    EXPECT_EQ(errorOf([&] { client.download(get("/pkg"), folder / "taken", nullptr); }),
              HttpErrorKind::cannotCreateFile);
    EXPECT_EQ(velmo::testkit::readText(folder / "taken"), "mine");
    EXPECT_EQ(errorOf([&] { client.download(get("/short"), folder / "short", nullptr); }),
              HttpErrorKind::networkConnectionLost);
    // The server stops after 1000 of the 300000 bytes, so a file that was already begun has to be
    // removed again.
    EXPECT_FALSE(std::filesystem::exists(folder / "short"));
}

TEST_F(LinuxHttpClientTest, CancellationEndsATransferEarly) {
    server.setAnswers("/stall", {{{"bodyBytes", 1000}, {"stall", true}}});

    HttpRequest before = get("/stall");
    before.cancellation = velmo::platform::Cancellable::make();
    // Cancelled before the start, the request must fail without reaching the server, as the empty
    // log shows.
    before.cancellation.cancel();
    EXPECT_EQ(errorOf([&] { client.send(before); }), HttpErrorKind::cancelled);
    EXPECT_TRUE(server.requests().empty());

    HttpRequest during = get("/stall");
    during.cancellation = velmo::platform::Cancellable::make();
    // The transfer blocks in a thread of its own, which leaves this one free to cancel. The
    // captured references stay valid even if an assertion returns early, because the future from
    // std::async waits for its thread when destroyed, and it is destroyed before the request.
    auto transfer = std::async(std::launch::async, [&] { return errorOf([&] { client.send(during); }); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Waits for the request to show up in the log, so that the cancellation meets a transfer under
    // way and not one yet to start. The deadline keeps a lost request from hanging the test.
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    during.cancellation.cancel();
    ASSERT_EQ(transfer.wait_for(10s), std::future_status::ready) << "the idle limit is 30 s; cancelling is faster";
    EXPECT_EQ(transfer.get(), HttpErrorKind::cancelled);
}

TEST_F(LinuxHttpClientTest, IdleAndTotalLimitsEndATransfer) {
    server.setScenario({{"routes",
                         {{"/stall", {{{"bodyBytes", 1000}, {"stall", true}}}},
                          {"/trickle", {{{"bodyBytes", 100}, {"trickle", 0.05}}}}}}});
    auto quick = options();
    // Both limits are 1 s and both are reported as timedOut, so the stalled transfer may be ended
    // by either of them.
    quick.idleTimeout = 1s;
    quick.totalTimeout = 1s;
    LinuxHttpClient limited(quick);
    EXPECT_EQ(errorOf([&] { limited.send(get("/stall")); }), HttpErrorKind::timedOut);
    // Bytes keep coming, so only the limit on the whole transfer ends it.
    EXPECT_EQ(errorOf([&] { limited.send(get("/trickle")); }), HttpErrorKind::timedOut);
}

TEST(LinuxHttpClientErrors, LibcurlResultsMapToTheUrlErrorKinds) {
    // Each row holds a libcurl result, the system's errno and the expected kind. The errno matters
    // for CURLE_COULDNT_CONNECT: a refused connection means that the host was reached, while
    // ENETUNREACH and ENETDOWN mean that there is no network to reach it by. The last row shows a
    // result without a kind of its own, which becomes unknown.
    const std::vector<std::tuple<CURLcode, long, HttpErrorKind>> cases = {
        {CURLE_OPERATION_TIMEDOUT, 0, HttpErrorKind::timedOut},
        {CURLE_COULDNT_RESOLVE_HOST, 0, HttpErrorKind::cannotFindHost},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, HttpErrorKind::dnsLookupFailed},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, HttpErrorKind::cannotConnectToHost},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, HttpErrorKind::notConnectedToInternet},
        {CURLE_COULDNT_CONNECT, ENETDOWN, HttpErrorKind::notConnectedToInternet},
        {CURLE_GOT_NOTHING, 0, HttpErrorKind::networkConnectionLost},
        {CURLE_RECV_ERROR, 0, HttpErrorKind::networkConnectionLost},
        {CURLE_SEND_ERROR, 0, HttpErrorKind::networkConnectionLost},
        {CURLE_PARTIAL_FILE, 0, HttpErrorKind::networkConnectionLost},
        {CURLE_SSL_CONNECT_ERROR, 0, HttpErrorKind::secureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, 0, HttpErrorKind::badServerCertificate},
        {CURLE_ABORTED_BY_CALLBACK, 0, HttpErrorKind::cancelled},
        {CURLE_UNSUPPORTED_PROTOCOL, 0, HttpErrorKind::unsupportedURL},
        {CURLE_URL_MALFORMAT, 0, HttpErrorKind::badURL},
        {CURLE_TOO_MANY_REDIRECTS, 0, HttpErrorKind::tooManyRedirects},
        {CURLE_WEIRD_SERVER_REPLY, 0, HttpErrorKind::badServerResponse},
        {CURLE_WRITE_ERROR, 0, HttpErrorKind::cannotWriteToFile},
        {CURLE_OUT_OF_MEMORY, 0, HttpErrorKind::unknown},
    };
    // The error text names the row that failed, since the loop gives all rows the same source
    // line.
    for (const auto& [code, osErrno, kind] : cases)
        EXPECT_EQ(LinuxHttpClient::errorKindFor(code, osErrno), kind) << curl_easy_strerror(code);
}

}  // namespace

/*
 * Runs release_server.py as a child process and exchanges files with it in a temporary state
 * folder: the scenario goes in as scenario.json, the requests come back from requests.jsonl. The
 * constructor blocks until the server has printed its port, so url() and resolveEntries() can use
 * port_ on any constructed object. A failed start throws std::runtime_error.
 */
#include "testkit/HttpsTestServer.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace velmo::testkit {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

std::filesystem::path scriptPath() {
    return std::filesystem::path(VELMO_TESTKIT_DIR) / "release_server.py";
}

// Answers on standard output, complaints in a log in the state folder; SIGTERM ends it.
ChildProcess::Options serverOptions(const TempDir& state, const std::vector<std::string>& hostNames) {
    ChildProcess::Options options;
    // Python's -I isolates the script from PYTHON* variables and the user's own site-packages.
    options.arguments = {"/usr/bin/python3", "-I", scriptPath().string(), "--state", state.path().string()};
    for (const auto& name : hostNames) {
        options.arguments.push_back("--name");
        options.arguments.push_back(name);
    }
    options.log = state / "server.log";
    options.lineDescriptor = STDOUT_FILENO;
    options.stopSignal = SIGTERM;
    return options;
}

}  // namespace

// Members are initialised in the order of their declaration, so state_ and hostNames_ must be
// declared ahead of server_, whose initialiser reads both.
HttpsTestServer::HttpsTestServer(std::vector<std::string> hostNames)
    : hostNames_(std::move(hostNames)), server_(serverOptions(state_, hostNames_)) {
    if (!server_.startProblem().empty()) throw std::runtime_error("cannot start /usr/bin/python3");
    // Waits for "READY <port>" with a real-time limit.
    const std::string line = server_.readLineWithin(kStartLimit);
    // rfind at position 0 is a prefix test: "READY 43127" passes, and substr(6) below leaves
    // "43127". On failure the log goes into the exception, as the caller gets no object to ask for
    // it.
    if (line.rfind("READY ", 0) != 0) {
        const std::string log = server_.logText();
        server_.stop(SIGKILL);
        throw std::runtime_error("the test server did not start: " + log);
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(6)));
}

std::vector<std::string> HttpsTestServer::resolveEntries() const {
    std::vector<std::string> entries;
    for (const auto& name : hostNames_) entries.push_back(name + ":" + std::to_string(port_) + ":127.0.0.1");
    return entries;
}

// The path needs its own leading slash, since none is added after the port.
std::string HttpsTestServer::url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

void HttpsTestServer::setScenario(const nlohmann::json& scenario) {
    // Written beside and renamed, so that the server never reads half a file.
    const auto temporary = state_ / "scenario.json.new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << scenario.dump();
        if (!out) throw std::runtime_error("cannot write the scenario");
    }
    std::filesystem::rename(temporary, state_ / "scenario.json");
}

// Replaces the whole scenario, so routes set by an earlier call are gone.
void HttpsTestServer::setAnswers(const std::string& path, const nlohmann::json& answers) {
    setScenario({{"routes", {{path, answers}}}});
}

std::vector<HttpsTestServer::LoggedRequest> HttpsTestServer::requests() const {
    std::vector<LoggedRequest> requests;
    // If the file cannot be opened, the loop does not run and the list is empty.
    std::ifstream in(state_ / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        // A malformed line or a missing key throws a JSON exception instead of being skipped.
        const auto entry = nlohmann::json::parse(line);
        LoggedRequest request{entry.at("method").get<std::string>(), entry.at("path").get<std::string>(), {}};
        for (const auto& header : entry.at("headers"))
            request.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
        requests.push_back(std::move(request));
    }
    return requests;
}

void HttpsTestServer::clearRequests() { std::ofstream(state_ / "requests.jsonl", std::ios::trunc); }

}  // namespace velmo::testkit

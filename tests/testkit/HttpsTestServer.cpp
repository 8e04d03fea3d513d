#include "testkit/HttpsTestServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmo::testkit {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30);

std::filesystem::path scriptPath() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "updater" / "release_server.py";
}

}  // namespace

HttpsTestServer::HttpsTestServer(std::vector<std::string> hostNames) : hostNames_(std::move(hostNames)) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> args = {"/usr/bin/python3", "-I", scriptPath().string(), "--state",
                                     state_.path().string()};
    for (const auto& name : hostNames_) {
        args.push_back("--name");
        args.push_back(name);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string errorLog = (state_ / "server.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start /usr/bin/python3");
    }

    // Waits for "READY <port>" with a real-time limit.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("READY ", 0) != 0) {
        const std::string log = readText(state_ / "server.log");
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("the test server did not start: " + log);
    }
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(6)));
}

HttpsTestServer::~HttpsTestServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::vector<std::string> HttpsTestServer::resolveEntries() const {
    std::vector<std::string> entries;
    for (const auto& name : hostNames_) entries.push_back(name + ":" + std::to_string(port_) + ":127.0.0.1");
    return entries;
}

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

void HttpsTestServer::setAnswers(const std::string& path, const nlohmann::json& answers) {
    setScenario({{"routes", {{path, answers}}}});
}

std::vector<HttpsTestServer::LoggedRequest> HttpsTestServer::requests() const {
    std::vector<LoggedRequest> requests;
    std::ifstream in(state_ / "requests.jsonl");
    std::string line;
    while (std::getline(in, line)) {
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

#pragma once

#include "testkit/ChildProcess.h"
#include "testkit/TempDir.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmo::testkit {

// The local HTTPS test server (release_server.py beside it) in a child process on 127.0.0.1,
// with a CA and a certificate for the given host names made at start. Clients reach it through
// caFile() and resolveEntries(). Stopped when the object goes.
class HttpsTestServer {
public:
    struct LoggedRequest {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    explicit HttpsTestServer(std::vector<std::string> hostNames);
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::filesystem::path caFile() const { return state_ / "ca.pem"; }
    // "host:port:127.0.0.1" for every host name.
    std::vector<std::string> resolveEntries() const;
    // "https://host:port" + path.
    std::string url(const std::string& host, const std::string& path) const;

    // Replaces the answers (see the script's description); request counts start again.
    void setScenario(const nlohmann::json& scenario);
    // Shorthand: these answers for one path, nothing for others.
    void setAnswers(const std::string& path, const nlohmann::json& answers);
    std::vector<LoggedRequest> requests() const;
    void clearRequests();

private:
    TempDir state_;
    std::vector<std::string> hostNames_;
    ChildProcess server_;  // after the folder: it ends before its state goes
    std::uint16_t port_ = 0;
};

}  // namespace velmo::testkit

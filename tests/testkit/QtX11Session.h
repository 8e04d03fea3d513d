#pragma once

// Header-only, like QtApp.h: the test kit itself needs no Qt; the executables that include this link Qt.
#include <QApplication>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/PrivateBus.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "testkit/XvfbServer.h"

namespace velmo::testkit {

// The session a test program's tests run in: an X server, a private session bus, a temporary home and
// the process's Qt application on that X server. Qt allows one application per process, so a program
// starts it once, from its global test environment.
class QtX11Session {
public:
    using Variables = std::vector<std::pair<const char*, std::optional<std::string>>>;

    // Further variables (an absent value unsets one) are set after the session's own.
    void start(const char* programName, const Variables& extra = {}) {
        server_ = std::make_unique<XvfbServer>();
        if (!server_->problem().empty()) return;
        bus_ = std::make_unique<PrivateBus>();
        if (!bus_->problem().empty()) return;
        const auto home = home_.path().string();
        Variables variables = {
            {"DISPLAY", server_->display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_SESSION_TYPE", "x11"},
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_CACHE_HOME", home + "/cache"},
            {"XDG_STATE_HOME", home + "/state"},
            {"XDG_RUNTIME_DIR", home},
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()},
        };
        variables.insert(variables.end(), extra.begin(), extra.end());
        for (const auto& [name, value] : variables)
            environment_.push_back(std::make_unique<ScopedEnvironment>(name, value));
        name_ = programName;
        argv_[0] = name_.data();
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void stop() {
        app_.reset();  // before its X server goes
        environment_.clear();
        bus_.reset();
        server_.reset();
    }

    std::string problem() const {
        if (!server_) return "not set up";
        if (!server_->problem().empty()) return server_->problem();
        return bus_ ? bus_->problem() : "no bus";
    }
    std::string display() const { return server_->display(); }
    const TempDir& home() const { return home_; }

private:
    TempDir home_;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<PrivateBus> bus_;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace velmo::testkit

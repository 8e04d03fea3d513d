#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmo::platform {

inline constexpr std::string_view kLogSubsystem = "com.quintel.Velmo";

enum class LogLevel { debug, info, notice, error };  // notice is the default level

// The system log. Messages are short English sentences; one category per component.
class Log {
public:
    virtual ~Log() = default;
    virtual void write(std::string_view category, LogLevel level, std::string_view message) = 0;
};

// A log bound to one category, as components hold it.
class Logger {
public:
    Logger() = default;
    Logger(std::shared_ptr<Log> log, std::string category)
        : log_(std::move(log)), category_(std::move(category)) {}

    void debug(std::string_view m) const { write(LogLevel::debug, m); }
    void info(std::string_view m) const { write(LogLevel::info, m); }
    void notice(std::string_view m) const { write(LogLevel::notice, m); }
    void error(std::string_view m) const { write(LogLevel::error, m); }
    const std::string& category() const { return category_; }

private:
    void write(LogLevel level, std::string_view m) const {
        if (log_) log_->write(category_, level, m);
    }
    std::shared_ptr<Log> log_;
    std::string category_;
};

}  // namespace velmo::platform

/*
 * Writes log messages to syslog(3): the constructor opens the log once, and write() turns the
 * level into a syslog priority and joins category and message into one line.
 */
#include "platform/linux/SyslogLog.h"

#include <string>
#include <syslog.h>

namespace velmo::platform::linux_impl {

namespace {
const std::string kIdent(kLogSubsystem);  // syslog keeps the pointer
}

SyslogLog::SyslogLog() { ::openlog(kIdent.c_str(), LOG_PID | LOG_NDELAY, LOG_USER); }

int SyslogLog::priority(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return LOG_DEBUG;
        case LogLevel::info: return LOG_INFO;
        case LogLevel::notice: return LOG_NOTICE;
        case LogLevel::error: return LOG_ERR;
    }
    return LOG_NOTICE;
}

std::string SyslogLog::line(std::string_view category, std::string_view message) {
    std::string out;
    // The 3 extra characters are the two brackets and the space.
    out.reserve(category.size() + message.size() + 3);
    out.append("[").append(category).append("] ").append(message);
    return out;
}

// The text is passed as an argument to "%s", so percent signs in a message are not taken as a
// format.
void SyslogLog::write(std::string_view category, LogLevel level, std::string_view message) {
    ::syslog(priority(level), "%s", line(category, message).c_str());
}

}  // namespace velmo::platform::linux_impl

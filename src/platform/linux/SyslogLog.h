#pragma once

#include "platform/Log.h"

namespace velmo::platform::linux_impl {

// The system log through syslog(3): ident "com.quintel.Velmo", one line "[category] message".
class SyslogLog : public Log {
public:
    SyslogLog();
    void write(std::string_view category, LogLevel level, std::string_view message) override;

    static int priority(LogLevel level);
    static std::string line(std::string_view category, std::string_view message);
};

}  // namespace velmo::platform::linux_impl

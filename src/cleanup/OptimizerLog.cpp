#include "cleanup/OptimizerLog.h"

#include "support/SafeFile.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::cleanup {

namespace {

// JSON has no form for NaN, the infinities or raw binary; such a record is not written at all
// rather than written with a silently changed value.
bool isRepresentable(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_float:
            return std::isfinite(value.get<double>());
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            return false;
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
            for (const auto& element : value)
                if (!isRepresentable(element)) return false;
            return true;
        default:
            return true;
    }
}

// Creates the folder and its missing parents, each owner-only; an existing folder keeps its mode.
bool ensureFolder(const std::filesystem::path& folder) {
    std::filesystem::path current;
    for (const auto& part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0) {
            ::chmod(current.c_str(), 0700);  // not narrowed by an unusual umask
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool appendLine(const std::filesystem::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = !support::writeAll(fd, line);
    ::close(fd);  // the line is written (or not) already
    return ok;
}

}  // namespace

OptimizerLog::OptimizerLog(platform::Locations locations, Clock clock)
    : locations_(std::move(locations)), clock_(std::move(clock)), worker_([this] { run(); }) {}

OptimizerLog::~OptimizerLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void OptimizerLog::write(std::string event, Values values) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Record{std::move(event), std::move(values)});
    }
    wake_.notify_one();
}

std::string OptimizerLog::timestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    if (!::gmtime_r(&seconds, &utc)) return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

void OptimizerLog::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything submitted is written
        Record record = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            append(std::move(record));
        } catch (...) {
            // Only this record is lost.
        }
        lock.lock();
    }
}

void OptimizerLog::append(Record record) const {
    nlohmann::json object(std::move(record.values));
    object["event"] = std::move(record.event);
    object["timestamp"] = timestamp(clock_());
    if (!isRepresentable(object)) return;
    std::string line;
    try {
        line = object.dump();  // compact; text that is not UTF-8 throws
    } catch (const nlohmann::json::exception&) {
        return;
    }
    line += '\n';
    const auto folder = this->folder();
    if (!ensureFolder(folder)) return;
    appendLine(folder / "optimizer.log", line);
}

}  // namespace velmo::cleanup

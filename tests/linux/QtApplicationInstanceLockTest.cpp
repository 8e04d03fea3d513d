// The single-instance claim: only the holder of the lock beside the socket replaces a socket.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <fcntl.h>
#include <csignal>

#include "platform/linux/QtApplication.h"
#include "support/UniqueFd.h"
#include "testkit/QtApp.h"
#include "testkit/TempDir.h"

using velmo::platform::linux_impl::QtApplication;
using velmo::support::UniqueFd;
using velmo::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// QtApplication needs the widgets application object; nothing when another kind was made first
// (ctest runs every test in a process of its own, so it is only made here).
QApplication* widgetsApplication() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return velmo::testkit::qtApp<QApplication>("velmo_linux_tests");
}

sockaddr_un addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A socket file that refuses connections: bound, not listening.
UniqueFd boundSocket(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
    return fd;
}

bool acceptsConnections(const fs::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

UniqueFd openLock(const fs::path& socket) {
    return UniqueFd(::open((socket.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

}  // namespace

TEST(QtApplicationInstanceLock, ALaunchWithoutTheLockLeavesTheHoldersSocketAlone) {
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    TempDir dir;
    const fs::path socket = dir / "instance";
    // Another launch holds the lock and has bound its socket, but does not answer yet.
    const UniqueFd holdersSocket = boundSocket(socket);
    const UniqueFd holdersLock = openLock(socket);
    ASSERT_EQ(::flock(holdersLock.get(), LOCK_EX), 0);
    const ino_t before = inodeOf(socket);
    ASSERT_NE(before, 0u);

    QtApplication application;
    EXPECT_TRUE(application.becomePrimaryInstance(socket, true, std::chrono::milliseconds(0)));

    EXPECT_EQ(inodeOf(socket), before);
    EXPECT_FALSE(acceptsConnections(socket));  // not replaced by a listening one
}

TEST(QtApplicationInstanceLock, TheHolderReplacesAStaleSocketAndKeepsTheLockWhileItRuns) {
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    TempDir dir;
    const fs::path socket = dir / "instance";
    boundSocket(socket);  // closed at once: left behind by an instance that ended
    ASSERT_NE(inodeOf(socket), 0u);
    ASSERT_FALSE(acceptsConnections(socket));
    UniqueFd lock;
    {
        QtApplication application;
        EXPECT_TRUE(application.becomePrimaryInstance(socket, true));
        EXPECT_TRUE(acceptsConnections(socket));
        lock = openLock(socket);
        EXPECT_NE(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_EQ(fs::status(socket.string() + ".lock").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
}

namespace {

constexpr uid_t kOtherUser = 65534;

// Listens on path as another user and, once told to stop, reports the bytes every connection sent.
struct ForeignInstance {
    pid_t pid = -1;
    UniqueFd stop;    // closed to tell the child to finish
    UniqueFd report;  // the child's total, as text

    explicit ForeignInstance(const fs::path& path) {
        int stopPipe[2], reportPipe[2], readyPipe[2];
        if (::pipe2(stopPipe, O_CLOEXEC) != 0 || ::pipe2(reportPipe, O_CLOEXEC) != 0 ||
            ::pipe2(readyPipe, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(stopPipe[1]);
            ::close(reportPipe[0]);
            ::close(readyPipe[0]);
            if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(3);
            const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const sockaddr_un address = addressOf(path);
            if (::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(server, 8) != 0)
                ::_exit(4);
            [[maybe_unused]] auto w = ::write(readyPipe[1], "r", 1);
            char stopByte;
            [[maybe_unused]] auto r = ::read(stopPipe[0], &stopByte, 1);  // until the test is done
            ::fcntl(server, F_SETFL, O_NONBLOCK);
            std::size_t total = 0;
            for (int connection; (connection = ::accept(server, nullptr, nullptr)) >= 0; ::close(connection)) {
                char buffer[64];
                for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) total += n;
            }
            const std::string text = std::to_string(total);
            w = ::write(reportPipe[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(stopPipe[0]);
        ::close(reportPipe[1]);
        ::close(readyPipe[1]);
        stop = UniqueFd(stopPipe[1]);
        report = UniqueFd(reportPipe[0]);
        char ready = 0;
        if (::read(readyPipe[0], &ready, 1) != 1) pid = -1;
        ::close(readyPipe[0]);
    }

    // The bytes received, once the child has taken every connection; nothing when it failed.
    std::optional<std::size_t> finish() {
        stop.reset();
        std::string text;
        char buffer[32];
        for (ssize_t n; (n = ::read(report.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return std::nullopt;
        return std::stoull(text);
    }

    ~ForeignInstance() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace

TEST(QtApplicationInstanceLock, NothingIsHandedToASocketOfAnotherUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    TempDir dir;
    const fs::path folder = dir / "run";
    fs::create_directory(folder);
    // The other user may reach the folder and bind there.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::all);
    const fs::path socket = folder / "instance";
    ForeignInstance foreign(socket);
    ASSERT_GT(foreign.pid, 0);
    ASSERT_TRUE(acceptsConnections(socket));

    QtApplication application;
    EXPECT_TRUE(application.becomePrimaryInstance(socket, true, std::chrono::milliseconds(0)));

    EXPECT_EQ(foreign.finish(), std::optional<std::size_t>(0));  // connected to, but told nothing
}

TEST(QtApplicationInstanceLock, AFolderOfAnotherUserGetsNoLockAndNoSocket) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    TempDir dir;
    const fs::path folder = dir / "run";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    const fs::path socket = folder / "instance";

    QtApplication application;
    EXPECT_TRUE(application.becomePrimaryInstance(socket, true, std::chrono::milliseconds(0)));

    EXPECT_FALSE(fs::exists(socket));
    EXPECT_FALSE(fs::exists(socket.string() + ".lock"));
}

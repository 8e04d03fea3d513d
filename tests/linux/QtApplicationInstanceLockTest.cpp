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

#include "QtTestApp.h"
#include "platform/linux/QtApplication.h"
#include "platform/sim/SimLog.h"
#include "support/UniqueFd.h"
#include "testkit/ChildProcess.h"
#include "testkit/QtApp.h"
#include "testkit/ScopedEnvironment.h"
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

// A link in the socket's place, symbolic or a second name of the socket itself, leads to a socket of
// another program of this user: nothing is handed to it, and the launch takes the place as the
// primary instance.
TEST(QtApplicationInstanceLock, NothingIsHandedThroughALinkInTheSocketsPlace) {
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    for (const bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        TempDir dir;
        const fs::path other = dir / "other-program";
        UniqueFd otherListener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const sockaddr_un address = addressOf(other);
        ASSERT_EQ(::bind(otherListener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
        ASSERT_EQ(::listen(otherListener.get(), 8), 0);
        const fs::path socket = dir / "instance";
        if (symbolic)
            fs::create_symlink(other, socket);
        else
            fs::create_hard_link(other, socket);

        QtApplication application;
        EXPECT_TRUE(application.becomePrimaryInstance(socket, true, std::chrono::milliseconds(0)));

        EXPECT_FALSE(
            UniqueFd(::accept4(otherListener.get(), nullptr, nullptr, SOCK_CLOEXEC)));  // never connected to
        EXPECT_FALSE(fs::is_symlink(socket));
        EXPECT_TRUE(fs::is_socket(socket));
        EXPECT_NE(inodeOf(socket), inodeOf(other));
        EXPECT_TRUE(acceptsConnections(socket));
    }
}

// Another program of this user listens in the socket's place: a launch is not handed over to it (it
// hears nothing) and takes the place.
TEST(QtApplicationInstanceLock, NothingIsHandedToAnotherProgramListeningThere) {
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    TempDir dir;
    const fs::path socket = dir / "instance";
    // Counts the bytes of the first connection and says so in its log.
    velmo::testkit::ChildProcess::Options options;
    options.arguments = {"/usr/bin/python3", "-c",
                         "import socket, sys\n"
                         "s = socket.socket(socket.AF_UNIX)\n"
                         "s.bind(sys.argv[1])\n"
                         "s.listen(8)\n"
                         "print('ready', flush=True)\n"
                         "c, _ = s.accept()\n"
                         "total = 0\n"
                         "while (data := c.recv(4096)):\n"
                         "    total += len(data)\n"
                         "print(total, file=sys.stderr, flush=True)\n",
                         socket.string()};
    options.log = dir / "listener.log";
    options.lineDescriptor = STDOUT_FILENO;
    velmo::testkit::ChildProcess listener(std::move(options));
    ASSERT_EQ(listener.readLineWithin(std::chrono::seconds(60)), "ready") << listener.logText();

    QtApplication application;
    EXPECT_TRUE(application.becomePrimaryInstance(socket, true, std::chrono::milliseconds(0)));

    EXPECT_EQ(listener.waitForExit(std::chrono::seconds(60)), 0) << listener.logText();
    EXPECT_EQ(listener.logText(), "0\n");
    EXPECT_TRUE(acceptsConnections(socket));  // the listener there now is this launch's: the other ended
}

TEST(QtApplicationInstanceSocket, FindsAPlaceWithoutARuntimeFolderAndWithAMissingTemporaryFolder) {
    TempDir dir;
    const std::string user = "velmo-" + std::to_string(::getuid());
    struct Case {
        std::optional<std::string> runtime, temporary;
        fs::path expected;
        bool logged;
    };
    const Case cases[] = {
        {(dir / "run").string(), (dir / "gone").string(), dir / "run/com.quintel.Velmo.instance", false},
        {std::nullopt, dir.path().string(), dir / user / "instance", false},
        {std::nullopt, (dir / "gone").string(), fs::path("/tmp") / user / "instance", true},
        {"relative", "relative", fs::path("/tmp") / user / "instance", true},
        {std::nullopt, std::nullopt, fs::path("/tmp") / user / "instance", false},
    };
    for (const auto& c : cases) {
        velmo::testkit::ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
        velmo::testkit::ScopedEnvironment temporary("TMPDIR", c.temporary);
        auto log = std::make_shared<velmo::platform::sim::SimLog>();
        EXPECT_EQ(QtApplication::defaultInstanceSocket({log, "Application"}), c.expected);
        EXPECT_EQ(log->messages("Application").size(), c.logged ? 1u : 0u) << c.expected;
    }
}

namespace {

struct ReopenCounter : velmo::platform::ApplicationDelegate {
    int reopens = 0;
    bool applicationShouldHandleReopen(bool) override {
        ++reopens;
        return true;
    }
};

}  // namespace

TEST(QtApplicationInstanceLock, TakesOneShortRequestPerConnectionAndDropsAPeerThatSendsMore) {
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    TempDir dir;
    const fs::path socket = dir / "instance";
    QtApplication application;
    auto delegate = std::make_shared<ReopenCounter>();
    application.setDelegate(delegate);
    ASSERT_TRUE(application.becomePrimaryInstance(socket, true));

    struct Case {
        const char* what;
        std::string request;
        int reopens;
    };
    const Case cases[] = {
        {"one request", "reopen\n", 1},
        {"three requests at once", "reopen\nreopen\nreopen\n", 1},
        {"a request after a long line", std::string(100, 'x') + "\nreopen\n", 0},
        {"a mebibyte without an end of line", std::string(1 << 20, 'r'), 0},
    };
    for (const auto& c : cases) {
        delegate->reopens = 0;
        UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const sockaddr_un address = addressOf(socket);
        ASSERT_EQ(::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        std::size_t sent = 0;
        bool closed = false;
        // The peer writes what the socket takes and sees the instance end the connection.
        EXPECT_TRUE(velmo::linux_tests::spinUntil([&] {
            while (sent < c.request.size()) {
                const ssize_t n =
                    ::send(peer.get(), c.request.data() + sent, c.request.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            char byte;
            const ssize_t n = ::recv(peer.get(), &byte, 1, 0);
            closed = n == 0 || (n < 0 && errno != EAGAIN);
            return closed;
        })) << c.what;
        EXPECT_EQ(delegate->reopens, c.reopens) << c.what;
    }
}

TEST(QtApplicationTerminationSignals, TheHandlerNeverBlocksAndKeepsErrno) {
    if (!widgetsApplication()) GTEST_SKIP() << "another kind of Qt application object exists in this process";
    QtApplication application;
    application.installTerminationSignals();
    // A child inherits the handler and its socket; nothing reads the socket while it signals itself
    // far more often than the socket holds. It ends by SIGALRM if a write blocks.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        for (int i = 0; i < 100000; ++i) ::raise(SIGTERM);
        errno = ENOTDIR;
        ::raise(SIGTERM);
        ::_exit(errno == ENOTDIR ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "errno was changed by the handler";
}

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

#include "platform/linux/QtApplication.h"
#include "support/UniqueFd.h"
#include "testkit/TempDir.h"

using velmo::platform::linux_impl::QtApplication;
using velmo::support::UniqueFd;
using velmo::testkit::TempDir;
namespace fs = std::filesystem;

namespace {

// QtApplication needs the widgets application object; nothing when another kind was made first
// (ctest runs every test in a process of its own, so it is only made here).
QApplication* widgetsApplication() {
    static QApplication* application = [] {
        if (auto* existing = QCoreApplication::instance()) return qobject_cast<QApplication*>(existing);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "velmo_linux_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return application;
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

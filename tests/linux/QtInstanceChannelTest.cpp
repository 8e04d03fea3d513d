// The primary instance's end of the single-instance socket under a flood: idle peers, more peers than
// it keeps open, and a process without descriptors left. Real sockets; deadlines and pauses on the
// virtual clock.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "platform/linux/QtInstanceChannel.h"
#include "platform/sim/SimMainLoop.h"
#include "support/UniqueFd.h"
#include "testkit/TempDir.h"

using velmo::platform::linux_impl::QtInstanceChannel;
using velmo::support::UniqueFd;
using namespace std::chrono_literals;

namespace {

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A listening socket in a temporary folder, the channel on it and the requests it took.
class QtInstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmo::linux_tests::app();
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const sockaddr_un address = addressOf(socket());
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener.get(), 64), 0);
        channel = std::make_unique<QtInstanceChannel>(
            std::move(listener), loop, [this](const std::string& line) { requests.push_back(line); },
            QtInstanceChannel::Limits{.requestDeadline = 2s, .maximumConnections = 4, .acceptPause = 1s});
    }

    std::filesystem::path socket() const { return dir / "instance"; }

    // A connected peer; with a request, it sends it at once.
    UniqueFd peer(const std::string& request = {}) const {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        connectPeer(fd.get(), request);
        return fd;
    }
    void connectPeer(int fd, const std::string& request) const {
        const sockaddr_un address = addressOf(socket());
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
        if (!request.empty()) {
            EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
        }
    }
    // Whether the instance has ended the peer's connection.
    static bool ended(int fd) {
        char byte;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }
    // Lets Qt handle what is ready now, a few turns.
    static void turns() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    velmo::testkit::TempDir dir;
    std::shared_ptr<velmo::platform::sim::SimMainLoop> loop =
        std::make_shared<velmo::platform::sim::SimMainLoop>();
    std::vector<std::string> requests;
    std::unique_ptr<QtInstanceChannel> channel;
};

TEST_F(QtInstanceChannelTest, IdlePeersAreEndedAtTheirDeadlineAndNoMoreThanTheCapAreOpen) {
    std::vector<UniqueFd> idle;
    for (int i = 0; i < 6; ++i) idle.push_back(peer());
    ASSERT_TRUE(velmo::linux_tests::spinUntil([&] { return channel->openConnections() >= 4; }));
    turns();
    EXPECT_EQ(channel->openConnections(), 4u);
    EXPECT_FALSE(channel->isAccepting());

    // A launch that asks to reopen now waits in the queue behind the idle peers.
    const UniqueFd launch = peer("reopen\n");
    turns();
    EXPECT_TRUE(requests.empty());

    loop->advance(1999ms);
    turns();
    EXPECT_EQ(channel->openConnections(), 4u);
    loop->advance(1ms);
    // The first four are ended; the other two idle peers and the launch are taken, and the launch served.
    ASSERT_TRUE(velmo::linux_tests::spinUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests, std::vector<std::string>{"reopen"});
    EXPECT_TRUE(ended(launch.get()));
    int endedCount = 0;
    for (const auto& fd : idle) endedCount += ended(fd.get());
    EXPECT_EQ(endedCount, 4);
    EXPECT_EQ(channel->openConnections(), 2u);
    EXPECT_TRUE(channel->isAccepting());

    loop->advance(2s);
    turns();
    for (const auto& fd : idle) EXPECT_TRUE(ended(fd.get()));
    EXPECT_EQ(channel->openConnections(), 0u);
}

// Keeps the process at its descriptor limit for as long as it lives: the soft limit lowered to just
// above the highest descriptor in use, and every free number below it taken.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        DIR* fds = ::opendir("/proc/self/fd");
        while (const dirent* entry = ::readdir(fds)) highest = std::max(highest, std::atoi(entry->d_name));
        ::closedir(fds);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.emplace_back(fd);
        exhausted_ = errno == EMFILE;
    }
    ~DescriptorsExhausted() {
        fillers_.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool exhausted() const { return exhausted_; }

private:
    rlimit saved_{};
    std::vector<UniqueFd> fillers_;
    bool exhausted_ = false;
};

TEST_F(QtInstanceChannelTest, WithoutDescriptorsLeftAcceptingPausesAndThenGoesOn) {
    // One request served first. It also fills the sanitizer's caches, whose misses need descriptors
    // of their own.
    const UniqueFd first = peer("reopen\n");
    ASSERT_TRUE(velmo::linux_tests::spinUntil([&] { return requests.size() == 1; }));
    EXPECT_TRUE(channel->isAccepting());

    // The next launch's request waits in the queue while no descriptor is left to accept it with.
    const UniqueFd launch = peer("reopen\n");
    {
        const DescriptorsExhausted exhausted;
        ASSERT_TRUE(exhausted.exhausted());
        turns();
    }
    // The listener stays readable; it is not watched again until the pause is over.
    EXPECT_FALSE(channel->isAccepting());
    turns();
    EXPECT_FALSE(channel->isAccepting());
    EXPECT_EQ(requests.size(), 1u);

    loop->advance(1s);
    ASSERT_TRUE(velmo::linux_tests::spinUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests, (std::vector<std::string>{"reopen", "reopen"}));
    EXPECT_TRUE(channel->isAccepting());
}

}  // namespace

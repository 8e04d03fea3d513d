// Sound devices of a private PulseAudio server, driven through the audio service and read back with
// pactl.
#include <gtest/gtest.h>

#include "platform/linux/PulseAudioDevices.h"
#include "testkit/ProgramOutput.h"
#include "testkit/PulseServer.h"
#include "testkit/ScopedEnvironment.h"
#include "testkit/TempDir.h"
#include "utilities/AudioService.h"
#include "utilities/UtilityError.h"

using velmo::AudioService;
using velmo::UtilityError;
using velmo::platform::linux_impl::PulseAudioDevices;
using velmo::testkit::PulseServer;
using velmo::testkit::runProgram;
using velmo::testkit::ScopedEnvironment;

namespace {

// Gives each test a server of its own, so a changed mute or default sink does not carry over to
// the next test. The order of the members matters: pulse is destroyed first, which restores the
// environment before the server goes away.
struct PulseAudioDevicesTest : ::testing::Test {
    PulseServer server;
    std::optional<ScopedEnvironment> pulse;

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below can rely on a
        // working server. pulse is optional because it can be set only after this check.
        if (!server.problem().empty()) GTEST_SKIP() << server.problem();
        pulse.emplace("PULSE_SERVER", server.server());
    }

    // Reads or changes the server's state without going through PulseAudioDevices, so the class is
    // not checked against itself. A failing pactl is recorded as a test failure, but its output is
    // still returned.
    std::string pactl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/pactl");
        const auto result = runProgram(std::move(arguments), {{"PULSE_SERVER", server.server()}});
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }
};

TEST_F(PulseAudioDevicesTest, TogglesTheMuteOfTheDefaultSinkAndSource) {
    AudioService audio(std::make_shared<PulseAudioDevices>());
    EXPECT_FALSE(audio.isOutputMuted());
    // The toggle returns the new state, true for muted. Only the default sink may change, so the
    // second one is checked to be still on.
    EXPECT_TRUE(audio.toggleOutputMuted());
    EXPECT_EQ(pactl({"get-sink-mute", "first"}), "Mute: yes\n");
    EXPECT_EQ(pactl({"get-sink-mute", "second"}), "Mute: no\n");
    EXPECT_TRUE(audio.isOutputMuted());

    EXPECT_FALSE(audio.isInputMuted());
    EXPECT_TRUE(audio.toggleInputMuted());
    EXPECT_EQ(pactl({"get-source-mute", "mic"}), "Mute: yes\n");
    EXPECT_FALSE(audio.toggleInputMuted());
    EXPECT_EQ(pactl({"get-source-mute", "mic"}), "Mute: no\n");

    // Changed by someone else: read anew.
    pactl({"set-sink-mute", "first", "0"});
    EXPECT_FALSE(audio.isOutputMuted());
}

TEST_F(PulseAudioDevicesTest, CyclesTheDefaultSinkThroughTheSinksOnly) {
    AudioService audio(std::make_shared<PulseAudioDevices>());
    // The result is the sink's display name, Second, while pactl reports the server's own name,
    // second.
    EXPECT_EQ(audio.cycleOutput(), "Second");
    EXPECT_EQ(pactl({"get-default-sink"}), "second\n");
    // The sources (the mic and the sinks' monitors) have no output channels: back to the first sink.
    EXPECT_EQ(audio.cycleOutput(), "First");
    EXPECT_EQ(pactl({"get-default-sink"}), "first\n");
}

// Uses no fixture, since it needs the server to be absent: the socket path lies in a fresh
// temporary folder where nothing listens. Reading then falls back to not muted, while changes
// throw.
TEST(PulseAudioDevices, WithoutAServerNothingIsMutedAndEveryChangeFails) {
    velmo::testkit::TempDir dir;
    ScopedEnvironment pulse("PULSE_SERVER", "unix:" + (dir / "none").string());
    AudioService audio(std::make_shared<PulseAudioDevices>());
    EXPECT_FALSE(audio.isOutputMuted());
    EXPECT_FALSE(audio.isInputMuted());
    // Returns the message of a UtilityError. A call that throws nothing matches neither message
    // below, and an exception of another type leaves the lambda and fails the test.
    const auto errorOf = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const UtilityError& error) {
            return error.what();
        }
        return "";
    };
    EXPECT_EQ(errorOf([&] { audio.toggleOutputMuted(); }), "Perangkat audio nggak tersedia.");
    EXPECT_EQ(errorOf([&] { audio.cycleOutput(); }), "Daftar audio output belum bisa dibaca.");
}

}  // namespace

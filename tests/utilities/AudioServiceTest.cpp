/*
 * Checks muting and output switching against a simulated table of audio devices. The service and
 * the tests share one SimAudioDevices: a test edits the table or the defaults, calls the service,
 * and reads the result from the return value, the thrown text or the table itself. Reading a mute
 * state never fails here, while toggling and cycling throw a UtilityError whose text names the
 * cause.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/sim/SimAudioDevices.h"
#include "utilities/AudioService.h"
#include "utilities/UtilityError.h"

using velmo::AudioService;
using velmo::UtilityError;
using velmo::platform::sim::SimAudioDevices;
using Device = SimAudioDevices::Device;

namespace {

struct AudioServiceTest : ::testing::Test {
    // Declared before the service because members are built in this order and the service takes
    // this pointer.
    std::shared_ptr<SimAudioDevices> devices = std::make_shared<SimAudioDevices>();
    AudioService service{devices};

    // Speakers (1), a microphone (2) and headphones (3); the speakers and the microphone are the defaults.
    void layOutDevices() {
        // The number is the count of output channels, so the microphone with 0 is no candidate for
        // cycling. Whole Device values are assigned, which also undoes what an earlier round
        // changed in these three entries.
        devices->table[1] = Device{"Speakers", 2};
        devices->table[2] = Device{"Microphone", 0};
        devices->table[3] = Device{"Headphones", 2};
        devices->defaultOutput = 1;
        devices->defaultInput = 2;
    }

    // The text of the UtilityError the call throws; empty when it throws none.
    static std::string errorOf(const std::function<void()>& call) {
        // Only a UtilityError is turned into text; another exception escapes and fails the test
        // instead of passing for a message.
        try {
            call();
        } catch (const UtilityError& error) {
            EXPECT_EQ(error.errorCase(), UtilityError::Case::unavailable);
            return error.what();
        }
        return "";
    }
};

TEST_F(AudioServiceTest, TogglesTheMuteOfEachDefaultDevice) {
    layOutDevices();
    // The toggles return the new state, so true means now muted.
    EXPECT_TRUE(service.toggleOutputMuted());
    EXPECT_TRUE(service.isOutputMuted());
    EXPECT_FALSE(service.isInputMuted());
    EXPECT_TRUE(devices->table[1].muted.value());
    // The headphones have outputs too but aren't the default, so the toggle must leave them alone.
    EXPECT_FALSE(devices->table[3].muted.value());

    EXPECT_TRUE(service.toggleInputMuted());
    EXPECT_TRUE(service.isInputMuted());
    EXPECT_FALSE(service.toggleOutputMuted());
    EXPECT_FALSE(service.isOutputMuted());
}

TEST_F(AudioServiceTest, AnUnreadableMuteIsTakenAsOffSoTheToggleMutes) {
    layOutDevices();
    // With no readable state the service assumes unmuted and writes the opposite. The call
    // therefore ends in mute and doesn't fail.
    devices->table[1].muted.reset();
    EXPECT_FALSE(service.isOutputMuted());
    EXPECT_TRUE(service.toggleOutputMuted());
    EXPECT_TRUE(devices->table[1].muted.value());
}

TEST_F(AudioServiceTest, ToggleFailuresNameTheirCauseAndChangeNothing) {
    struct Case {
        const char* what;
        // Runs after layOutDevices, so each row breaks one thing in a layout that otherwise works.
        std::function<void(SimAudioDevices&)> arrange;
        bool input;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no default output", [](auto& d) { d.defaultOutput = 0; }, false, "Perangkat audio nggak tersedia."},
        {"unreadable default input", [](auto& d) { d.defaultInput.reset(); }, true,
         "Perangkat audio nggak tersedia."},
        {"output without mute", [](auto& d) { d.table[1].hasMute = false; }, false,
         "Audio output ini nggak punya kontrol mute."},
        {"input without mute", [](auto& d) { d.table[2].hasMute = false; }, true,
         "Microphone ini nggak punya kontrol mute."},
        {"mute not writable", [](auto& d) { d.table[1].muteWritable = false; }, false,
         "Status mute belum bisa diubah."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *devices = SimAudioDevices{};
        // The reset above assigns into the shared object. Putting a new pointer into the fixture
        // would leave the service working on the old devices.
        layOutDevices();
        c.arrange(*devices);
        EXPECT_EQ(errorOf([&] { c.input ? service.toggleInputMuted() : service.toggleOutputMuted(); }),
                  c.text);
        // The same states that make a toggle throw leave the getters answering false, so a caller
        // can poll them without handling errors.
        EXPECT_FALSE(service.isOutputMuted());
        EXPECT_FALSE(service.isInputMuted());
    }
}

TEST_F(AudioServiceTest, WithoutDevicesNothingIsMutedAndNothingCycles) {
    EXPECT_FALSE(service.isOutputMuted());
    EXPECT_FALSE(service.isInputMuted());
    // An empty list that can be read has its own text, different from that of a list that can't be
    // read.
    EXPECT_EQ(errorOf([&] { service.cycleOutput(); }), "Tidak ada audio output yang tersedia.");
}

TEST_F(AudioServiceTest, CyclesThroughTheDevicesWithOutputChannelsAndWraps) {
    layOutDevices();
    // From 1 the next device with output channels is 3, and from 3 the search runs off the end and
    // returns to 1.
    EXPECT_EQ(service.cycleOutput(), "Headphones");
    EXPECT_EQ(devices->defaultOutput, 3u);
    EXPECT_EQ(service.cycleOutput(), "Speakers");  // the microphone has no outputs
    EXPECT_EQ(devices->defaultOutput, 1u);
}

TEST_F(AudioServiceTest, OneOutputDeviceCyclesToItself) {
    layOutDevices();
    devices->table.erase(3);
    // The only candidate after 1 is 1 again, which counts as a success and not as an error.
    EXPECT_EQ(service.cycleOutput(), "Speakers");
    EXPECT_EQ(devices->defaultOutput, 1u);
}

TEST_F(AudioServiceTest, ACurrentDeviceMissingOrWithoutOutputsGivesTheFirst) {
    // Device 2 exists but has no outputs, and 9 isn't in the table. Neither has a place among the
    // candidates to continue from, so the choice falls to the first one.
    for (const auto current : {2u, 9u}) {
        SCOPED_TRACE(current);
        layOutDevices();
        devices->table[3].outputChannels.reset();  // unreadable: skipped
        devices->defaultOutput = current;
        EXPECT_EQ(service.cycleOutput(), "Speakers");
        EXPECT_EQ(devices->defaultOutput, 1u);
    }
}

TEST_F(AudioServiceTest, AnUnreadableNameIsAudioOutput) {
    layOutDevices();
    devices->table[3].name.reset();
    // A missing name is no failure: the caller gets a fixed text to show.
    EXPECT_EQ(service.cycleOutput(), "Audio Output");
}

TEST_F(AudioServiceTest, CycleFailuresNameTheirCause) {
    struct Case {
        const char* what;
        std::function<void(SimAudioDevices&)> arrange;
        const char* text;
    };
    // A default of 0 means there is none and fails, unlike an id that is merely not among the
    // outputs, which falls back to the first device.
    const std::vector<Case> cases = {
        {"unreadable list", [](auto& d) { d.listReadable = false; },
         "Daftar audio output belum bisa dibaca."},
        {"only inputs", [](auto& d) { d.table.erase(1), d.table.erase(3); },
         "Tidak ada audio output yang tersedia."},
        {"no default output", [](auto& d) { d.defaultOutput = 0; }, "Perangkat audio nggak tersedia."},
        {"default not writable", [](auto& d) { d.defaultWritable = false; },
         "Audio output belum bisa diganti."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *devices = SimAudioDevices{};
        layOutDevices();
        c.arrange(*devices);
        EXPECT_EQ(errorOf([&] { service.cycleOutput(); }), c.text);
    }
}

}  // namespace

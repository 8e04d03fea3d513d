// Picking a colour through a stand-in desktop portal on a private session bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "platform/linux/PortalColorSampler.h"
#include "platform/sim/SimPasteboard.h"
#include "testkit/FakeDesktopService.h"
#include "testkit/PrivateBus.h"
#include "utilities/ColorPickerService.h"

using velmo::ColorPickerService;
using velmo::linux_tests::app;
using velmo::linux_tests::spinUntil;
using velmo::platform::SampledColor;
using velmo::platform::linux_impl::PortalColorSampler;
using velmo::platform::sim::SimPasteboard;
using velmo::testkit::FakeDesktopService;
using velmo::testkit::PrivateBus;

namespace {

// The portal's sampler, noting what it answered once the colour picker's handler has run.
struct Picked : velmo::platform::ColorSampler {
    std::shared_ptr<ColorSampler> portal;
    bool answered = false;
    std::optional<SampledColor> color;
    std::optional<Failure> failure;
    std::vector<std::string> reported;  // what the colour picker said to the user

    void showSampler(SelectionHandler handler) override {
        portal->showSampler([this, handler](Selection picked) {
            handler(picked);
            answered = true;
            if (const auto* sampled = std::get_if<SampledColor>(&picked)) color = *sampled;
            if (const auto* why = std::get_if<Failure>(&picked)) failure = *why;
        });
    }
};

// Picks a colour through the portal on the bus (a connection of its own) with the colour picker, on a
// pasteboard that holds "before", and returns the pasteboard's text once the portal has answered.
std::optional<std::string> pickOn(const std::string& address, Picked& picked) {
    static int counter = 0;
    const QString name = QStringLiteral("velmo-color-%1").arg(++counter);
    auto pasteboard = std::make_shared<SimPasteboard>();
    pasteboard->setString("before");
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(address), name);
        picked.portal = std::make_shared<PortalColorSampler>(connection);
        ColorPickerService(std::shared_ptr<Picked>(&picked, [](Picked*) {}), pasteboard)
            .pick([&picked](const std::string& text) { picked.reported.push_back(text); });
        EXPECT_TRUE(spinUntil([&] { return picked.answered; }));
        picked.portal.reset();
    }
    QDBusConnection::disconnectFromBus(name);
    return pasteboard->string();
}

}  // namespace

TEST(PortalColorSampler, APickLandsOnThePasteboardAsText) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::colorPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    Picked picked;
    EXPECT_EQ(pickOn(portal.busAddress(), picked), "#FF8000  rgb(255, 128, 0)");
    EXPECT_EQ(picked.color, (SampledColor{1.0, 0.5, 0.0}));
    EXPECT_NE(portal.record().find("pickcolor window= token=velmo_color"), std::string::npos)
        << portal.record();
}

TEST(PortalColorSampler, ACancelSaysNothingAndAMissingPortalSaysSoBothLeavingThePasteboardAlone) {
    app();
    FakeDesktopService portal(FakeDesktopService::Kind::cancellingColorPortal);
    if (!portal.problem().empty()) GTEST_SKIP() << portal.problem();
    Picked cancelled;
    EXPECT_EQ(pickOn(portal.busAddress(), cancelled), "before");
    EXPECT_TRUE(cancelled.answered);
    EXPECT_EQ(cancelled.failure, Picked::Failure::cancelled);
    EXPECT_TRUE(cancelled.reported.empty());

    // A bus without a portal, and no bus at all: there is no sampler to show.
    PrivateBus bus;
    if (!bus.problem().empty()) GTEST_SKIP() << bus.problem();
    Picked missing;
    EXPECT_EQ(pickOn(bus.address(), missing), "before");
    EXPECT_EQ(missing.failure, Picked::Failure::unavailable);
    EXPECT_EQ(missing.reported, std::vector<std::string>{ColorPickerService::kUnavailableText});

    Picked unconnected;
    unconnected.portal =
        std::make_shared<PortalColorSampler>(QDBusConnection(QStringLiteral("velmo-no-bus")));
    std::optional<Picked::Failure> answer;
    unconnected.showSampler([&](Picked::Selection picked) { answer = std::get<Picked::Failure>(picked); });
    EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, Picked::Failure::unavailable);
}

/*
 * Checks how a sampled colour becomes text and how a pick carries it to the pasteboard. pick only
 * opens the sampler; the answer comes later through choose, as a colour or as nothing for a
 * cancel. The callback is for telling the user that no sampler is available and stays silent
 * otherwise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/sim/SimColorSampler.h"
#include "platform/sim/SimPasteboard.h"
#include "utilities/ColorPickerService.h"

using velmo::ColorPickerService;
using velmo::platform::SampledColor;
using velmo::platform::sim::SimColorSampler;
using velmo::platform::sim::SimPasteboard;

TEST(ColorPickerService, TextOfAColour) {
    const struct {
        // Channels run from 0 to 1 and are scaled by 255, so 0.2 gives 51, hexadecimal 33. NaN
        // ends as 0 and infinity as 255; both need settling before the conversion to an integer,
        // which C++ leaves undefined for them.
        SampledColor color;
        const char* text;
    } cases[] = {
        {{1.0, 0.5, 0.0}, "#FF8000  rgb(255, 128, 0)"},  // 127.5 rounds away from zero
        {{0.0, 0.0, 0.0}, "#000000  rgb(0, 0, 0)"},
        {{1.0, 1.0, 1.0}, "#FFFFFF  rgb(255, 255, 255)"},
        {{0.5, 0.25, 0.75}, "#8040BF  rgb(128, 64, 191)"},  // 127.5 up, 63.75 up, 191.25 down
        // Outside the gamut: kept within 0…255, not printed as longer hexadecimal or negative numbers.
        {{1.2, -0.1, 1.0 + 1e-9}, "#FF00FF  rgb(255, 0, 255)"},
        {{std::numeric_limits<double>::quiet_NaN(), 0.2, std::numeric_limits<double>::infinity()},
         "#0033FF  rgb(0, 51, 255)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorPickerService::text(c.color), c.text) << c.text;
}

TEST(ColorPickerService, APickLandsOnThePasteboardAndACancelLeavesItSayingNothing) {
    auto sampler = std::make_shared<SimColorSampler>();
    auto pasteboard = std::make_shared<SimPasteboard>();
    ColorPickerService service(sampler, pasteboard);
    std::vector<std::string> said;
    const auto say = [&](const std::string& text) { said.push_back(text); };

    service.pick(say);
    ASSERT_TRUE(sampler->isShowing());
    EXPECT_FALSE(pasteboard->string().has_value());  // nothing until the user chooses
    sampler->choose(SampledColor{1.0, 0.5, 0.0});
    EXPECT_EQ(pasteboard->string(), "#FF8000  rgb(255, 128, 0)");
    EXPECT_EQ(pasteboard->clearCount(), 1);

    // Comparing the count also catches a write that puts the same text back, which the string
    // alone wouldn't show.
    const auto count = pasteboard->changeCount();
    service.pick(say);
    sampler->choose(std::nullopt);
    EXPECT_EQ(pasteboard->string(), "#FF8000  rgb(255, 128, 0)");
    EXPECT_EQ(pasteboard->changeCount(), count);
    EXPECT_EQ(sampler->showCount(), 2);
    EXPECT_TRUE(said.empty());

    // No sampler on this desktop: said, unlike a cancel, and the pasteboard stays.
    sampler->setAvailable(false);
    service.pick(say);
    // The list was empty until here, so this proves exactly one message.
    EXPECT_EQ(said, std::vector<std::string>{ColorPickerService::kUnavailableText});
    EXPECT_EQ(pasteboard->changeCount(), count);
}

/*
 * Lets the platform's sampler pick a colour and puts its text on the pasteboard. The result
 * arrives in a callback that either reports a failure or formats and copies the colour.
 */
#include "utilities/ColorPickerService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmo {

namespace {

// 0.5 gives 127.5 and so 128; 1.2 gives 306 and is cut to 255.
int component(double value) {
    const double scaled = std::round(value * 255);
    if (!(scaled >= 0)) return 0;  // also what is not a number
    // The limit is applied before the cast, as converting a double beyond int's range is
    // undefined.
    return static_cast<int>(std::min(scaled, 255.0));
}

}  // namespace

ColorPickerService::ColorPickerService(std::shared_ptr<platform::ColorSampler> sampler,
                                       std::shared_ptr<platform::Pasteboard> pasteboard)
    : sampler_(std::move(sampler)), pasteboard_(std::move(pasteboard)) {}

std::string ColorPickerService::text(const platform::SampledColor& color) {
    const int red = component(color.red), green = component(color.green), blue = component(color.blue);
    char text[64];
    std::snprintf(text, sizeof text, "#%02X%02X%02X  rgb(%d, %d, %d)", red, green, blue, red, green, blue);
    return text;
}

void ColorPickerService::pick(std::function<void(const std::string& text)> failed) const {
    // The callback captures no this, so it can outlive the service; if the pasteboard is gone too,
    // nothing is copied.
    sampler_->showSampler([pasteboard = std::weak_ptr(pasteboard_),
                           failed = std::move(failed)](platform::ColorSampler::Selection selection) {
        using Failure = platform::ColorSampler::Failure;
        if (const auto* failure = std::get_if<Failure>(&selection)) {
            // An empty std::function throws when called, and failed is empty by default.
            if (*failure == Failure::unavailable && failed) failed(kUnavailableText);
            return;
        }
        const auto target = pasteboard.lock();
        if (!target) return;
        target->clearContents();
        target->setString(text(std::get<platform::SampledColor>(selection)));
    });
}

}  // namespace velmo

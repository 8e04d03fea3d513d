#include "utilities/ColorPickerService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmo {

namespace {

int component(double value) {
    const double scaled = std::round(value * 255);
    if (!(scaled >= 0)) return 0;  // also what is not a number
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

void ColorPickerService::pick() const {
    sampler_->showSampler(
        [pasteboard = std::weak_ptr(pasteboard_)](std::optional<platform::SampledColor> color) {
            const auto target = pasteboard.lock();
            if (!color || !target) return;
            target->clearContents();
            target->setString(text(*color));
        });
}

}  // namespace velmo

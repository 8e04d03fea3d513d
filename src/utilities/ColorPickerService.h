#pragma once

#include <memory>
#include <string>

#include "platform/ColorSampler.h"
#include "platform/Pasteboard.h"

namespace velmo {

// Lets the user pick a colour anywhere on the screens and copies it as text. Keeps no state of its own.
// Main thread only.
class ColorPickerService {
public:
    ColorPickerService(std::shared_ptr<platform::ColorSampler> sampler,
                       std::shared_ptr<platform::Pasteboard> pasteboard);

    // Shows the sampler. A picked colour replaces the pasteboard's contents with its text; a cancel
    // leaves the pasteboard as it was. Nothing is reported either way.
    void pick() const;

    // "#RRGGBB  rgb(r, g, b)": each component times 255, rounded half away from zero and kept within
    // 0…255, so a colour outside the gamut still reads as a colour.
    static std::string text(const platform::SampledColor& color);

private:
    std::shared_ptr<platform::ColorSampler> sampler_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
};

}  // namespace velmo

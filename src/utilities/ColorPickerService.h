#pragma once

#include <functional>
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

    // What the user is told when this desktop has no sampler: a cancel says nothing, this must.
    static constexpr const char* kUnavailableText =
        "Color Picker nggak tersedia di komputer ini. Desktop-nya belum punya portal buat ambil warna.";

    // Shows the sampler. A picked colour replaces the pasteboard's contents with its text; a cancel
    // leaves the pasteboard as it was, and neither is reported. A desktop without a sampler leaves it
    // too and hands the failure's text to `failed`.
    void pick(std::function<void(const std::string& text)> failed = nullptr) const;

    // "#RRGGBB  rgb(r, g, b)": each component times 255, rounded half away from zero and kept within
    // 0…255, so a colour outside the gamut still reads as a colour.
    static std::string text(const platform::SampledColor& color);

private:
    std::shared_ptr<platform::ColorSampler> sampler_;
    std::shared_ptr<platform::Pasteboard> pasteboard_;
};

}  // namespace velmo

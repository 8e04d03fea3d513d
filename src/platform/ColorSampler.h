#pragma once

#include <functional>
#include <optional>

namespace velmo::platform {

// A colour in sRGB, each component nominally 0…1 (a wide-gamut colour may lie outside).
struct SampledColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const SampledColor&) const = default;
};

// Lets the user pick the colour of any pixel on the screens.
class ColorSampler {
public:
    // The picked colour, or nothing when the user cancelled or no colour could be had.
    using SelectionHandler = std::function<void(std::optional<SampledColor>)>;

    virtual ~ColorSampler() = default;
    // Shows the system's sampler and returns at once; the handler runs later on the main thread, at
    // most once. Main thread only.
    virtual void showSampler(SelectionHandler handler) = 0;
};

}  // namespace velmo::platform

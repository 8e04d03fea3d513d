#pragma once

#include <functional>
#include <variant>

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
    // Why no colour came: the user cancelled (or no colour could be had), or this desktop has no
    // sampler to show.
    enum class Failure { cancelled, unavailable };
    // The picked colour, or why there is none.
    using Selection = std::variant<SampledColor, Failure>;
    using SelectionHandler = std::function<void(Selection)>;

    virtual ~ColorSampler() = default;
    // Shows the system's sampler and returns at once; the handler runs later on the main thread, at
    // most once. Main thread only.
    virtual void showSampler(SelectionHandler handler) = 0;
};

}  // namespace velmo::platform

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Design/Bodies/BodyFinish.hpp"

namespace brenmoor {

// A body's look: colour and opacity (each 0 … 1) and a surface finish.
// Compared field by field, exactly.
struct BodyAppearance {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    BodyFinish finish = BodyFinish::glossy;

    // Clamps every component into [0, 1] (a NaN becomes 0).
    BodyAppearance(double red, double green, double blue, double alpha, BodyFinish finish);

    // The appearance a `set_color` text describes: a colour name ("red",
    // "grey"…) or "#RRGGBB", "#RRGGBBAA", "#RGB" (the "#" optional), with an
    // optional finish word (glossy when absent or unknown). A glass finish
    // without an explicit opacity is translucent (alpha 0.45). Nothing when
    // the colour text is not understood.
    static std::optional<BodyAppearance> parse(std::string_view color, std::optional<std::string_view> finish);

    // "#RRGGBB", or "#RRGGBBAA" when not fully opaque; reads back through parse.
    std::string hexString() const;
    // The colour text a script line carries: hexString, except that opaque
    // glass states its opacity ("FF"), since glass without one reads back
    // translucent.
    std::string scriptColorText() const;

    friend bool operator==(const BodyAppearance&, const BodyAppearance&) = default;
};

}  // namespace brenmoor

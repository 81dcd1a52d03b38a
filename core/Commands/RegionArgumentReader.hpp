#pragma once

#include <string_view>
#include <vector>

#include "Sketch/AreaDetection/RegionIntent.hpp"

namespace brenmoor {

// Reads the region descriptions a body function takes: region(loop=...,
// holes=..., inside=...) and lists of them.
class RegionArgumentReader {
public:
    static RegionIntent parseRegionIntent(std::string_view text, std::string_view parameterName);
    static std::vector<RegionIntent> parseRegionIntentList(std::string_view text, std::string_view parameterName);
    static RegionIntent::Loop parseLoopEntries(std::string_view text, std::string_view parameterName);
    static std::vector<RegionIntent::Loop> parseHoleLoops(std::string_view text, std::string_view parameterName);
};

}  // namespace brenmoor

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/MemoInput.hpp"
#include "Sketch/AreaDetection/RecentMemoEntries.hpp"

namespace brenmoor {

class AreaDetectionEngine;
class Constraint;
class Element2D;
class Plane3D;

// The areas of the last few distinct detection inputs. One edit of a long
// outline asks for the same plane's areas several times (the body command
// resolving its region, the bodies re-evaluated after the run, the published
// areas), and each detection of a 100,000-piece outline takes a second.
//
// An input is everything detection reads, copied exactly: each element's
// identity, kind, points (with their identities and twins) and curve pieces,
// the plane's identity and frame, and every constraint the detection reads,
// with its parameters, error and variable values. Equal inputs give equal
// areas, so a hit returns the stored ones, each with a fresh id as a new
// detection would give. Safe to share between threads.
class AreaDetectionMemo {
public:
    using Elements = std::vector<std::shared_ptr<Element2D>>;
    using Constraints = std::vector<std::shared_ptr<Constraint>>;

    // Inputs kept: a run asks for one or two planes at a time, and a
    // 100,000-point outline's input and areas take some 40 MB.
    static constexpr std::size_t capacity = 2;

    // What engine.detectAreas gives for the input.
    std::vector<DetectedArea> detectAreas(const AreaDetectionEngine& engine, const Elements& elements,
                                          const Constraints& constraints, const std::shared_ptr<Plane3D>& plane);

    // The input's words, exactly as compared.
    using Input = MemoInput;
    static Input inputOf(const Elements& elements, const Constraints& constraints, const Plane3D* plane);

private:
    RecentMemoEntries<std::vector<DetectedArea>> entries_{capacity};
};

}  // namespace brenmoor

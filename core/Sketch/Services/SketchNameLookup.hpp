#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sketch/SketchModel.hpp"

namespace brenmoor {

// Finds model elements by their script names across every plane's storage,
// and the planes' origin points.
namespace SketchNameLookup {

using Storage = std::vector<SketchModel::SketchStorage>;
// An element's script name, when it has one (a provider may record on the
// element the name it found elsewhere).
using NameProvider = std::function<std::optional<std::string>(Element2D&)>;

// The 3D element of the first element named so, storages in order and within
// one points, lines, circles, ellipses, splines, arcs; a named element
// without a 3D element is passed over. Names compare exactly.
std::shared_ptr<Element3D> findElement(const std::string& name, const Storage& storage,
                                       const NameProvider& nameProvider);

// Both coordinates strictly within 1e-6 of 0: where a plane's origin stands.
bool isOriginPoint(const Point2D& point);
// Each named plane's first origin point, by "origin_<plane name lowercased>";
// storages beyond the names are skipped.
std::map<std::string, std::shared_ptr<Point2D>> allOriginPoints(const Storage& storage,
                                                                const std::vector<std::string>& sketchNames);
std::shared_ptr<Point2D> originPoint(const std::string& name, const Storage& storage,
                                     const std::vector<std::string>& sketchNames);

}  // namespace SketchNameLookup

}  // namespace brenmoor

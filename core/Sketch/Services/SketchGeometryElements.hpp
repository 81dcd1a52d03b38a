#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Design/CADUntypedValue.hpp"
#include "Sketch/AreaDetection/RegionBoundaryWord.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

// The geometry elements of one plane's storage: listed, indexed by identity,
// and found by the script names that the command context binds to them.
namespace SketchGeometryElements {

using Elements = std::vector<std::shared_ptr<Element2D>>;
using ElementsByID = RegionBoundaryWord::ElementsByID;
// A script's context variables: name → the value the name holds.
using ContextVariables = std::unordered_map<std::string, CADUntypedValue>;
using NameMap = std::map<std::string, ObjectId>;

// Lines, then circles, ellipses, splines and arcs, each in its own order;
// never points or areas. Construction elements only when asked for.
Elements geometryElements(const SketchModel::SketchStorage& storage, bool includeConstruction);
Elements geometryElements(const std::vector<std::shared_ptr<Line2D>>& lines,
                          const std::vector<std::shared_ptr<Circle2D>>& circles,
                          const std::vector<std::shared_ptr<Ellipse2D>>& ellipses,
                          const std::vector<std::shared_ptr<Spline2D>>& splines,
                          const std::vector<std::shared_ptr<Arc2D>>& arcs, bool includeConstruction);

// The same elements by identity (a later entry of one identity wins).
ElementsByID elementMapByID(const SketchModel::SketchStorage& storage, bool includeConstruction);
ElementsByID elementMapByID(const std::vector<std::shared_ptr<Line2D>>& lines,
                            const std::vector<std::shared_ptr<Circle2D>>& circles,
                            const std::vector<std::shared_ptr<Ellipse2D>>& ellipses,
                            const std::vector<std::shared_ptr<Spline2D>>& splines,
                            const std::vector<std::shared_ptr<Arc2D>>& arcs, bool includeConstruction);
// Every list entry by identity, the later of two entries of one identity winning.
ElementsByID elementMapByID(const Elements& elements);

// name → identity for the variables that hold a 2D element the resolver
// accepts; other values and unresolved elements are left out. Which identity
// an element stands for is the caller's rule.
NameMap nameToElementID(const ContextVariables& contextVariables,
                        const std::function<std::optional<ObjectId>(const Element2D&)>& resolveID);

}  // namespace SketchGeometryElements

}  // namespace brenmoor

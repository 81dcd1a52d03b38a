#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Commands/CADCommand.hpp"
#include "Commands/CommandExecutionContext.hpp"
#include "Commands/CommandSketchModel.hpp"

namespace brenmoor {

class Design;
class Element2D;
class Element3D;
class Plane3D;

// The commands that make sketch elements (points, lines, curves), planes and
// scalar variables, and those that pick the sketch they go into.
class SketchElementCommands {
public:
    explicit SketchElementCommands(CommandExecutionContext& execution)
        : execution_(execution), context_(execution.symbols()) {}

    void executePoint3D(const std::string& name, double x, double y, double z);
    void executePoint2D(const std::string& name, double x, double y);
    void executeLine3D(const std::string& name, const std::string& p1, const std::string& p2);
    void executeLine2D(const std::string& name, const std::string& p1, const std::string& p2, bool isConstruction);
    void executePlane(const std::string& name, const PlaneType& type);
    void executeScalarVariable(const std::string& name, std::optional<double> initialValue, bool isFixed,
                               bool isDriving);
    void executeWithSketch(const std::string& planeName);
    void executeLabelOffset(const std::string& key, double dx, double dy);

    // Curves (SketchElementCommandsCurves.cpp). The 2D ones draw on the
    // context's current plane.
    void executeCircle3D(const std::string& name, const std::string& center, double radius);
    void executeCircle2D(const std::string& name, const std::string& center, double radius, bool isConstruction);
    void executeEllipse3D(const std::string& name, const std::string& focus1, const std::string& focus2,
                          const std::string& point);
    void executeEllipse2D(const std::string& name, const std::string& focus1, const std::string& focus2,
                          const std::string& point, bool isConstruction);
    // The anchor is a plane position.
    void executeCircleTangentPoint(const std::string& name, const std::string& circle, const std::string& line,
                                   const std::optional<Eigen::Vector2d>& anchor);
    void executeEllipseTangentPoint(const std::string& name, const std::string& ellipse, const std::string& line,
                                    const std::optional<Eigen::Vector2d>& anchor);
    void executeSpline2D(const std::string& name, const std::vector<std::string>& points, bool closed,
                         bool isConstruction);
    // Puts the end point on the circle through the start point first.
    void executeArc2D(const std::string& name, const std::string& center, const std::string& startPoint,
                      const std::string& endPoint, bool clockwise, bool isConstruction);

    // The direct road: the element carries its script name and gets its 3D
    // twin through the plane's frame; no sketch storage sees it.
    template <typename Element>
    static void placeDirectly(Element& element, const std::string& name, const std::shared_ptr<Design>& design,
                              const std::shared_ptr<Plane3D>& plane) {
        element.scriptSymbolName = name;
        convertIntoDesign(element, design, plane);
    }
    static void convertIntoDesign(Element2D& element, const std::shared_ptr<Design>& design,
                                  const std::shared_ptr<Plane3D>& plane);
    [[noreturn]] static void throwMissingSketch(int sketchIndex);

private:
    // ---- Steps every 2D geometry command shares (SketchElementCommands.cpp) ----
    // With a sketch model the element is made by `throughModel(content,
    // sketchIndex)`: the model's geometry factory names it and stores it in
    // the sketch the current sketch name selects. Without one by `directly()`,
    // usually through placeDirectly.
    template <typename ThroughModel, typename Directly>
    auto createSketchElement(ThroughModel&& throughModel, Directly&& directly) -> decltype(directly()) {
        if (const auto model = execution_.sketchModel()) {
            const int sketchIndex = execution_.currentSketchIndex(*model);
            if (auto element = throughModel(model->content(), sketchIndex)) return element;
            throwMissingSketch(sketchIndex);
        }
        return directly();
    }
    // The closing step: the name for the element, name + "_3d" for its twin
    // when it has one.
    template <typename Element, typename Twin>
    void bindSketchElement(const std::string& name, const std::shared_ptr<Element>& element,
                           const std::shared_ptr<Twin>& twin) {
        context_.setVariable(name, element);
        if (!twin) return;
        context_.setVariable(name + "_3d", twin);
        execution_.noteOrigin(*twin);
    }

    CommandExecutionContext& execution_;
    CADCommandContext& context_;
};

}  // namespace brenmoor

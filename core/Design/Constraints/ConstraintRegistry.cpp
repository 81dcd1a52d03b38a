/*
 * Turns a constraint class name and a map of named parameters into a constraint on a design, and
 * tells which catalog entries fit a selection of elements. The registry copies the catalog once,
 * when it is constructed; the queries then filter that list and hand out copies in catalog order.
 * Creation does not consult the list: it looks the class name up in a table of builder functions,
 * which pick their parameters by key, check them and call the constraint's own create. A required
 * parameter that is absent or of the wrong kind ends in a ConstraintCreationError before create is
 * reached.
 */
#include "Design/Constraints/ConstraintRegistry.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/CollinearConstraint.hpp"
#include "Design/Constraints/ConcentricConstraint.hpp"
#include "Design/Constraints/DimensionBindingService.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/EqualLines.hpp"
#include "Design/Constraints/EqualRadius.hpp"
#include "Design/Constraints/FractionConstraint.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/ParallelConstraint.hpp"
#include "Design/Constraints/PerpendicularConstraint.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Constraints/SplineTangentLine.hpp"
#include "Design/Constraints/SymmetryConstraintPlane.hpp"
#include "Design/Constraints/SymmetryLineConstraint.hpp"
#include "Design/Constraints/VerticalConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Spline3D.hpp"

namespace brenmoor {

namespace {
using Parameters = ConstraintRegistry::Parameters;

// The element of type T under the key, if the key holds one.
template <typename T>
std::shared_ptr<T> element(const Parameters& parameters, const std::string& key) {
    // A null result covers three cases: the key is absent, it holds a number or text, or it holds
    // an element of another class. The builders do not tell them apart, so a circle passed as
    // "line1" is reported just like a missing "line1".
    auto it = parameters.find(key);
    if (it == parameters.end()) return nullptr;
    auto held = std::get_if<std::shared_ptr<Element3D>>(&it->second);
    return held ? elementAs<T>(*held) : nullptr;
}

// The result points into the caller's map, so it must not outlive the map or a change to that
// entry. Null means the key is absent.
const CADUntypedValue* value(const Parameters& parameters, const std::string& key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : &it->second;
}

// A dimension value: a number, a number text, an expression or a binding.
bool isDimensionValue(const CADUntypedValue* v) {
    // The null test comes first because value() answers null for an absent key. Only the held type
    // is looked at: a text such as "abc" passes here and is left for resolveDimensionRef to accept
    // or refuse, while an element under the key fails at once.
    return v && (std::holds_alternative<double>(*v) || std::holds_alternative<std::int64_t>(*v) ||
                 std::holds_alternative<std::string>(*v) || std::holds_alternative<ScalarVariableBinding>(*v));
}

// The builders call this after isDimensionValue has accepted the value. The length case in
// createConstraint comes here directly and relies on the conversion of the error below.
VarRef resolveDimensionRef(const CADUntypedValue& v, Design& design) {
    try {
        return DimensionBindingService::resolveRegistryRef(v, design);
    } catch (const DimensionBindingError& error) {
        // A binding failure leaves as the registry's own error type, with its description kept, so
        // callers need not know about the binding service. Other exceptions pass through
        // unchanged.
        throw ConstraintCreationError::invalidParameterType(error.description());
    }
}

// Reduces the cast to a yes or no, so that isOfType can test classes without keeping the cast
// pointer.
template <typename T>
bool isA(const std::shared_ptr<Element3D>& e) {
    return elementAs<T>(e) != nullptr;
}

bool isOfType(const std::shared_ptr<Element3D>& e, ParameterType type) {
    switch (type) {
        case ParameterType::circle3D: return isA<Circle3D>(e);
        case ParameterType::line3D: return isA<Line3D>(e);
        case ParameterType::point3D: return isA<Point3D>(e);
        case ParameterType::ellipse3D: return isA<Ellipse3D>(e);
        case ParameterType::plane3D: return isA<Plane3D>(e);
        case ParameterType::spline3D: return isA<Spline3D>(e);
        // Integer and real land here: they are parameter types that no element can have.
        default: return false;
    }
}

using Builder = std::function<std::shared_ptr<Constraint>(const Parameters&, Design&)>;

// The failure text names the builder's whole set of required parameters, not the one that was
// missing. Because it throws on null, the builders can use the returned pointer without a further
// test.
template <typename T>
std::shared_ptr<T> require(const std::shared_ptr<T>& p, const char* failure) {
    if (!p) throw ConstraintCreationError::missingParameters(failure);
    return p;
}

// The keys are class names, the same text that ConstraintMetadata holds in `type`. A constraint
// can be created by name only if it has an entry here.
const std::unordered_map<std::string, Builder>& builders() {
    // Built on the first call and shared afterwards; the language makes that first initialization
    // safe between threads. The lambdas capture nothing, so all they work on comes from their two
    // arguments. Their spelled-out return type lets builders with several return statements give
    // back different constraint classes.
    static const std::unordered_map<std::string, Builder> table{
        {"ParallelConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "line1 and line2 required";
             auto l1 = require(element<Line3D>(p, "line1"), f);
             auto l2 = require(element<Line3D>(p, "line2"), f);
             // shared_from_this needs a design that is already owned by a shared_ptr; for one on
             // the stack it throws std::bad_weak_ptr. This holds for all the builders.
             return ParallelConstraint::create(d.shared_from_this(), l1, l2);
         }},
        {"PerpendicularConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "line1 and line2 required";
             auto l1 = require(element<Line3D>(p, "line1"), f);
             auto l2 = require(element<Line3D>(p, "line2"), f);
             return PerpendicularConstraint::create(d.shared_from_this(), l1, l2);
         }},
        {"HorizontalConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             auto line = require(element<Line3D>(p, "line"), "line required");
             // The plane is optional and is not put through require. If "plane" is absent or holds
             // something other than a plane, create receives null and no error is raised.
             return HorizontalConstraint::create(d.shared_from_this(), line, element<Plane3D>(p, "plane"));
         }},
        {"VerticalConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             auto line = require(element<Line3D>(p, "line"), "line required");
             return VerticalConstraint::create(d.shared_from_this(), line, element<Plane3D>(p, "plane"));
         }},
        {"PointPointDistance",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "p0, p1, and distance required";
             auto p0 = require(element<Point3D>(p, "p0"), f);
             auto p1 = require(element<Point3D>(p, "p1"), f);
             auto distance = value(p, "distance");
             // A distance that is absent or holds an element counts as a missing parameter. One of
             // an accepted type that cannot be resolved fails later, in resolveDimensionRef, as an
             // invalid parameter type. Since the points are checked first, nothing is resolved for
             // an incomplete request.
             if (!isDimensionValue(distance)) throw ConstraintCreationError::missingParameters(f);
             return PointPointDistance::create(d.shared_from_this(), p0, p1, resolveDimensionRef(*distance, d));
         }},
        {"ConcentricConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "circle1 and circle2 required";
             auto c1 = require(element<Circle3D>(p, "circle1"), f);
             auto c2 = require(element<Circle3D>(p, "circle2"), f);
             return ConcentricConstraint::create(d.shared_from_this(), c1, c2);
         }},
        {"CollinearConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "line1 and line2 required";
             auto l1 = require(element<Line3D>(p, "line1"), f);
             auto l2 = require(element<Line3D>(p, "line2"), f);
             return CollinearConstraint::create(d.shared_from_this(), l1, l2);
         }},
        {"EqualLines",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "line1 and line2 required";
             auto l1 = require(element<Line3D>(p, "line1"), f);
             auto l2 = require(element<Line3D>(p, "line2"), f);
             return EqualLines::create(d.shared_from_this(), l1, l2);
         }},
        {"EqualRadius",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "circle1 and circle2 required";
             auto c1 = require(element<Circle3D>(p, "circle1"), f);
             auto c2 = require(element<Circle3D>(p, "circle2"), f);
             return EqualRadius::create(d.shared_from_this(), c1, c2);
         }},
        {"PointLineCoincidentConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "point and line required";
             auto point = require(element<Point3D>(p, "point"), f);
             auto line = require(element<Line3D>(p, "line"), f);
             // The line goes before the point here, while PointLineDistanceConstraint takes the
             // point first. The order of the create arguments differs from class to class and does
             // not follow the failure text.
             return PointLineCoincidentConstraint::create(d.shared_from_this(), line, point);
         }},
        {"PointLineDistanceConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "point, line, and distance required";
             auto point = require(element<Point3D>(p, "point"), f);
             auto line = require(element<Line3D>(p, "line"), f);
             auto distance = value(p, "distance");
             if (!isDimensionValue(distance)) throw ConstraintCreationError::missingParameters(f);
             return PointLineDistanceConstraint::create(
                 d.shared_from_this(), point, line, resolveDimensionRef(*distance, d));
         }},
        {"RadiusConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "circle and radius required";
             auto circle = require(element<Circle3D>(p, "circle"), f);
             auto radius = value(p, "radius");
             if (!isDimensionValue(radius)) throw ConstraintCreationError::missingParameters(f);
             return RadiusConstraint::create(d.shared_from_this(), circle, resolveDimensionRef(*radius, d));
         }},
        {"PointOnCircleConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "point and circle required";
             auto point = require(element<Point3D>(p, "point"), f);
             auto circle = require(element<Circle3D>(p, "circle"), f);
             // The lock is held from the scan until creation is done, so another thread using the
             // same lock cannot add the same pair in between.
             std::lock_guard lock(d.stateLock());
             for (const auto& c : d.constraints()) {
                 auto existing = constraintAs<PointOnCircleConstraint>(c);
                 // Equality means the same point object and the same circle object, not equal
                 // coordinates. Asking twice for the same pair therefore gives back the constraint
                 // already in the design. The other builders make no such scan.
                 if (existing && existing->point.get() == point.get() && existing->circle.get() == circle.get()) {
                     return existing;
                 }
             }
             return PointOnCircleConstraint::create(d.shared_from_this(), circle, point);
         }},
        {"PointOnPlane",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "point and plane required";
             auto point = require(element<Point3D>(p, "point"), f);
             auto plane = require(element<Plane3D>(p, "plane"), f);
             return PointOnPlane::create(d.shared_from_this(), point, plane);
         }},
        {"CircleTangentLine",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "circle and line required";
             auto circle = require(element<Circle3D>(p, "circle"), f);
             auto line = require(element<Line3D>(p, "line"), f);
             return CircleTangentLine::create(d.shared_from_this(), circle, line);
         }},
        {"CircleTangentCircle",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "circle1 and circle2 required";
             auto c1 = require(element<Circle3D>(p, "circle1"), f);
             auto c2 = require(element<Circle3D>(p, "circle2"), f);
             // The last argument is fixed at false; no parameter key can change it.
             return CircleTangentCircle::create(d.shared_from_this(), c1, c2, false);
         }},
        {"EllipseTangentLine",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "ellipse and line required";
             auto ellipse = require(element<Ellipse3D>(p, "ellipse"), f);
             auto line = require(element<Line3D>(p, "line"), f);
             return EllipseTangentLine::create(d.shared_from_this(), ellipse, line);
         }},
        {"SplineTangentLine",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "spline and line required";
             auto spline = require(element<Spline3D>(p, "spline"), f);
             auto line = require(element<Line3D>(p, "line"), f);
             // A control point given as an element wins over "controlPointIndex", which is then
             // not read at all. A value under "controlPoint" that is not a point is passed over,
             // and the index decides.
             if (auto controlPoint = element<Point3D>(p, "controlPoint")) {
                 return SplineTangentLine::create(d.shared_from_this(), spline, line, *controlPoint);
             }
             // The index at its full width: creation marks the control point
             // smooth only when the index is in range.
             std::int64_t index = 0;
             if (auto v = value(p, "controlPointIndex")) {
                 // Only an integer sets the index. With no entry, or with a double such as 2.0, it
                 // stays 0.
                 if (auto i = std::get_if<std::int64_t>(v)) index = *i;
             }
             return SplineTangentLine::create(d.shared_from_this(), spline, line, index);
         }},
        {"AngleConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "line1, line2, and angle required";
             auto l1 = require(element<Line3D>(p, "line1"), f);
             auto l2 = require(element<Line3D>(p, "line2"), f);
             auto angle = value(p, "angle");
             auto degrees = angle ? std::get_if<double>(angle) : nullptr;
             // Unlike a distance or a radius, the angle must be held as a double: 45.0 is
             // accepted, while the integer 45, a text or a binding is refused as missing.
             if (!degrees) throw ConstraintCreationError::missingParameters(f);
             // Taken after the checks, so a refused request never waits for the lock or leaves a
             // variable behind. It covers making the variable, fixing it and creating the
             // constraint that uses it as one step for other threads that take the lock.
             std::lock_guard lock(d.stateLock());
             VarRef ref = d.variables().makeVarRef(*degrees);
             d.variables().fixVar(ref);
             return AngleConstraint::create(d.shared_from_this(), l1, l2, ref, element<Plane3D>(p, "plane"));
         }},
        {"FractionConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "refA, refB, and multiplier required";
             auto a = value(p, "refA");
             auto b = value(p, "refB");
             auto m = value(p, "multiplier");
             auto refA = a ? std::get_if<std::int64_t>(a) : nullptr;
             auto refB = b ? std::get_if<std::int64_t>(b) : nullptr;
             auto multiplier = m ? std::get_if<double>(m) : nullptr;
             // The two references arrive as plain integers and the multiplier as a double, so a
             // multiplier given as the integer 2 is refused. All three are tested together before
             // any is dereferenced.
             if (!refA || !refB || !multiplier) throw ConstraintCreationError::missingParameters(f);
             return FractionConstraint::create(d.shared_from_this(), toVarRef(*refA), toVarRef(*refB), *multiplier);
         }},
        {"PointOnEllipseConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "point and ellipse required";
             auto point = require(element<Point3D>(p, "point"), f);
             auto ellipse = require(element<Ellipse3D>(p, "ellipse"), f);
             return PointOnEllipseConstraint::create(d.shared_from_this(), ellipse, point);
         }},
        {"PointPlaneCoincidentConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "point and plane required";
             auto point = require(element<Point3D>(p, "point"), f);
             auto plane = require(element<Plane3D>(p, "plane"), f);
             return PointPlaneCoincidentConstraint::create(d.shared_from_this(), point, plane);
         }},
        {"SymmetryConstraintPlane",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "point1, point2, and plane required";
             // The keys are "point1" and "point2" here but "p1" and "p2" for
             // SymmetryLineConstraint, and "p0" and "p1" for PointPointDistance. They are part of
             // what callers pass, so renaming one makes existing requests fail as incomplete.
             auto p1 = require(element<Point3D>(p, "point1"), f);
             auto p2 = require(element<Point3D>(p, "point2"), f);
             auto plane = require(element<Plane3D>(p, "plane"), f);
             return SymmetryConstraintPlane::create(d.shared_from_this(), p1, p2, plane);
         }},
        {"SymmetryLineConstraint",
         [](const Parameters& p, Design& d) -> std::shared_ptr<Constraint> {
             const char* f = "p1, p2, and symmetryLine required";
             auto p1 = require(element<Point3D>(p, "p1"), f);
             auto p2 = require(element<Point3D>(p, "p2"), f);
             auto line = require(element<Line3D>(p, "symmetryLine"), f);
             return SymmetryLineConstraint::create(d.shared_from_this(), p1, p2, line);
         }},
    };
    return table;
}
}  // namespace

// One instance for the whole process, constructed on first use.
ConstraintRegistry& ConstraintRegistry::shared() {
    static ConstraintRegistry registry;
    return registry;
}

ConstraintRegistry::ConstraintRegistry() {
    // The list keeps the catalog's sorting, and the queries below walk it from front to back, so
    // their results come out in that order without sorting again.
    constraints_ = ConstraintDefinitionCatalog::allDefinitions();
    isDiscoveryComplete_ = true;
}

// Returns copies, so a caller may change the result without touching the registry. A category
// without entries gives an empty list.
std::vector<ConstraintMetadata> ConstraintRegistry::constraintsByCategory(ConstraintCategory category) const {
    std::vector<ConstraintMetadata> out;
    for (const auto& m : constraints_) {
        if (m.category == category) out.push_back(m);
    }
    return out;
}

// Searches by the catalog name, such as "parallel", and not by the class name that
// createConstraint expects. No match is an empty optional, not an error.
std::optional<ConstraintMetadata> ConstraintRegistry::constraintMetadata(const std::string& name) const {
    for (const auto& m : constraints_) {
        if (m.name == name) return m;
    }
    return std::nullopt;
}

// Searches by class name, such as "ParallelConstraint". If several entries build the same class,
// the first in catalog order is returned.
std::optional<ConstraintMetadata> ConstraintRegistry::metadata(const std::string& typeName) const {
    for (const auto& m : constraints_) {
        if (m.type == typeName) return m;
    }
    return std::nullopt;
}

std::vector<ConstraintMetadata> ConstraintRegistry::applicableConstraints(
    const std::vector<std::shared_ptr<Element3D>>& elements) const {
    std::vector<ConstraintMetadata> out;
    for (const auto& m : constraints_) {
        // This overload works out the element classes again for each entry. A caller with many
        // checks on one selection can use elementClass once and call the overload that takes
        // classes.
        if (canSatisfyConstraint(m, elements)) out.push_back(m);
    }
    return out;
}

bool ConstraintRegistry::canSatisfyConstraint(const ConstraintMetadata& m,
                                              const std::vector<std::shared_ptr<Element3D>>& elements) const {
    // An element of no known class keeps its place as an empty optional. Dropping it would change
    // the size of the list, which decides whether the two-element rule applies.
    std::vector<std::optional<ParameterType>> classes;
    classes.reserve(elements.size());
    for (const auto& e : elements) classes.push_back(elementClass(e));
    return canSatisfyConstraint(m, classes);
}

std::optional<ParameterType> ConstraintRegistry::elementClass(const std::shared_ptr<Element3D>& element) {
    using P = ParameterType;
    // The classes are tried in this order and the first that fits is the answer, so each element
    // counts as one class only.
    for (P type : {P::point3D, P::line3D, P::circle3D, P::ellipse3D, P::spline3D, P::plane3D}) {
        if (isOfType(element, type)) return type;
    }
    return std::nullopt;
}

bool ConstraintRegistry::canSatisfyConstraint(const ConstraintMetadata& m,
                                              const std::vector<std::optional<ParameterType>>& classes) const {
    using P = ParameterType;
    // An empty optional equals no parameter type, so unclassified elements never satisfy a need,
    // though they still count towards the size.
    auto holds = [&](P t) { return std::find(classes.begin(), classes.end(), t) != classes.end(); };
    // Tested before the size checks, so that a spline and a line are enough however many
    // parameters the entry lists and whatever else is selected.
    if (m.name == "splinetangentline") return holds(P::spline3D) && holds(P::line3D);
    // With two parameters and exactly two elements, both elements must be used, in either order.
    // An entry that takes a circle and a number fails for two circles, since no element is a real;
    // with one circle it skips this block and passes the count below.
    if (m.parameters.size() == 2 && classes.size() == 2) {
        auto both = [&](P t) { return classes[0] == t && classes[1] == t; };
        if (m.name == "circletangentline") return holds(P::circle3D) && holds(P::line3D);
        if (m.name == "circletangentcircle") return both(P::circle3D);
        if (m.name == "ellipsetangentline") return holds(P::ellipse3D) && holds(P::line3D);
        if (m.name == "parallel" || m.name == "perpendicular") return both(P::line3D);
        P first = m.parameters[0].type;
        P second = m.parameters[1].type;
        // Equal types need both elements. Asking holds twice would let a line and a circle pass
        // for two lines, because the one line would answer both questions.
        if (first == second) return both(first);
        return holds(first) && holds(second);
    }
    // For all other cases the need is counted per type, and numbers are left out because a
    // selection cannot supply them. For two points and a number the need is 2 points: point, line,
    // point passes, while point, line fails with 1 < 2. Order and surplus elements do not matter.
    std::map<P, int> needed;
    for (const auto& parameter : m.parameters) {
        if (ParameterTypes::isElement(parameter.type)) ++needed[parameter.type];
    }
    // An entry that takes only numbers is never offered for a selection. Without this test the
    // loop below would find nothing to refuse and the result would be true.
    if (needed.empty()) return false;
    for (const auto& [type, count] : needed) {
        if (std::count(classes.begin(), classes.end(), type) < count) return false;
    }
    return true;
}

std::shared_ptr<Constraint> ConstraintRegistry::createConstraint(const std::string& typeName,
                                                                 const Parameters& parameters, Design& design) const {
    // A line with a length always means a line length, whatever class was asked for.
    if (parameters.count("line") && parameters.count("length")) {
        // This case runs before the type name is looked up, so even an unknown name gives a
        // distance between the line's two end points. "HorizontalConstraint" with both keys
        // becomes a PointPointDistance as well, so a caller who wants a horizontal line must not
        // pass "length".
        auto line = element<Line3D>(parameters, "line");
        if (!line) throw ConstraintCreationError::missingParameters("line and length required for length constraint");
        // `at` cannot throw here, as the key was counted above. The value is not tested by
        // isDimensionValue first, so one that cannot be resolved is reported as an invalid type
        // and not as missing.
        VarRef ref = resolveDimensionRef(parameters.at("length"), design);
        return PointPointDistance::create(design.shared_from_this(), line->p1, line->p2, ref);
    }
    // builders() returns the same table each time, which is what makes the iterator comparable
    // with the end() of the next call. The match is exact and by class name: "ParallelConstraint"
    // is found, "parallel" is not.
    auto it = builders().find(typeName);
    if (it == builders().end()) throw ConstraintCreationError::unknownConstraintType(typeName);
    // Errors thrown by the builder reach the caller as they are.
    return it->second(parameters, design);
}

}  // namespace brenmoor

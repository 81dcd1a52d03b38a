/*
 * Gives code that holds a plain Constraint a way to work on it as its concrete class. A visit
 * reads the constraint's kind, uses it to pick the matching class in a single switch, casts the
 * object to that class and hands the result to the caller's visitor. The cast is passed into the
 * switch as a callable, so the switch knows only kinds and types and not how the object is held or
 * whether it is const. Nothing is stored, and the visitor's result goes straight back to the
 * caller.
 */
#pragma once

#include <cstdlib>
#include <memory>
#include <type_traits>

#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/CollinearConstraint.hpp"
#include "Design/Constraints/ConcentricConstraint.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/EqualLines.hpp"
#include "Design/Constraints/EqualRadius.hpp"
#include "Design/Constraints/FractionConstraint.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Constraints/InstanceMateConstraint.hpp"
#include "Design/Constraints/LinearExpressionConstraint.hpp"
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

namespace brenmoor {

namespace ConstraintKindDetail {

// The one switch on ConstraintKind: `as<T>()` answers the constraint as T;
// an opaque relation reaches the visitor as a plain Constraint.
template <class Cast, class Visitor>
decltype(auto) dispatch(ConstraintKind kind, Cast&& as, Visitor&& visitor) {
    // Each branch is compiled for each visitor, so the visitor must accept all the types listed
    // here and give the same return type for each; decltype(auto) cannot be deduced from returns
    // that differ. There is no default label, which lets a compiler that warns about unhandled
    // enumerators point at a kind left out of the list.
    switch (kind) {
        // The class cannot be deduced, since the call passes no arguments, so it is named
        // explicitly. The word `template` is needed because the type of `as` depends on a template
        // parameter, and without it the `<` would be read as less-than.
        case ConstraintKind::angle: return visitor(as.template operator()<AngleConstraint>());
        case ConstraintKind::horizontal: return visitor(as.template operator()<HorizontalConstraint>());
        case ConstraintKind::vertical: return visitor(as.template operator()<VerticalConstraint>());
        case ConstraintKind::circleTangentCircle: return visitor(as.template operator()<CircleTangentCircle>());
        case ConstraintKind::circleTangentLine: return visitor(as.template operator()<CircleTangentLine>());
        case ConstraintKind::collinear: return visitor(as.template operator()<CollinearConstraint>());
        case ConstraintKind::concentric: return visitor(as.template operator()<ConcentricConstraint>());
        case ConstraintKind::ellipseTangentLine: return visitor(as.template operator()<EllipseTangentLine>());
        case ConstraintKind::equalLines: return visitor(as.template operator()<EqualLines>());
        case ConstraintKind::equalRadius: return visitor(as.template operator()<EqualRadius>());
        case ConstraintKind::fraction: return visitor(as.template operator()<FractionConstraint>());
        case ConstraintKind::instanceMate: return visitor(as.template operator()<InstanceMateConstraint>());
        case ConstraintKind::linearExpression: return visitor(as.template operator()<LinearExpressionConstraint>());
        case ConstraintKind::parallel: return visitor(as.template operator()<ParallelConstraint>());
        case ConstraintKind::perpendicular: return visitor(as.template operator()<PerpendicularConstraint>());
        case ConstraintKind::pointLineCoincident:
            return visitor(as.template operator()<PointLineCoincidentConstraint>());
        case ConstraintKind::pointLineDistance: return visitor(as.template operator()<PointLineDistanceConstraint>());
        case ConstraintKind::pointOnCircle: return visitor(as.template operator()<PointOnCircleConstraint>());
        case ConstraintKind::pointOnEllipse: return visitor(as.template operator()<PointOnEllipseConstraint>());
        case ConstraintKind::pointOnPlane: return visitor(as.template operator()<PointOnPlane>());
        case ConstraintKind::pointPlaneCoincident:
            return visitor(as.template operator()<PointPlaneCoincidentConstraint>());
        case ConstraintKind::pointPointDistance: return visitor(as.template operator()<PointPointDistance>());
        case ConstraintKind::radius: return visitor(as.template operator()<RadiusConstraint>());
        case ConstraintKind::splineTangentLine: return visitor(as.template operator()<SplineTangentLine>());
        case ConstraintKind::symmetryPlane: return visitor(as.template operator()<SymmetryConstraintPlane>());
        case ConstraintKind::symmetryLine: return visitor(as.template operator()<SymmetryLineConstraint>());
        // Here the visitor gets the base class, so it can use only what Constraint itself offers.
        // A visitor without a handler that takes a Constraint does not compile, even if it never
        // meets an opaque relation.
        case ConstraintKind::opaque: return visitor(as.template operator()<Constraint>());
    }
    // Reached only when the kind holds a value that has no case above. Stopping here keeps control
    // from running off the end of a function that has to return a value, which would be undefined
    // behaviour.
    std::abort();  // every enumerator returns above
}

}  // namespace ConstraintKindDetail

// Calls `visitor` with the constraint as its own type (const when the
// constraint is). With Overloaded and one handler per kind, a kind added to
// ConstraintKind fails to compile at every visit until it is handled.
template <class C, class Visitor>
requires std::is_base_of_v<Constraint, std::remove_const_t<C>>
decltype(auto) visitConstraint(C& constraint, Visitor&& visitor) {
    // Returns by reference, so the visitor works on the caller's object and not on a copy cut down
    // to its base. The lambda captures the constraint by reference too, which is enough because it
    // is used only until dispatch returns.
    auto as = [&]<class T>() -> auto& { return kindCast<T>(constraint); };
    // The kind alone decides which class the object is cast to, so a class must report the kind
    // whose case names it. A visitor that returns a reference has it passed through unchanged.
    return ConstraintKindDetail::dispatch(constraint.kind(), as, std::forward<Visitor>(visitor));
}

}  // namespace brenmoor

/*
 * Holds the Constrain menu's items as constant arrays, one for each section, and hands them out as
 * spans. In each row the first string is the name used for lookup and the second the text shown.
 */
#include "Window/ConstraintMenuCatalog.hpp"

namespace brenmoor {

namespace {

constexpr ConstraintMenuItem kGeometricConstraintItems[] = {
    {"horizontal", "Horizontal"},
    {"vertical", "Vertical"},
    {"parallel", "Parallel"},
    {"perpendicular", "Perpendicular"},
    {"collinear", "Collinear"},
    {"equallines", "Equal Length"},
    {"equalradius", "Equal Radius"},
    {"concentric", "Concentric"},
    {"circletangentline", "Tangent: Circle ↔ Line"},
    {"circletangentcircle", "Tangent: Circle ↔ Circle"},
    {"ellipsetangentline", "Tangent: Ellipse ↔ Line"},
    {"splinetangentline", "Tangent: Spline ↔ Line"},
};

constexpr ConstraintMenuItem kPositionalConstraintItems[] = {
    {"pointlinecoincident", "Point on Line"},
    {"pointoncircle", "Point on Circle"},
    {"pointonellipse", "Point on Ellipse"},
    {"pointonplane", "Point on Plane"},
    {"pointplanecoincident", "Point Coincident to Plane"},
};

constexpr ConstraintMenuItem kSymmetryConstraintItems[] = {
    {"symmetryline", "Symmetric about Line"},
    {"symmetryplane", "Symmetric about Plane"},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed. It views static
// storage and stays valid for the whole run, so callers may keep it.
std::span<const ConstraintMenuItem> ConstraintMenuCatalog::geometric() { return kGeometricConstraintItems; }
std::span<const ConstraintMenuItem> ConstraintMenuCatalog::positional() { return kPositionalConstraintItems; }
std::span<const ConstraintMenuItem> ConstraintMenuCatalog::symmetry() { return kSymmetryConstraintItems; }

}  // namespace brenmoor

/*
 * Defines a tagged value that carries one modelling step as one of a fixed set of plain structs,
 * with the objects it refers to still given as text. The constructor passes a struct through
 * store(), which keeps small ones inside the variant and puts large ones behind a shared pointer.
 * Readers never see the difference, because as(), getIf() and visit() unbox on the way out.
 * Payload, Storage and Case must keep one common order, since kind() merely casts the variant's
 * index. The script line is set separately, after construction.
 */
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Commands/CommandValue.hpp"
#include "Commands/PlaneType.hpp"
#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"

namespace brenmoor {

// A forward declaration is enough here because structuralKey() is only declared; code that calls
// it needs the full type.
struct StructuralKey;

// One model command: the vocabulary between a design script's command stream
// and the executor. A plain value (no identity, no equality). The payload
// structs below are the cases, in their fixed tag order; "name" fields hold
// script symbol names (of the new object, or of an object referred to).
class CADCommand {
public:
    using Point2 = Eigen::Vector2d;
    using Vector3 = Eigen::Vector3d;

    // Geometry.
    struct Point3D {
        // The case structs are aggregates without constructors, so positional initialisation
        // depends on the order of the fields. Moving a field can silently give it another field's
        // value.
        std::string name;
        double x = 0, y = 0, z = 0;
    };
    // A record of names and numbers, distinct from the sketch element Point2D that
    // CADCommandContext tests for. Inside this class the plain name means the record.
    struct Point2D {
        std::string name;
        double x = 0, y = 0;
    };
    struct CircleTangentPoint {
        std::string name, circle, line;
        // Empty means that no anchor was given, which a plain point could not tell apart from an
        // anchor at (0, 0).
        std::optional<Point2> anchor{};
    };
    struct EllipseTangentPoint {
        std::string name, ellipse, line;
        std::optional<Point2> anchor{};
    };
    struct Line3D {
        std::string name, p1, p2;
    };
    struct Line2D {
        std::string name, p1, p2;
        bool isConstruction = false;
    };
    struct Circle3D {
        std::string name, center;
        double radius = 0;
    };
    struct Circle2D {
        std::string name, center;
        double radius = 0;
        bool isConstruction = false;
    };
    struct Ellipse3D {
        std::string name, focus1, focus2, point;
    };
    struct Ellipse2D {
        std::string name, focus1, focus2, point;
        bool isConstruction = false;
    };
    struct Spline2D {
        std::string name;
        std::vector<std::string> points;
        bool closed = false, isConstruction = false;
    };
    struct Arc2D {
        std::string name, center, startPoint, endPoint;
        bool clockwise = false, isConstruction = false;
    };
    // Sketch.
    struct Plane {
        std::string name;
        PlaneType type;
    };
    struct WithSketch {
        std::string planeName;
    };
    struct ScalarVariable {
        std::string name;
        // Optional so that an initial value of 0 stays different from none at all.
        std::optional<double> initialValue{};
        bool isFixed = false, isDriving = false;
    };
    // Constraints and edits.
    struct Constraint {
        std::string type;
        // An ordered map, so walking the parameters follows key order and not the order of the
        // script; a key can hold only one value.
        std::map<std::string, CommandValue> parameters;
    };
    struct MergePoints {
        std::string sourcePoint, targetPoint;
    };
    struct UpdateObjects {
        // Both levels iterate in key order, so the same set of changes is walked in the same order
        // however it was written.
        std::map<std::string, std::map<std::string, double>> changes;
    };
    struct LabelOffset {
        std::string key;
        double dx = 0, dy = 0;
    };
    // Bodies.
    struct Extrude {
        std::string name, planeName;
        RegionIntent regionIntent;
        CommandValue distance;
        ExtrusionDirection direction = ExtrusionDirection::positive;
        // The text as the script wrote it; an unknown quality is not caught when the struct is
        // filled.
        std::optional<std::string> quality{};
        bool exportBody = true;  // the "export" flag
        double edgeRadius = 0, twist = 0;
        // Empty when no centre was given, as distinct from a centre at the origin.
        std::optional<Point2> twistCenter{};
        double offset = 0, draft = 0;
    };
    struct Revolve {
        std::string name, planeName;
        RegionIntent regionIntent;
        std::string axisLine;
        CommandValue angle;
        std::optional<std::string> quality{};
        // Matches CADCommandArguments::exportFlag, where an absent flag also means true and only
        // "false" in any letter case turns it off.
        bool exportBody = true;
        double edgeRadius = 0;
    };
    struct Loft {
        std::string name, startPlaneName;
        std::vector<RegionIntent> startRegionIntents;
        std::string endPlaneName;
        std::vector<RegionIntent> endRegionIntents;
        std::optional<std::string> quality{};
        bool exportBody = true;
        double edgeRadius = 0;
    };
    struct MultiLoft {
        std::string name;
        // The planes and the region intents are separate lists, and this struct does not compare
        // their lengths.
        std::vector<std::string> planeNames;
        std::vector<RegionIntent> regionIntents;
        std::optional<std::string> quality{};
        bool exportBody = true;
        double edgeRadius = 0;
    };
    struct Boolean {
        std::string name;
        // The trailing underscore is needed because union is a C++ keyword.
        CSGOperation operation = CSGOperation::union_;
        std::vector<std::string> bodyNames;
        std::optional<std::string> quality{};
        bool exportBody = true;
        BlendMode blendMode = BlendMode::sharp;
        double blendRadius = 0;
    };
    struct Offset {
        std::string name, bodyName;
        double distance = 0;
    };
    struct TransformBody {
        std::string name, sourceBodyName;
        BodyTransformSpec spec;
        std::optional<std::string> quality{};
        bool exportBody = true;
    };
    struct SetExport {
        std::string bodyName;
        bool value = true;
    };
    struct SetColor {
        std::string bodyName, color;
        std::optional<std::string> finish{};
    };
    struct SetCellSize {
        std::string bodyName;
        double cellSize = 0;
    };
    struct DeleteBody {
        std::string bodyName;
    };
    // Components.
    struct ComponentBegin {
        std::string name;
        std::optional<std::string> label{};
    };
    struct ComponentExport {
        std::string bodyName;
        std::optional<std::string> exportName{};
    };
    struct ComponentExportPoint {
        std::string anchorName, pointName;
    };
    struct Instance {
        std::string name, componentName;
        std::vector<BodyTransformSpec> specs;
    };
    struct MateCoincident {
        std::string instanceName, anchorName, targetPointName;
        // The explicit zeros matter: Eigen leaves a default-constructed fixed-size vector
        // uninitialised, so without them an omitted offset would hold garbage.
        Vector3 offset{0, 0, 0};
    };
    struct MateAlign {
        std::string instanceName, anchor1, anchor2, target1, target2;
        Vector3 offset{0, 0, 0};
    };
    struct Mate {
        std::string instanceName, anchorName, targetPointName;
    };
    // Planes, sections, projections.
    struct CreateSketchPlane {
        std::string name, point1, point2, point3;
    };
    struct Section {
        std::string name, bodyName, planeName;
        // Empty means that the script gave no resolution; no default is filled in here.
        std::optional<std::int64_t> resolution{};
    };
    struct Project {
        std::string name, bodyName, planeName;
        std::optional<std::int64_t> resolution, depthSamples;
    };
    struct ProjectPoint {
        std::string name, pointName, planeName;
    };
    // Sketch edits.
    struct Trim {
        std::string elementName;
        // Zeroed explicitly because Eigen does not clear a default-constructed vector.
        Point2 nearPoint{0, 0};
    };
    struct Fillet {
        std::string name, line1, line2;
        double radius = 0;
    };
    struct Mirror {
        std::vector<std::string> elements;
        std::string symmetryLine;
    };
    // Stream bookkeeping.
    struct Comment {
        std::string text;
    };
    struct EnsureConvergence {};
    // Carries no name, so what it ends follows from its place in the command stream alone.
    struct ComponentEnd {};

    using Payload =
        std::variant<Point3D, Point2D, CircleTangentPoint, EllipseTangentPoint, Line3D, Line2D, Circle3D, Circle2D,
                     Ellipse3D, Ellipse2D, Spline2D, Arc2D, Plane, WithSketch, ScalarVariable, Constraint, MergePoints,
                     UpdateObjects, LabelOffset, Extrude, Revolve, Loft, MultiLoft, Boolean, Offset, TransformBody,
                     SetExport, SetColor, SetCellSize, DeleteBody, ComponentBegin, ComponentExport,
                     ComponentExportPoint, Instance, MateCoincident, MateAlign, Mate, CreateSketchPlane, Section,
                     Project, ProjectPoint, Trim, Fillet, Mirror, Comment, EnsureConvergence, ComponentEnd>;

    // The case tags, in the same order as Payload.
    enum class Case {
        // The values count up from 0 without gaps, so point3D is 0 and componentEnd is 46,
        // matching the variant indices. A new case must take the same position here and in
        // Payload, or kind() reports the wrong tag for it and for cases after it.
        point3D,
        point2D,
        circleTangentPoint,
        ellipseTangentPoint,
        line3D,
        line2D,
        circle3D,
        circle2D,
        ellipse3D,
        ellipse2D,
        spline2D,
        arc2D,
        plane,
        withSketch,
        scalarVariable,
        constraint,
        mergePoints,
        updateObjects,
        labelOffset,
        extrude,
        revolve,
        loft,
        multiLoft,
        boolean,
        offset,
        transformBody,
        setExport,
        setColor,
        setCellSize,
        deleteBody,
        componentBegin,
        componentExport,
        componentExportPoint,
        instance,
        mateCoincident,
        mateAlign,
        mate,
        createSketchPlane,
        section,
        project,
        projectPoint,
        trim,
        fillet,
        mirror,
        comment,
        ensureConvergence,
        componentEnd
    };
    // Kept by hand as the last tag plus one (46 + 1); it must grow with Case and Payload.
    static constexpr int caseCount = 47;

private:
    // Left without a body on purpose: only the std::variant specialisation below is usable, so any
    // other second argument fails to compile.
    template <typename T, typename V>
    struct IsCaseOf;
    template <typename T, typename... Cases>
    struct IsCaseOf<T, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<T, Cases> || ...)> {};
    // Compares exact types, so references and const must be stripped first, as the constructor
    // does with std::decay_t.
    template <typename T>
    static constexpr bool isCase = IsCaseOf<T, Payload>::value;

    // A long script holds a million commands, most of them small records (a
    // point is 48 bytes, an extrusion 304): cases larger than this live
    // behind a pointer. Commands are immutable, so copies share the case.
    static constexpr std::size_t inlineCaseBytes = 64;
    // Decided by size at compile time. Where std::string takes 24 bytes, the two names of
    // MergePoints make 48 and stay inline, while the three of Line3D make 72 and are boxed. Adding
    // a field can therefore move a case behind the pointer without any change to callers.
    template <typename T>
    using Stored = std::conditional_t<(sizeof(T) > inlineCaseBytes), std::shared_ptr<const T>, T>;
    template <typename V>
    struct StorageOf;
    // Expands the cases in their Payload order, so wrapping some in a pointer leaves every index
    // unchanged; kind() relies on this.
    template <typename... Cases>
    struct StorageOf<std::variant<Cases...>> {
        using type = std::variant<Stored<Cases>...>;
    };
    using Storage = typename StorageOf<Payload>::type;

    template <typename T>
    static Stored<std::decay_t<T>> store(T&& payload) {
        using Value = std::decay_t<T>;
        if constexpr (std::is_same_v<Stored<Value>, Value>) {
            // Forwarding moves a temporary and copies an lvalue, so the caller's own struct stays
            // intact.
            return std::forward<T>(payload);
        } else {
            return std::make_shared<const Value>(std::forward<T>(payload));
        }
    }
    template <typename T>
    static const T& unbox(const T& stored) {
        return stored;
    }
    // More specialised than the overload above, so overload resolution picks it for boxed cases.
    // The pointer must not be null: store() always fills it, but moving from a command empties it,
    // so a moved-from command must not be read.
    template <typename T>
    static const T& unbox(const std::shared_ptr<const T>& stored) {
        return *stored;
    }

public:
    // Implicit, so a case struct can be passed where a command is expected. The constraint also
    // keeps this template from competing with the copy and move constructors, because CADCommand
    // is not itself a case.
    template <typename T>
    requires isCase<std::decay_t<T>> CADCommand(T&& payload) : storage_(store(std::forward<T>(payload))) {}

    Case kind() const { return static_cast<Case>(storage_.index()); }

    // Where the command came from in the script: a record's "line", or the
    // line number of a text statement. Errors of its execution name it.
    const std::optional<std::int64_t>& scriptLine() const { return scriptLine_; }
    // Changes only this command; a copy sharing the same boxed case keeps its own line.
    void setScriptLine(std::optional<std::int64_t> line) { scriptLine_ = line; }

    template <typename T>
    bool is() const {
        return std::holds_alternative<Stored<T>>(storage_);
    }
    template <typename T>
    const T& as() const {
        // Throws std::bad_variant_access when the command holds another case, so check is() or
        // kind() first, or use getIf(). The reference must not outlive the command.
        return unbox(std::get<Stored<T>>(storage_));
    }
    template <typename T>
    const T* getIf() const {
        // Looks for the stored form, which for a large case is the shared pointer and not the
        // struct itself.
        const auto* stored = std::get_if<Stored<T>>(&storage_);
        if (!stored) return nullptr;
        // Points at the struct in either form, so the caller never handles the shared pointer; it
        // stays valid only while the command lives and is not reassigned.
        return &unbox(*stored);
    }

    // Dependency tokens: how the script runtime tells what a command reads,
    // defines and carries, to replay only what changed between runs.
    std::string opcode() const;  // the case name, exactly
    std::optional<std::string> producedName() const;
    std::vector<std::string> consumedNames() const;
    std::string shapeTag() const;  // constraints only; empty otherwise
    std::vector<std::string> contentTokens() const;
    StructuralKey structuralKey() const;

private:
    // Calls `visitor` with the case as its own type, boxed or not.
    template <typename Visitor>
    decltype(auto) visit(Visitor&& visitor) const {
        // decltype(auto) passes a reference returned by the visitor through without copying it.
        // The visitor must accept every case and return the same type for each, as std::visit
        // requires.
        return std::visit([&](const auto& stored) -> decltype(auto) { return visitor(unbox(stored)); }, storage_);
    }

    Storage storage_;
    // Held beside the storage and not in the case structs, so equal steps from different lines can
    // share one boxed case. Empty until setScriptLine() is called.
    std::optional<std::int64_t> scriptLine_;
};

// The name of a case ("point3D", "ensureConvergence", ...).
std::string caseName(CADCommand::Case kind);

}  // namespace brenmoor

#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADLoggerDocumentSync.hpp"
#include "Commands/CADScriptBuffer.hpp"
#include "Commands/CADSymbolRegistry.hpp"
#include "Commands/ScriptOrigin.hpp"
#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"
#include "Design/MeshQuality.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

struct BodyAppearance;

class Arc2D;
class Circle2D;
class Constraint;
class Design;
class Element3D;
class Ellipse2D;
class ExtrudedBody;
class Line2D;
class Point2D;
class Point3D;
class RevolvedBody;
class Spline2D;

// A stored parameter of a constraint, read by its catalog parameter name:
// an element, a number or an integer (anything else is left out of a line).
using ConstraintParameterValue = std::variant<std::shared_ptr<Element3D>, double, std::int64_t>;
using ConstraintParameterReader = std::function<std::optional<ConstraintParameterValue>(const std::string& name)>;

// The recorder that keeps a document's script in step with interactive
// edits: one per document, holding the whole script in its buffer and
// naming model objects through its registry. Every edit writes the Python
// lines that reproduce it; while suspended (during a replay) the writers
// record nothing.
//
// Observable: objectWillChange is sent whenever a published property is set
// (commands, forceEditorSync, lastError, isSuspended,
// componentInsertionActive, hasUnrecordedEdits). Used on the main thread
// only, except scriptText(), which any thread may call.
class CADCommandLogger : public std::enable_shared_from_this<CADCommandLogger> {
public:
    static std::shared_ptr<CADCommandLogger> create() {
        return std::shared_ptr<CADCommandLogger>(new CADCommandLogger());
    }
    CADCommandLogger(const CADCommandLogger&) = delete;
    CADCommandLogger& operator=(const CADCommandLogger&) = delete;

    Signal<> objectWillChange;

    // ---- Published state ----
    // A copy of the buffer's lines, republished after every change.
    const std::vector<std::string>& commands() const { return commands_; }
    // The next editor refresh takes the logger's text even over a draft.
    bool forceEditorSync() const { return forceEditorSync_; }
    // The last edit that could not be written into the script.
    const std::optional<CADCommandLoggerError>& lastError() const { return lastError_; }
    bool isSuspended() const { return isSuspended_; }
    // Appended lines go into the open component body, before its exports.
    bool componentInsertionActive() const { return componentInsertionActive_; }
    // The model changed in a way the script does not record.
    bool hasUnrecordedEdits() const { return hasUnrecordedEdits_; }

    CADSymbolRegistry& symbolRegistry() { return symbolRegistry_; }
    const CADSymbolRegistry& symbolRegistry() const { return symbolRegistry_; }
    CADScriptBuffer& scriptBuffer() { return scriptBuffer_; }
    const CADScriptBuffer& scriptBuffer() const { return scriptBuffer_; }
    CADLoggerDocumentSync& documentSyncAdapter() { return documentSyncAdapter_; }

    // ---- Lines ----
    // Into the open component body when component insertion is active,
    // otherwise at the end. Does not check suspension (the writers do).
    void appendCommand(std::string line);
    void addCommand(std::string line) { appendCommand(std::move(line)); }
    // The preamble first, then appendCommand.
    void appendRawCommand(std::string line);
    void ensurePreamble();

    // ---- Errors and consistency ----
    // Sets lastError and hasUnrecordedEdits and logs the description.
    void recordError(const CADCommandLoggerError& error);
    void publishError(const CADCommandLoggerError& error) { recordError(error); }
    void clearLastError();
    void flagUnrecordedEdits(const std::string& auditReason);
    void markScriptConsistent();
    // False while the editor holds its own draft, unless a sync was requested
    // (which this call then consumes).
    bool shouldRefreshEditor(bool isEditorSynced);
    void requestEditorSync();
    void setSuspended(bool suspended);
    void setComponentInsertion(bool active);
    void updateSketchContext(int index, std::vector<std::string> sketchNames);

    // ---- The script text ----
    // The lines joined with "\n". Read on the main thread: from any other
    // thread the call waits until the main thread has produced the text, so
    // never call it from work that the main thread is waiting for.
    std::string scriptText() const;
    void connectToDocument(CADLoggerDocumentSync::Binding binding);
    // A document opened, reloaded or rewritten: a changed text resets the
    // names, moves the counter past the script's names and marks the script
    // consistent. The same text again does nothing.
    void loadFromScript(std::string_view text);
    // The user's own edit of the script: names stay, the counter moves on.
    void syncEditorDraft(std::string_view text);
    // After a replay rewrote the script.
    void reloadScriptCommands(std::string_view text);
    // No lines, no state, no names.
    void clearCommands();
    // No names; the lines stay.
    void clearVariableMappings();
    // Where the last run made its sketch elements; a text the logger did not
    // write itself makes them unknown again.
    void setElementOrigins(ScriptOrigins origins) { elementOrigins_ = std::move(origins); }

    // ---- Names ----
    std::optional<std::string> existingVariableName(ModelObjectRef object) {
        return symbolRegistry_.existingVariableName(object);
    }
    std::string variableName(ModelObjectRef object, const std::string& prefix) {
        return symbolRegistry_.variableName(object, prefix);
    }
    void setVariableName(ModelObjectRef object, const std::string& name) {
        symbolRegistry_.setVariableName(object, name);
    }
    void setDerivedVariableName(ModelObjectRef object, const std::string& name) {
        symbolRegistry_.setDerivedVariableName(object, name);
    }
    std::optional<std::string> findVariableNameBy3DRef(ModelObjectRef object) const {
        return symbolRegistry_.variableNameBy3DRef(object);
    }
    bool isDerivedSymbol(const std::string& name) const { return symbolRegistry_.isDerivedSymbol(name); }
    bool hasScriptSymbol(const std::string& name) const {
        return symbolRegistry_.hasScriptSymbol(name, scriptBuffer_.declaredScriptSymbols());
    }

    // ---- Sketch geometry ----
    // Each writes the context line when needed, then the element's points
    // (each once), then the element, naming everything through the registry;
    // an element already defined in the script writes nothing. Nothing while
    // suspended. Throw CADCommandLoggerError; lines written before a failure
    // stay.
    void tryLogPoint2D(Point2D& point);
    void tryLogLine2D(Line2D& line);
    void tryLogCircle2D(Circle2D& circle);
    void tryLogEllipse2D(Ellipse2D& ellipse);
    void tryLogSpline2D(Spline2D& spline);
    void tryLogArc2D(Arc2D& arc);
    void tryLogCircleTangentPoint(Point2D& point, Circle2D& circle, Line2D& line);
    void tryLogEllipseTangentPoint(Point2D& point, Ellipse2D& ellipse, Line2D& line);
    // Names a plane's origin point origin_<plane> (the script provides it).
    std::string setOriginPointName(Point2D& origin, int sketchIndex, const std::vector<std::string>& sketchNames);
    // The name begins with the result of a section or projection and "_".
    bool isDerivedSectionSymbol(const std::string& name) const;
    // <name> = ref("<name>"), once, unless suspended.
    void ensureDerivedBinding(const std::string& name);
    bool hasLoggedDefinition(const std::string& name, const std::string& definitionPrefix) const;

    // ---- Edits and constraints ----
    // cad.<catalog key>(<parameter>=<value>, ...) with the parameters in
    // catalog order, read through the reader; throws unsupportedConstraint
    // for a class without catalog entry. Nothing while suspended.
    void tryLogConstraint(const Constraint& constraint, const ConstraintParameterReader& parameter);
    // Trim and fillet record their own errors and do not check suspension.
    void logTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint);
    void logFillet(const std::string& arcName, const std::string& line1Name, const std::string& line2Name,
                   double radius);
    void tryLogMergePoints(Point2D& sourcePoint, Point2D& targetPoint);
    // One update line with the dragged point's coordinates (and its anchors'),
    // merged with a directly preceding update line.
    struct DragAnchor {
        std::shared_ptr<Point2D> point;
        std::shared_ptr<Point3D> point3D;
    };
    void logDraggedPointUpdate(Point2D& point, const Point3D& point3D);
    void logDraggedPointUpdateWithAnchors(Point2D& draggedPoint, const Point3D& draggedPoint3D,
                                          const std::vector<DragAnchor>& anchors);

    // ---- Bodies, exports, annotations ----
    void tryLogExtrusion(const std::string& bodyName, const std::string& planeName, const RegionIntent& regionIntent,
                         double distance, ExtrusionDirection direction, std::optional<MeshQuality> quality,
                         double edgeRadius, double offset, double draftDegrees);
    void tryLogRevolution(const std::string& bodyName, const std::string& planeName, const RegionIntent& regionIntent,
                          const std::string& axisLineName, double angleDegrees, std::optional<MeshQuality> quality,
                          double edgeRadius);
    void tryLogLoft(const std::string& bodyName, const std::string& startPlaneName,
                    const std::vector<RegionIntent>& startRegionIntents, const std::string& endPlaneName,
                    const std::vector<RegionIntent>& endRegionIntents, std::optional<MeshQuality> quality,
                    double edgeRadius);
    // Rewrites the line that assigns the body, in place, from the body's
    // values and its region recipe; never appends. Nothing without a recipe,
    // with a plane index the design does not have, or while suspended.
    void updateExtrudeCommand(const ExtrudedBody& body, const Design& design);
    void updateRevolveCommand(const RevolvedBody& body, const Design& design);
    // Keeps at most one <body>.set_export(False) line, none for an exported body.
    void setBodyExport(const std::string& bodyName, bool exportBody);
    void logBooleanOp(const std::string& resultName, CSGOperation operation, const std::vector<std::string>& bodyNames,
                      std::optional<MeshQuality> quality, BlendMode blendMode, double blendRadius);
    void tryLogSetColor(const std::string& bodyName, const std::string& hex, const std::string& finish);
    void logSetColor(const std::string& bodyName, const std::string& hex, const std::string& finish);
    // The colour line of an appearance, in a form that reads back to the same look.
    void logSetColor(const std::string& bodyName, const BodyAppearance& appearance);
    void logSection(const std::string& resultName, const std::string& bodyName, const std::string& planeName);
    void logProject(const std::string& resultName, const std::string& bodyName, const std::string& planeName);
    void logOffset(const std::string& resultName, const std::string& bodyName, double distance);
    void logTransform(const std::string& resultName, const std::string& sourceBodyName, const BodyTransformSpec& spec);
    void logInstance(const std::string& resultName, const std::string& componentName,
                     const std::vector<BodyTransformSpec>& specs);
    // Into the export region while component insertion is active, otherwise
    // at the end; neither checks suspension.
    void appendExportCommand(const std::string& body, const std::optional<std::string>& name);
    void appendExportPointCommand(const std::string& anchorName, const std::string& pointVariable);
    // Each label keeps one offset line, the last.
    void logLabelOffset(const std::string& key, double dx, double dy);
    // A list of regions: one as its bare text, any other count as a list.
    std::string formatRegionIntents(const std::vector<RegionIntent>& intents) const;

    // ---- Dimension variables ----
    std::optional<VarRef> dimensionVariableRef(const std::string& name) const {
        return symbolRegistry_.dimensionVariableRef(name);
    }
    std::optional<std::string> dimensionVariableName(VarRef ref) const {
        return symbolRegistry_.dimensionVariableName(ref);
    }
    void setDimensionVariableName(VarRef ref, const std::string& name);
    std::string suggestDimensionVariableName(const std::string& prefix) const {
        return symbolRegistry_.suggestDimensionVariableName(prefix);
    }
    std::vector<DimensionVariableDescriptor> dimensionVariableDescriptors(const Design& design) const {
        return symbolRegistry_.dimensionVariableDescriptors(design);
    }
    // <name> = cad.variable(<value>, fixed=...), once.
    void logDimensionVariableDeclaration(const std::string& name, std::optional<double> value, bool isFixed,
                                         bool isDriving);
    // Renames the variable and its uses in the script. Throws
    // CADCommandLoggerError, changing nothing, when the new name (trimmed) is
    // no Python name.
    bool renameDimensionVariable(const std::string& oldName, const std::string& newName);
    // Freezes the variable: the design keeps its value, fixed; the script
    // loses its declaration and update entries, and its uses become the
    // number. Throws invalidGeometry, changing nothing, for a non-finite value.
    bool deleteDimensionVariable(const std::string& name, Design& design);
    bool setDimensionVariableFixed(const std::string& name, bool isFixed, Design& design);
    // Sets the design variable and writes cad.update({<name>: {"value": v}}).
    bool setDimensionVariableValue(const std::string& name, double value, Design& design);
    // Replaces the first line with the prefix. A variable the new line uses
    // whose declaration stands below it is declared just above it: a rebound
    // dimension must not use a name before the script defines it.
    bool updateDimensionCommand(const std::string& matchingPrefix, std::string line,
                                const std::string& usedVariable = {});

    // ---- Shared by the writers ----
    void syncPublishedCommands();
    // The context line of the current plane when the script is in another
    // one (into the component body while component insertion is active);
    // throws invalidSketchContext, writing nothing.
    bool ensureSketchContextLogged();
    // The existing name, else a new one with the prefix.
    std::string resolvedVariableName(ModelObjectRef object, const std::string& prefix);
    std::string resolvedPointName(ModelObjectRef object) { return resolvedVariableName(object, "p"); }
    // The name itself when the script assigns it, otherwise ref("<name>").
    std::string symbolExpr(const std::string& name) const;
    // The same against a set of declared names taken once for many names.
    static std::string symbolExpr(const std::string& name, const std::set<std::string>& declaredSymbols);
    // Runs a writer and records what it throws.
    template <typename Writer>
    void catching(Writer&& writer) {
        try {
            writer();
        } catch (const std::exception& error) {
            recordError(CADCommandLoggerError::from(error));
        }
    }
    // Name prefixes of 3D elements: by exact class, and by a constraint
    // parameter's declared type (p, l, c, e, s, plane, otherwise obj).
    static std::string prefix(const Element3D& element);
    static std::string prefix(ParameterType type);

private:
    CADCommandLogger();

    template <typename T>
    void publish(T& field, T value) {
        objectWillChange.send();
        field = std::move(value);
    }
    void moveCounterPastDeclaredNames();
    // The region text with the symbol rule over the names declared now.
    std::string regionText(const RegionIntent& intent) const;
    std::string distanceText(VarRef ref, double value) const;
    // A body name as a line can refer to it: ref("<name>") for a body the
    // script's variables do not reach.
    std::string bodyExpr(const std::string& name) const;
    // Replaces the line that assigns the body; refuses a body the script
    // makes in a loop or a function.
    void rewriteBodyLine(const std::string& bodyName, std::string line);
    // Into the export region while component insertion is active, else at the end.
    void appendExportLine(std::string line);
    // Steps shared by the element writers: suspension and context, then
    // whether the element already stands in the script.
    bool beginElement();
    bool isDefined(Element2D& element, const std::string& definitionPrefix);
    bool handledAsDerived(Element2D& element);
    // The element's name; a new one is registered with setVariableName so
    // that the element and its 3D twin carry it for later constraint lines.
    std::string elementName(Element2D& element, const std::string& prefix);
    std::optional<std::string> dragKey(Point2D& point);
    // An element the script made inline gets a variable in the script: true
    // when its call now stands in a statement of its own under a new name.
    bool nameInlineElement(Element2D& element, const std::string& prefix);

    std::vector<std::string> commands_;
    bool forceEditorSync_ = false;
    std::optional<CADCommandLoggerError> lastError_;
    bool isSuspended_ = false;
    bool componentInsertionActive_ = false;
    bool hasUnrecordedEdits_ = false;

    CADSymbolRegistry symbolRegistry_;
    CADScriptBuffer scriptBuffer_;
    CADLoggerDocumentSync documentSyncAdapter_;
    ScriptOrigins elementOrigins_;
};

}  // namespace brenmoor

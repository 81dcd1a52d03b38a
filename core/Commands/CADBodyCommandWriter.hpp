#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/VarRef.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"

namespace brenmoor {

struct BodyAppearance;

class CADCommandLogger;
class Design;
class ExtrudedBody;
class RevolvedBody;

// The command logger's writer for body commands: extrusions, revolutions,
// lofts, booleans, colours, sections, projections, offsets, transforms,
// instances, component exports and label offsets. It writes through its
// logger's stream; while the logger is suspended it writes nothing (the
// export lines excepted, see below).
class CADBodyCommandWriter {
public:
    explicit CADBodyCommandWriter(CADCommandLogger& logger) : logger_(logger) {}
    CADBodyCommandWriter(const CADBodyCommandWriter&) = delete;
    CADBodyCommandWriter& operator=(const CADBodyCommandWriter&) = delete;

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
    // Removes the body's set_export(False) lines; whether there was one.
    bool takeBackExportLeftOut(const std::string& bodyName);
    void logBooleanOp(const std::string& resultName, CSGOperation operation, const std::vector<std::string>& bodyNames,
                      std::optional<MeshQuality> quality, BlendMode blendMode, double blendRadius);
    void tryLogSetColor(const std::string& bodyName, const std::string& hex, const std::string& finish);
    // The colour line of an appearance, in a form that reads back to the
    // same look; records what it cannot write.
    void logSetColor(const std::string& bodyName, const BodyAppearance& appearance);
    void logSection(const std::string& resultName, const std::string& bodyName, const std::string& planeName);
    void logProject(const std::string& resultName, const std::string& bodyName, const std::string& planeName);
    void logOffset(const std::string& resultName, const std::string& bodyName, double distance);
    void logTransform(const std::string& resultName, const std::string& sourceBodyName, const BodyTransformSpec& spec);
    void logInstance(const std::string& resultName, const std::string& componentName,
                     const std::vector<BodyTransformSpec>& specs);
    // Into the export region while component insertion is active, otherwise
    // at the end; neither checks suspension. A body's export replaces the
    // lines that already export it.
    void appendExportCommand(const std::string& body, const std::optional<std::string>& name);
    void appendExportPointCommand(const std::string& anchorName, const std::string& pointVariable);
    // Each label keeps one offset line, the last.
    void logLabelOffset(const std::string& key, double dx, double dy);
    // A list of regions: one as its bare text, any other count as a list.
    std::string formatRegionIntents(const std::vector<RegionIntent>& intents) const;

private:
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

    CADCommandLogger& logger_;
};

}  // namespace brenmoor

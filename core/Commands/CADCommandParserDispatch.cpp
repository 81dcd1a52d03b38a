#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

namespace {

template <const char* Name>
std::optional<CADCommand> notYetImplemented(const CADCommandParser::VariableName&,
                                            const CADCommandParser::ArgumentMap&) {
    throw CADCommandError::notImplemented(std::string(Name) + "() is not available yet");
}

}  // namespace

const std::unordered_map<std::string, CADCommandParser::FunctionParser>& CADCommandParser::functionDispatch() {
    using P = CADCommandParser;
    static constexpr char plane[] = "plane", variable[] = "variable", mergePoints[] = "merge_points",
                          update[] = "update", extrude[] = "extrude", revolve[] = "revolve", loft[] = "loft",
                          multiLoft[] = "multi_loft", boolUnion[] = "bool_union",
                          boolDifference[] = "bool_difference", boolIntersection[] = "bool_intersection",
                          offset[] = "offset", move[] = "move", rotate[] = "rotate", scale[] = "scale",
                          mirrorBody[] = "mirror_body", copy[] = "copy", componentBegin[] = "component_begin",
                          componentExport[] = "component_export",
                          componentExportPoint[] = "component_export_point", instance[] = "instance",
                          mateCoincident[] = "mate_coincident", mateAlign[] = "mate_align", mate[] = "mate",
                          createSketchPlane[] = "create_sketch_plane", section[] = "section",
                          project[] = "project", projectPoint[] = "project_point", trim[] = "trim",
                          fillet[] = "fillet", mirror[] = "mirror", setExport[] = "set_export",
                          setColor[] = "set_color", setCellSize[] = "set_cell_size", deleteBody[] = "delete_body",
                          labelOffset[] = "label_offset";
    // Built once on first use (thread-safe static initialisation), read-only after.
    static const std::unordered_map<std::string, FunctionParser> table{
        {"point", &P::parsePoint3D},
        {"point2d", &P::parsePoint2D},
        {"line", &P::parseLine3D},
        {"line2d", &P::parseLine2D},
        {"circle2d", &P::parseCircle2D},
        {"ellipse2d", &P::parseEllipse2D},
        {"circletangentline", &P::parseCircleTangentPoint},
        {"ellipsetangentline", &P::parseEllipseTangentPoint},
        {"spline2d", &P::parseSpline2D},
        {"arc2d", &P::parseArc2D},
        {"plane", &notYetImplemented<plane>},
        {"variable", &notYetImplemented<variable>},
        {"merge_points", &notYetImplemented<mergePoints>},
        {"update", &notYetImplemented<update>},
        {"extrude", &notYetImplemented<extrude>},
        {"revolve", &notYetImplemented<revolve>},
        {"loft", &notYetImplemented<loft>},
        {"multi_loft", &notYetImplemented<multiLoft>},
        {"bool_union", &notYetImplemented<boolUnion>},
        {"bool_difference", &notYetImplemented<boolDifference>},
        {"bool_intersection", &notYetImplemented<boolIntersection>},
        {"offset", &notYetImplemented<offset>},
        {"move", &notYetImplemented<move>},
        {"rotate", &notYetImplemented<rotate>},
        {"scale", &notYetImplemented<scale>},
        {"mirror_body", &notYetImplemented<mirrorBody>},
        {"copy", &notYetImplemented<copy>},
        {"component_begin", &notYetImplemented<componentBegin>},
        {"component_end",
         [](const VariableName&, const ArgumentMap&) -> std::optional<CADCommand> {
             return CADCommand(CADCommand::ComponentEnd{});
         }},
        {"component_export", &notYetImplemented<componentExport>},
        {"component_export_point", &notYetImplemented<componentExportPoint>},
        {"instance", &notYetImplemented<instance>},
        {"mate_coincident", &notYetImplemented<mateCoincident>},
        {"mate_align", &notYetImplemented<mateAlign>},
        {"mate", &notYetImplemented<mate>},
        {"create_sketch_plane", &notYetImplemented<createSketchPlane>},
        {"section", &notYetImplemented<section>},
        {"project", &notYetImplemented<project>},
        {"project_point", &notYetImplemented<projectPoint>},
        {"trim", &notYetImplemented<trim>},
        {"fillet", &notYetImplemented<fillet>},
        {"mirror", &notYetImplemented<mirror>},
        {"set_export", &notYetImplemented<setExport>},
        {"set_color", &notYetImplemented<setColor>},
        {"set_cell_size", &notYetImplemented<setCellSize>},
        {"delete_body", &notYetImplemented<deleteBody>},
        {"ensure_convergence",
         [](const VariableName&, const ArgumentMap&) -> std::optional<CADCommand> {
             return CADCommand(CADCommand::EnsureConvergence{});
         }},
        {"label_offset", &notYetImplemented<labelOffset>},
    };
    return table;
}

}  // namespace brenmoor

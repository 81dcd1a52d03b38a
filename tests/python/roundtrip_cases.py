"""One example of every script line form the program writes, with the
records the scripting module must print for it.

Each case is a script made of the preamble, the `setup` lines and the `line`
(which may span several lines, such as a component block).  The records the
`line` prints are the last `len(records)` records of the run, in order; each
is given without its "line" member.  `commands` names the command case the
parser makes of each record, in the same order.

Running this file writes the cases as JSON (roundtrip_cases.json, next to
it), which the C++ round-trip test reads:

    python3 tests/python/roundtrip_cases.py
"""

import json
import os

PREAMBLE = ["from brenmoorcad import *", "cad = ZurizireVEZ()"]

SKETCH = [
    'cad.with_sketch("xy")',
    "p1 = cad.point2d(0, 0)",
    "p2 = cad.point2d(10, 0)",
    "p3 = cad.point2d(10, 10)",
    "p4 = cad.point2d(0, 10)",
    "l1 = cad.line2d(p1, p2)",
    "l2 = cad.line2d(p2, p3)",
    "l3 = cad.line2d(p3, p4)",
    "l4 = cad.line2d(p4, p1)",
]
CIRCLES = SKETCH + ["c1 = cad.circle2d(p1, 2)", "c2 = cad.circle2d(p3, 1)", "c3 = cad.circle2d(p4, 1)"]
BODY = SKETCH + ['b1 = cad.extrude("xy", region(loop=[l1, l2, l3, l4]), 10)']
TWO_BODIES = BODY + ["b2 = cad.move(b1, 5, 0, 0)"]
VARIABLES = CIRCLES + ["w = cad.variable(12.5, fixed=False)", "t = cad.variable(3, fixed=True)"]
COMPONENT = [
    'with cad.component("bracket"):',
    '    cad.with_sketch("xy")',
    "    q1 = cad.point2d(0, 0)",
    "    q2 = cad.point2d(4, 0)",
    "    q3 = cad.point2d(0, 4)",
    "    k1 = cad.line2d(q1, q2)",
    "    k2 = cad.line2d(q2, q3)",
    "    k3 = cad.line2d(q3, q1)",
    '    part = cad.extrude("xy", region(loop=[k1, k2, k3]), 2)',
    "    cad.export(part)",
    '    cad.export_point("top", q3)',
    '    cad.export_point("base", q1)',
]
ASSEMBLY = SKETCH + COMPONENT + ['bracket = cad.instance("bracket")', 'post = cad.instance("bracket")']

SQUARE_LOOP = ["l1", "l2", "l3", "l4"]


def case(case_id, writer, setup, line, *records):
    return {"id": case_id, "writer": writer, "setup": list(setup), "line": line,
            "records": [{"op": op, "name": name, "args": args} for op, name, args, _ in records],
            "commands": [command for _, _, _, command in records]}


CASES = [
    # Sketch geometry and sketch context.
    case("sketch_context", "CADCommandSerializer.sketchContext(_:)", [],
         'cad.with_sketch("xy")', ("with_sketch", None, {"0": "xy"}, "withSketch")),
    case("point2D", "CADCommandSerializer.point2D(name:point:)", SKETCH,
         "p5 = cad.point2d(2, -0.5)", ("point2d", "p5", {"0": 2, "1": -0.5}, "point2D")),
    # The edge of the working range, and numbers written with an exponent.
    case("point2D_large", "CADCommandSerializer.point2D(name:point:)", SKETCH,
         "p5 = cad.point2d(-1e+06, 1e-05)", ("point2d", "p5", {"0": -1e6, "1": 1e-05}, "point2D")),
    case("line2D", "CADCommandSerializer.line2D(...)", SKETCH,
         "l5 = cad.line2d(p1, p3)", ("line2d", "l5", {"0": "p1", "1": "p3"}, "line2D")),
    case("line2D_construction", "CADCommandSerializer.line2D(...)", SKETCH,
         "l5 = cad.line2d(p1, p3, construction=True)",
         ("line2d", "l5", {"0": "p1", "1": "p3", "construction": True}, "line2D")),
    case("circle2D", "CADCommandSerializer.circle2D(...)", SKETCH,
         "c1 = cad.circle2d(p1, 5)", ("circle2d", "c1", {"center": "p1", "radius": 5}, "circle2D")),
    case("circle2D_construction", "CADCommandSerializer.circle2D(...)", SKETCH,
         "c1 = cad.circle2d(p1, 2.5, construction=True)",
         ("circle2d", "c1", {"center": "p1", "radius": 2.5, "construction": True}, "circle2D")),
    case("ellipse2D", "CADCommandSerializer.ellipse2D(...)", SKETCH,
         "e1 = cad.ellipse2d(p1, p2, p3)",
         ("ellipse2d", "e1", {"focus1": "p1", "focus2": "p2", "point": "p3"}, "ellipse2D")),
    case("ellipse2D_construction", "CADCommandSerializer.ellipse2D(...)", SKETCH,
         "e1 = cad.ellipse2d(p1, p2, p3, construction=True)",
         ("ellipse2d", "e1", {"focus1": "p1", "focus2": "p2", "point": "p3", "construction": True}, "ellipse2D")),
    case("arc2D", "CADCommandSerializer.arc2D(...)", SKETCH,
         "a1 = cad.arc2d(p1, p2, p4, clockwise=False)",
         ("arc2d", "a1", {"center": "p1", "start": "p2", "end": "p4", "clockwise": False}, "arc2D")),
    case("arc2D_clockwise_construction", "CADCommandSerializer.arc2D(...)", SKETCH,
         "a1 = cad.arc2d(p1, p2, p4, clockwise=True, construction=True)",
         ("arc2d", "a1", {"center": "p1", "start": "p2", "end": "p4", "clockwise": True, "construction": True},
          "arc2D")),
    case("spline2D_closed", "CADCommandSerializer.spline2D(...)", SKETCH,
         "s1 = cad.spline2d([p1, p2, p3, p4], closed=True)",
         ("spline2d", "s1", {"points": ["p1", "p2", "p3", "p4"], "closed": True}, "spline2D")),
    case("spline2D_open_construction", "CADCommandSerializer.spline2D(...)", SKETCH,
         "s1 = cad.spline2d([p1, p2, p3], closed=False, construction=True)",
         ("spline2d", "s1", {"points": ["p1", "p2", "p3"], "closed": False, "construction": True}, "spline2D")),
    case("circleTangentPoint", "CADCommandSerializer.circleTangentPoint(...)", CIRCLES,
         "p5 = cad.circletangentline(circle=c1, line=l2, anchor=(10, 0.5))",
         ("circletangentline", "p5", {"circle": "c1", "line": "l2", "anchor": [10, 0.5]}, "circleTangentPoint")),
    case("ellipseTangentPoint", "CADCommandSerializer.ellipseTangentPoint(...)",
         SKETCH + ["e1 = cad.ellipse2d(p1, p2, p3)"],
         "p5 = cad.ellipsetangentline(ellipse=e1, line=l3, anchor=(4, 10))",
         ("ellipsetangentline", "p5", {"ellipse": "e1", "line": "l3", "anchor": [4, 10]}, "ellipseTangentPoint")),
    case("derived_binding", "CADCommandLogger.ensureDerivedBinding(_:)", SKETCH,
         'pt_1 = ref("pt_1")\ncad.merge_points(pt_1, p1)',
         ("merge_points", None, {"source": "pt_1", "target": "p1"}, "mergePoints")),
    case("point3D", "SketchPlaneCreationUseCase.pointCommand(name:coordinate:)", [],
         "p7 = cad.point(0, 2.5, 10)", ("point", "p7", {"0": 0, "1": 2.5, "2": 10}, "point3D")),
    case("create_sketch_plane", "SketchPlaneCreationUseCase plane line",
         ["p7 = cad.point(0, 0, 0)", "p8 = cad.point(1, 0, 0)", "p9 = cad.point(0, 1, 0)"],
         'top = cad.create_sketch_plane(p7, p8, p9, name="top")',
         ("create_sketch_plane", "top", {"0": "p7", "1": "p8", "2": "p9", "name": "top"}, "createSketchPlane")),
    case("project_point_topology", "SketchModel.materializeProjectedPoint(_:)", BODY,
         'p10 = cad.project_point(point=b1.top_2, plane="xy")',
         ("project_point", "p10", {"point": "b1_top_2", "plane": "xy"}, "projectPoint")),

    # Constraints, dimensions and sketch edits.
    case("constraint_elements", "CADCommandLogger.tryLogConstraint(_:)", SKETCH,
         "cad.parallel(line1=l1, line2=l3)", ("parallel", None, {"line1": "l1", "line2": "l3"}, "constraint")),
    case("constraint_number", "CADCommandLogger.tryLogConstraint(_:)", SKETCH,
         "cad.distance(p0=p1, p1=p3, distance=14.5)",
         ("distance", None, {"p0": "p1", "p1": "p3", "distance": 14.5}, "constraint")),
    case("constraint_integer", "CADCommandLogger.tryLogConstraint(_:)",
         SKETCH + ["s1 = cad.spline2d([p1, p2, p3], closed=False)"],
         "cad.splinetangentline(spline=s1, line=l4, controlPointIndex=2)",
         ("splinetangentline", None, {"spline": "s1", "line": "l4", "controlPointIndex": 2}, "constraint")),
    case("horizontal", "CADCommandLogger.tryLogConstraint(_:)", SKETCH,
         "cad.horizontal(line=l1)", ("horizontal", None, {"line": "l1"}, "constraint")),
    case("pointoncircle", "SketchModel.ensurePointOnCircleConstraint", CIRCLES,
         "cad.pointoncircle(point=p2, circle=c1)", ("pointoncircle", None, {"point": "p2", "circle": "c1"}, "constraint")),
    case("pointonellipse", "point-on-ellipse inference", SKETCH + ["e1 = cad.ellipse2d(p1, p2, p3)"],
         "cad.pointonellipse(point=p4, ellipse=e1)",
         ("pointonellipse", None, {"point": "p4", "ellipse": "e1"}, "constraint")),
    case("pointlinecoincident", "point-on-line inference", SKETCH + ["p5 = cad.point2d(5, 0)"],
         "cad.pointlinecoincident(point=p5, line=l1)",
         ("pointlinecoincident", None, {"point": "p5", "line": "l1"}, "constraint")),
    case("symmetryline", "SketchModel.mirrorElements(...)", SKETCH + ["p5 = cad.point2d(2, 3)", "p6 = cad.point2d(8, 3)"],
         "cad.symmetryline(p1=p5, p2=p6, symmetryLine=l1)",
         ("symmetryline", None, {"p1": "p5", "p2": "p6", "symmetryLine": "l1"}, "constraint")),
    case("trim", "CADCommandSerializer.trim(elementName:nearPoint:)", SKETCH,
         "cad.trim(l1, near=(5, 0.25))", ("trim", None, {"element": "l1", "near": [5, 0.25]}, "trim")),
    case("fillet", "CADCommandLogger.logFillet(...)", SKETCH,
         "a2 = cad.fillet(l1, l2, radius=2)", ("fillet", "a2", {"line1": "l1", "line2": "l2", "radius": 2}, "fillet")),
    case("merge_points", "CADCommandLogger.tryLogMergePoints(...)", SKETCH,
         "cad.merge_points(p1, p2)", ("merge_points", None, {"source": "p1", "target": "p2"}, "mergePoints")),
    case("drag_update", "CADCommandSerializer.update(entries:)", SKETCH,
         'cad.update({p3: {"x": 1.23, "y": 2}, p4: {"x": 0, "y": 10, "z": 0.01}})',
         ("update", None, {"p3": {"x": 1.23, "y": 2}, "p4": {"x": 0, "y": 10, "z": 0.01}}, "updateObjects")),
    case("drag_update_ref", "CADCommandSerializer.update(entries:)", SKETCH,
         'cad.update({ref("pt_1"): {"x": 3, "y": -4}})',
         ("update", None, {"pt_1": {"x": 3, "y": -4}}, "updateObjects")),
    case("label_offset", "CADCommandSerializer.labelOffset(key:dx:dy:)", SKETCH,
         'cad.label_offset("dist_1", dx=2, dy=-1)',
         ("label_offset", None, {"0": "dist_1", "dx": 2, "dy": -1}, "labelOffset")),

    # Dimension variables and dimension lines.
    case("variable_declaration", "CADCommandSerializer.dimensionVariableDeclaration(...)", SKETCH,
         "w = cad.variable(12.5, fixed=False)", ("variable", "w", {"value": 12.5, "fixed": False}, "scalarVariable")),
    case("variable_fixed", "CADCommandSerializer.dimensionVariableDeclaration(...)", SKETCH,
         "t = cad.variable(3, fixed=True)", ("variable", "t", {"value": 3, "fixed": True}, "scalarVariable")),
    case("variable_value", "CADCommandLogger.setDimensionVariableValue(...)", VARIABLES,
         'cad.update({w: {"value": 14}})', ("update", None, {"w": {"value": 14}}, "updateObjects")),
    case("dimension_distance_variable", "SketchDimensionApplier.applyPointDistance", VARIABLES,
         "cad.distance(p0=p4, p1=p2, distance=w)",
         ("distance", None, {"p0": "p4", "p1": "p2", "distance": "w"}, "constraint")),
    case("dimension_length_expression", "SketchDimensionApplier.applyLineLength", VARIABLES,
         "cad.length(line=l1, length=2 * w + 5)",
         ("length", None, {"line": "l1", "length": "2 * w + 5"}, "constraint")),
    case("dimension_radius_expression", "SketchDimensionApplier.applyCircleRadius", VARIABLES,
         "cad.radius(circle=c1, radius=w / 2)", ("radius", None, {"circle": "c1", "radius": "w / 2"}, "constraint")),
    case("dimension_pointlinedistance", "CADCommandExecutor dimensional constraint line", VARIABLES,
         "cad.pointlinedistance(point=p3, line=l1, distance=(w - t) / 2)",
         ("pointlinedistance", None, {"point": "p3", "line": "l1", "distance": "(w - t) / 2"}, "constraint")),
    case("dimension_angle", "SketchDimensionApplier.applyLineAngle", VARIABLES,
         "cad.angle(l1, l2, 30)", ("angle", None, {"line1": "l1", "line2": "l2", "angle": 30}, "constraint")),

    # Bodies.
    case("extrude", "CADCommandSerializer.extrude(...)", SKETCH,
         'b1 = cad.extrude("xy", region(loop=[l1, l2, l3, l4]), 10)',
         ("extrude", "b1", {"plane": "xy", "region": {"loop": SQUARE_LOOP}, "distance": 10}, "extrude")),
    case("extrude_full", "CADCommandSerializer.extrude(...)", CIRCLES,
         'b1 = cad.extrude("xy", region(loop=[l1, rev(l2), l3, l4], holes=[[c1], [c2]], inside=(1.5, 2)), 10, '
         'direction="symmetric", quality="high", edge_radius=1, offset=0.5, draft=2, twist=30, twist_center=(5, 5))',
         ("extrude", "b1", {"plane": "xy",
                            "region": {"loop": ["l1", ["l2", -1], "l3", "l4"], "holes": [["c1"], ["c2"]],
                                       "inside": [1.5, 2]},
                            "distance": 10, "direction": "symmetric", "quality": "high", "edge_radius": 1,
                            "offset": 0.5, "draft": 2, "twist": 30, "twist_center": [5, 5]}, "extrude")),
    case("extrude_ref_entries", "CADCommandSerializer.regionIntent(_:symbolExpression:)", VARIABLES,
         'b1 = cad.extrude("xy", region(loop=[l1, ref("pt_l9"), rev(ref("pt_l8")), l4]), w, direction="negative")',
         ("extrude", "b1", {"plane": "xy", "region": {"loop": ["l1", "pt_l9", ["pt_l8", -1], "l4"]},
                            "distance": "w", "direction": "negative"}, "extrude")),
    case("revolve", "CADCommandSerializer.revolve(...)", SKETCH,
         'r1 = cad.revolve("xy", region(loop=[l1, l2, l3, l4]), l4, 360)',
         ("revolve", "r1", {"plane": "xy", "region": {"loop": SQUARE_LOOP}, "axis": "l4", "angle": 360}, "revolve")),
    case("revolve_full", "CADCommandSerializer.revolve(...)", SKETCH,
         'r1 = cad.revolve("xy", region(loop=[l1, l2, l3, l4], inside=(5, 5)), ref("ax_1"), 90, '
         'quality="standard", edge_radius=0.5)',
         ("revolve", "r1", {"plane": "xy", "region": {"loop": SQUARE_LOOP, "inside": [5, 5]}, "axis": "ax_1",
                            "angle": 90, "quality": "standard", "edge_radius": 0.5}, "revolve")),
    case("loft", "CADCommandSerializer.loft(...)", CIRCLES,
         'lf1 = cad.loft(start_plane="xy", start_region=region(loop=[c1]), end_plane="yz", '
         "end_region=region(loop=[c2]))",
         ("loft", "lf1", {"start_plane": "xy", "start_region": {"loop": ["c1"]}, "end_plane": "yz",
                          "end_region": {"loop": ["c2"]}}, "loft")),
    case("loft_region_lists", "CADCommandLogger.formatRegionIntents(_:)", CIRCLES,
         'lf1 = cad.loft(start_plane="xy", start_region=region(loop=[c1]), end_plane="yz", '
         "end_region=[region(loop=[c2]), region(loop=[c3])])",
         ("loft", "lf1", {"start_plane": "xy", "start_region": {"loop": ["c1"]}, "end_plane": "yz",
                          "end_region": [{"loop": ["c2"]}, {"loop": ["c3"]}]}, "loft")),
    case("set_export", "CADCommandLogger.setBodyExport(bodyName:export:)", BODY,
         "b1.set_export(False)", ("set_export", None, {"0": "b1", "1": False}, "setExport")),
    case("bool_union", "CADCommandSerializer.booleanOperation(...)", TWO_BODIES,
         "u1 = cad.bool_union(b1, b2)", ("bool_union", "u1", {"0": "b1", "1": "b2"}, "boolean")),
    case("bool_difference_smooth", "CADCommandSerializer.booleanOperation(...)", TWO_BODIES,
         'd1 = cad.bool_difference(b1, b2, blend="smooth", radius=0.5)',
         ("bool_difference", "d1", {"0": "b1", "1": "b2", "blend": "smooth", "radius": 0.5}, "boolean")),
    case("bool_intersection_chamfer", "CADCommandSerializer.booleanOperation(...)", TWO_BODIES,
         'n1 = cad.bool_intersection(b1, b2, blend="chamfer", radius=1)',
         ("bool_intersection", "n1", {"0": "b1", "1": "b2", "blend": "chamfer", "radius": 1}, "boolean")),
    case("set_color", "CADCommandSerializer.setColor(bodyName:hex:finish:)", BODY,
         'cad.set_color(b1, "#FF8800", finish="matte")',
         ("set_color", None, {"0": "b1", "1": "#FF8800", "2": "matte"}, "setColor")),
    case("section", "CADCommandSerializer.section(...)", BODY,
         'x1 = cad.section(b1, "xy")', ("section", "x1", {"body": "b1", "plane": "xy"}, "section")),
    case("project", "CADCommandSerializer.project(...)", BODY,
         'x2 = cad.project(b1, "zx")', ("project", "x2", {"body": "b1", "plane": "zx"}, "project")),
    case("offset", "CADCommandSerializer.offset(...)", BODY,
         "o1 = cad.offset(b1, distance=-0.5)", ("offset", "o1", {"body": "b1", "distance": -0.5}, "offset")),
    case("transform_move", "CADCommandSerializer.transform(...)", BODY,
         "m1 = cad.move(b1, 5, 0, -2.5)", ("move", "m1", {"body": "b1", "dx": 5, "dy": 0, "dz": -2.5}, "transformBody")),
    case("transform_rotate", "CADCommandSerializer.transform(...)", BODY,
         "r2 = cad.rotate(b1, axis=(0, 0, 1), angle=45, center=(1, 2, 0))",
         ("rotate", "r2", {"body": "b1", "axis": [0, 0, 1], "angle": 45, "center": [1, 2, 0]}, "transformBody")),
    case("transform_scale_uniform", "CADCommandSerializer.transform(...)", BODY,
         "s2 = cad.scale(b1, 2)", ("scale", "s2", {"body": "b1", "sx": 2, "sy": 2, "sz": 2}, "transformBody")),
    case("transform_scale_axes", "CADCommandSerializer.transform(...)", BODY,
         "s3 = cad.scale(b1, sx=2, sy=2, sz=3)",
         ("scale", "s3", {"body": "b1", "sx": 2, "sy": 2, "sz": 3}, "transformBody")),
    case("transform_mirror", "CADCommandSerializer.transform(...)", BODY,
         'k1 = cad.mirror_body(b1, plane="xy")', ("mirror_body", "k1", {"body": "b1", "plane": "xy"}, "transformBody")),
    case("transform_copy", "CADCommandSerializer.transform(...)", BODY,
         "k2 = cad.copy(b1)", ("copy", "k2", {"body": "b1"}, "transformBody")),
    case("delete_body", "SketchModel body deletion", TWO_BODIES,
         "cad.delete_body(b2)", ("delete_body", None, {"0": "b2"}, "deleteBody")),

    # Components, instances and mates.
    case("instance", "CADCommandSerializer.instance(...)", SKETCH + COMPONENT,
         'i1 = cad.instance("bracket")', ("instance", "i1", {"component": "bracket"}, "instance")),
    case("instance_placed", "CADCommandSerializer.instance(...)", SKETCH + COMPONENT,
         'i2 = cad.instance("bracket", scale=2, axis=(0, 0, 1), angle=90, center=(1, 0, 0), mirror="yz", '
         "translate=(10, 0, 0))",
         ("instance", "i2", {"component": "bracket", "scale": 2, "axis": [0, 0, 1], "angle": 90,
                             "center": [1, 0, 0], "mirror": "yz", "translate": [10, 0, 0]}, "instance")),
    case("component_exports", "CADCommandSerializer.componentExport / componentExportPoint", BODY,
         'with cad.component("bracket"):\n    cad.export(b1, name="main")\n    cad.export(b1)\n'
         '    cad.export_point("top", p4)',
         ("component_begin", None, {"name": "bracket"}, "componentBegin"),
         ("component_export", None, {"body": "b1", "name": "main"}, "componentExport"),
         ("component_export", None, {"body": "b1"}, "componentExport"),
         ("component_export_point", None, {"anchor": "top", "point": "p4"}, "componentExportPoint"),
         ("component_end", None, {}, "componentEnd")),
    case("blank_component_file", "ComponentFactoring.blankComponentFile(named:)", [],
         "\n".join([
             'with cad.component("My_Part"):',
             '    cad.with_sketch("xy")',
             "    p1 = cad.point2d(0, 0)",
             "    p2 = cad.point2d(10, 0)",
             "    p3 = cad.point2d(10, 10)",
             "    p4 = cad.point2d(0, 10)",
             "    l1 = cad.line2d(p1, p2)",
             "    l2 = cad.line2d(p2, p3)",
             "    l3 = cad.line2d(p3, p4)",
             "    l4 = cad.line2d(p4, p1)",
             '    body = cad.extrude("xy", cad.region(loop=[l1, l2, l3, l4], inside=(5, 5)), 10)',
             "    cad.export(body)",
         ]),
         ("component_begin", None, {"name": "My_Part"}, "componentBegin"),
         ("with_sketch", None, {"0": "xy"}, "withSketch"),
         ("point2d", "p1", {"0": 0, "1": 0}, "point2D"),
         ("point2d", "p2", {"0": 10, "1": 0}, "point2D"),
         ("point2d", "p3", {"0": 10, "1": 10}, "point2D"),
         ("point2d", "p4", {"0": 0, "1": 10}, "point2D"),
         ("line2d", "l1", {"0": "p1", "1": "p2"}, "line2D"),
         ("line2d", "l2", {"0": "p2", "1": "p3"}, "line2D"),
         ("line2d", "l3", {"0": "p3", "1": "p4"}, "line2D"),
         ("line2d", "l4", {"0": "p4", "1": "p1"}, "line2D"),
         ("extrude", "body", {"plane": "xy", "region": {"loop": SQUARE_LOOP, "inside": [5, 5]}, "distance": 10},
          "extrude"),
         ("component_export", None, {"body": "body"}, "componentExport"),
         ("component_end", None, {}, "componentEnd")),
    case("assembly_instance", "ComponentFactoring.assemblyScript(componentName:instanceName:)",
         SKETCH + COMPONENT, 'bracket_1 = cad.instance("bracket")',
         ("instance", "bracket_1", {"component": "bracket"}, "instance")),
    case("mate_point", "MateUseCase.mateLogLine(_:)", ASSEMBLY,
         'cad.mate_coincident(bracket, "top", p4)',
         ("mate_coincident", None, {"instance": "bracket", "anchor": "top", "target": "p4"}, "mateCoincident")),
    case("mate_anchor", "MateUseCase.mateLogLine(_:)", ASSEMBLY,
         'cad.mate_coincident(bracket, "top", post.base)',
         ("mate_coincident", None, {"instance": "bracket", "anchor": "top", "target": "post_base"}, "mateCoincident")),
]


def as_json():
    return json.dumps({"version": 1, "preamble": PREAMBLE, "cases": CASES}, indent=1) + "\n"


JSON_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "roundtrip_cases.json")

if __name__ == "__main__":
    with open(JSON_PATH, "w", encoding="utf-8") as handle:
        handle.write(as_json())

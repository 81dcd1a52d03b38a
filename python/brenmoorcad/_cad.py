"""`ZurizireVEZ`, the object a design script calls (`cad = ZurizireVEZ()`).

Each method checks its arguments, prints one command record and returns an
object that carries its name for the run (`_stream.object_name`).  The
arguments go into the record under the keys the program's command parser
reads: positions "0", "1", ... where it reads by position, keywords where it
has one.  That is also where script forms the parser cannot read directly are
bridged, such as the positional axis of `revolve` or the plain factor of
`scale`.
"""

import sys

from . import _values
from ._stream import assignment_target, emit, object_name, optional_name, state
from ._values import (
    Body, CADAttributeError, CADTypeError, CADUsageError, CADValueError, Element, Instance, Plane, Point, Ref,
    Region, Reversed, Section, Symbol, Variable, boolean, dimension, finite_number, integer, name, names, number,
    pair, region_list, region_value, text, triple,
)


class _Unset:
    __slots__ = ()

    def __repr__(self):
        return "<not given>"


_UNSET = _Unset()

_QUALITIES = ("preview", "standard", "high", "ultra")
_DIRECTIONS = ("positive", "negative", "symmetric")
_BLENDS = ("sharp", "smooth", "chamfer")
_STANDARD_PLANES = ("xy", "yz", "zx")


def _is_plain_identifier(text):
    """Letters, digits and underscores of ASCII, not starting with a digit."""
    return text.isascii() and text.isidentifier()


def _quality(fn, value):
    if value not in _QUALITIES:
        raise CADValueError("%s: quality must be one of %s, not %r"
                            % (fn, ", ".join(repr(q) for q in _QUALITIES), value))
    return value


def _choice(fn, argument, value, choices):
    text(fn, argument, value)
    if value.lower() not in choices:
        raise CADValueError("%s: %s must be one of %s, not %r"
                            % (fn, argument, ", ".join(repr(c) for c in choices), value))
    return value


def _body_options(fn, args, quality, export):
    if quality is not _UNSET:
        args["quality"] = _quality(fn, quality)
    if export is not _UNSET:
        args["export"] = boolean(fn, "export", export)


def _put(args, key, value, convert, fn):
    if value is not _UNSET:
        args[key] = convert(fn, key, value)


class Component(Symbol):
    """A component definition, used as `with cad.component("bracket"):`.

    Entering the block prints the component's begin record, leaving it the end
    record; the bodies and points exported inside it are what instances of
    the component offer.  The object can be passed to `cad.instance(...)`."""

    __slots__ = ("label",)
    _kind = "component"

    def __init__(self, name, label):
        Symbol.__init__(self, name)
        self.label = label

    def __enter__(self):
        frame = sys._getframe(1)
        if state.open_component is not None:
            raise CADUsageError("cad.component(): component %r cannot open inside component %r; "
                                "component blocks do not nest" % (self.name, state.open_component))
        args = {"name": self.name}
        if self.label is not None:
            args["label"] = self.label
        emit("component_begin", args, frame)
        state.open_component = self.name
        return self

    def __exit__(self, exc_type, exc, traceback):
        state.open_component = None
        if exc_type is None:
            emit("component_end", {}, sys._getframe(1))
        return False


class ZurizireVEZ:
    """The design's scripting object; every method prints one command."""

    __slots__ = ()

    # ------------------------------------------------------------ sketch planes

    def with_sketch(self, plane):
        """Make a sketch plane current: `cad.with_sketch("xy")`."""
        frame = sys._getframe(1)
        emit("with_sketch", {"0": name("cad.with_sketch()", "plane", plane, "a plane")}, frame)

    def plane(self, type):
        """A standard plane under a new name: `front = cad.plane("xz")`."""
        frame = sys._getframe(1)
        fn = "cad.plane()"
        target = object_name(frame, "plane")
        _choice(fn, "type", type, _STANDARD_PLANES)
        emit("plane", {"0": type}, frame, target)
        return Plane(target)

    def create_sketch_plane(self, point1, point2, point3, name=_UNSET):
        """A sketch plane through three points: `top = cad.create_sketch_plane(p1, p2, p3, name="top")`."""
        frame = sys._getframe(1)
        fn = "cad.create_sketch_plane()"
        args = {"0": _name(fn, "point1", point1, "a point"), "1": _name(fn, "point2", point2, "a point"),
                "2": _name(fn, "point3", point3, "a point")}
        if name is _UNSET:
            target = object_name(frame, "plane")
        else:
            # The plane takes the name given, whatever variable receives it.
            target = text(fn, "name", name).strip()
            if not _is_plain_identifier(target):
                raise CADValueError("%s: name must be a plain name (letters, digits and underscores), not %r"
                                    % (fn, name))
            state.given.add(target)
            args["name"] = target
        emit("create_sketch_plane", args, frame, target)
        return Plane(target)

    # ---------------------------------------------------------------- geometry

    def point(self, x, y, z):
        """A 3D construction point: `p = cad.point(0, 2.5, 10)`."""
        frame = sys._getframe(1)
        fn = "cad.point()"
        target = object_name(frame, "point")
        emit("point", {"0": number(fn, "x", x), "1": number(fn, "y", y), "2": number(fn, "z", z)}, frame, target)
        return Point(target)

    def point2d(self, x, y):
        """A sketch point on the current plane: `p1 = cad.point2d(0, 0)`."""
        frame = sys._getframe(1)
        fn = "cad.point2d()"
        target = object_name(frame, "point")
        emit("point2d", {"0": number(fn, "x", x), "1": number(fn, "y", y)}, frame, target)
        return Point(target)

    def line(self, p1, p2):
        """A 3D line through two 3D points."""
        frame = sys._getframe(1)
        fn = "cad.line()"
        target = object_name(frame, "line")
        emit("line", {"0": _name(fn, "p1", p1, "a point"), "1": _name(fn, "p2", p2, "a point")}, frame, target)
        return Element(target)

    def line2d(self, p1, p2, construction=_UNSET):
        """A sketch line between two sketch points: `l1 = cad.line2d(p1, p2)`."""
        frame = sys._getframe(1)
        fn = "cad.line2d()"
        target = object_name(frame, "line")
        args = {"0": _name(fn, "p1", p1, "a point"), "1": _name(fn, "p2", p2, "a point")}
        _put(args, "construction", construction, boolean, fn)
        emit("line2d", args, frame, target)
        return Element(target)

    def circle2d(self, center, radius, construction=_UNSET):
        """A sketch circle: `c1 = cad.circle2d(p1, 5)`."""
        frame = sys._getframe(1)
        fn = "cad.circle2d()"
        target = object_name(frame, "circle")
        args = {"center": _name(fn, "center", center, "a point"), "radius": number(fn, "radius", radius)}
        _put(args, "construction", construction, boolean, fn)
        emit("circle2d", args, frame, target)
        return Element(target)

    def ellipse2d(self, focus1, focus2, point, construction=_UNSET):
        """A sketch ellipse by its two foci and a point on it."""
        frame = sys._getframe(1)
        fn = "cad.ellipse2d()"
        target = object_name(frame, "ellipse")
        args = {"focus1": _name(fn, "focus1", focus1, "a point"), "focus2": _name(fn, "focus2", focus2, "a point"),
                "point": _name(fn, "point", point, "a point")}
        _put(args, "construction", construction, boolean, fn)
        emit("ellipse2d", args, frame, target)
        return Element(target)

    def arc2d(self, center, start, end, clockwise=_UNSET, construction=_UNSET):
        """A sketch arc around a centre from a start to an end point."""
        frame = sys._getframe(1)
        fn = "cad.arc2d()"
        target = object_name(frame, "arc")
        args = {"center": _name(fn, "center", center, "a point"), "start": _name(fn, "start", start, "a point"),
                "end": _name(fn, "end", end, "a point")}
        _put(args, "clockwise", clockwise, boolean, fn)
        _put(args, "construction", construction, boolean, fn)
        emit("arc2d", args, frame, target)
        return Element(target)

    def spline2d(self, points, closed=_UNSET, construction=_UNSET):
        """A sketch spline through control points: `s1 = cad.spline2d([p1, p2, p3], closed=True)`."""
        frame = sys._getframe(1)
        fn = "cad.spline2d()"
        target = object_name(frame, "spline")
        point_names = names(fn, "points", points, "points")
        if len(point_names) < 2:
            raise CADValueError("%s: points must list at least 2 points" % fn)
        args = {"points": point_names}
        _put(args, "closed", closed, boolean, fn)
        _put(args, "construction", construction, boolean, fn)
        emit("spline2d", args, frame, target)
        return Element(target)

    def circletangentline(self, circle, line, anchor=_UNSET):
        """The point where a line touches a circle: `p5 = cad.circletangentline(circle=c1, line=l1)`."""
        return self._tangent_point("circletangentline", "circle", circle, line, anchor, sys._getframe(1))

    def ellipsetangentline(self, ellipse, line, anchor=_UNSET):
        """The point where a line touches an ellipse."""
        return self._tangent_point("ellipsetangentline", "ellipse", ellipse, line, anchor, sys._getframe(1))

    def _tangent_point(self, op, curve_key, curve, line, anchor, frame):
        fn = "cad.%s()" % op
        target = object_name(frame, "point")
        args = {curve_key: _name(fn, curve_key, curve, "a " + curve_key), "line": _name(fn, "line", line, "a line")}
        _put(args, "anchor", anchor, pair, fn)
        emit(op, args, frame, target)
        return Point(target)

    # -------------------------------------------------------- sketch edits

    def trim(self, element, near):
        """Trim the piece of a sketch element nearest to a point: `cad.trim(l1, near=(5, 3))`."""
        frame = sys._getframe(1)
        fn = "cad.trim()"
        emit("trim", {"element": _name(fn, "element", element, "a sketch element"), "near": pair(fn, "near", near)},
             frame, optional_name(frame))

    def fillet(self, line1, line2, radius):
        """Round the corner of two lines with an arc: `a1 = cad.fillet(l1, l2, radius=5)`."""
        frame = sys._getframe(1)
        fn = "cad.fillet()"
        target = object_name(frame, "arc")
        emit("fillet", {"line1": _name(fn, "line1", line1, "a line"), "line2": _name(fn, "line2", line2, "a line"),
                        "radius": number(fn, "radius", radius)}, frame, target)
        return Element(target)

    def mirror(self, elements, symmetry_line=_UNSET, line=_UNSET):
        """Mirror sketch elements about a line: `cad.mirror([l1, l2], symmetry_line=a)`."""
        frame = sys._getframe(1)
        fn = "cad.mirror()"
        if assignment_target(frame) is not None:
            raise CADUsageError("%s: mirror returns nothing; call it without assigning its result" % fn)
        element_names = names(fn, "elements", elements, "sketch elements")
        if not element_names:
            raise CADValueError("%s: elements must list at least one element" % fn)
        if symmetry_line is _UNSET and line is _UNSET:
            raise CADTypeError("%s: missing the symmetry line (symmetry_line=...)" % fn)
        if symmetry_line is not _UNSET and line is not _UNSET:
            raise CADTypeError("%s: give the symmetry line once, as symmetry_line=..." % fn)
        axis = symmetry_line if symmetry_line is not _UNSET else line
        emit("mirror", {"elements": element_names, "symmetry_line": _name(fn, "symmetry_line", axis, "a line")},
             frame)

    def merge_points(self, source, target):
        """Merge one sketch point into another."""
        frame = sys._getframe(1)
        fn = "cad.merge_points()"
        emit("merge_points", {"source": _name(fn, "source", source, "a point"),
                              "target": _name(fn, "target", target, "a point")}, frame, optional_name(frame))

    def label_offset(self, key, dx, dy):
        """Where a dimension label is drawn: `cad.label_offset("dist_1", dx=2, dy=-1)`."""
        frame = sys._getframe(1)
        fn = "cad.label_offset()"
        emit("label_offset", {"0": text(fn, "key", key), "dx": finite_number(fn, "dx", dx),
                              "dy": finite_number(fn, "dy", dy)}, frame, optional_name(frame))

    def update(self, changes=None, /, **objects):
        """Set numeric properties of objects: `cad.update({p3: {"x": 1, "y": 2}})`."""
        frame = sys._getframe(1)
        fn = "cad.update()"
        entries = {}
        if changes is not None:
            if not isinstance(changes, dict):
                raise CADTypeError("%s: expects a dict like {p1: {\"x\": 1.5}}, not %s" % (fn, type(changes).__name__))
            for key, properties in changes.items():
                _update_entry(fn, entries, key, properties)
        for key, properties in objects.items():
            _update_entry(fn, entries, key, properties)
        if not entries:
            raise CADValueError("%s: needs at least one object to update" % fn)
        emit("update", entries, frame, optional_name(frame))

    def ensure_convergence(self):
        """Ask the program to check that the sketch solve converged."""
        frame = sys._getframe(1)
        emit("ensure_convergence", {}, frame)

    # ------------------------------------------------------------- variables

    def variable(self, value=_UNSET, fixed=_UNSET, driving=_UNSET):
        """A named dimension variable: `w = cad.variable(12.5, fixed=False)`.

        Variables take part in dimension expressions (`2 * w + 5`)."""
        frame = sys._getframe(1)
        fn = "cad.variable()"
        target = object_name(frame, "variable")
        args = {}
        _put(args, "value", value, finite_number, fn)
        _put(args, "fixed", fixed, boolean, fn)
        _put(args, "driving", driving, boolean, fn)
        if fixed is True and driving is True:
            raise CADValueError("%s: a variable cannot be both fixed=True and driving=True; use fixed=True for "
                                "a permanent constant or driving=True for an editable dimension" % fn)
        if fixed is _UNSET and driving is _UNSET:
            raise CADTypeError("%s: give fixed=True or fixed=False" % fn)
        emit("variable", args, frame, target)
        return Variable(target, None if value is _UNSET else value)

    # ---------------------------------------------------------------- bodies

    def region(self, loop=None, holes=None, inside=None):
        """The same as the module-level `region(...)`."""
        return region(loop, holes, inside)

    def rev(self, entry):
        """The same as the module-level `rev(...)`."""
        return rev(entry)

    def ref(self, object_name):
        """The same as the module-level `ref(...)`."""
        return ref(object_name)

    def extrude(self, plane, region, distance, direction=_UNSET, quality=_UNSET, export=_UNSET,
                edge_radius=_UNSET, twist=_UNSET, twist_center=_UNSET, offset=_UNSET, draft=_UNSET):
        """Extrude a region of a sketch plane: `b1 = cad.extrude("xy", region(loop=[l1, l2, l3]), 10)`."""
        frame = sys._getframe(1)
        fn = "cad.extrude()"
        target = object_name(frame, "body")
        args = {"plane": _name(fn, "plane", plane, "a plane"), "region": region_value(fn, "region", region),
                "distance": dimension(fn, "distance", distance)}
        if direction is not _UNSET:
            args["direction"] = _choice(fn, "direction", direction, _DIRECTIONS)
        _body_options(fn, args, quality, export)
        _put(args, "edge_radius", edge_radius, finite_number, fn)
        _put(args, "twist", twist, finite_number, fn)
        _put(args, "twist_center", twist_center, pair, fn)
        _put(args, "offset", offset, finite_number, fn)
        _put(args, "draft", draft, finite_number, fn)
        emit("extrude", args, frame, target)
        return Body(target)

    def revolve(self, plane, region, axis, angle, quality=_UNSET, export=_UNSET, edge_radius=_UNSET):
        """Revolve a region about a sketch line: `r1 = cad.revolve("xy", region(...), l4, 360)`."""
        frame = sys._getframe(1)
        fn = "cad.revolve()"
        target = object_name(frame, "body")
        args = {"plane": _name(fn, "plane", plane, "a plane"), "region": region_value(fn, "region", region),
                "axis": _name(fn, "axis", axis, "a line"), "angle": dimension(fn, "angle", angle)}
        _body_options(fn, args, quality, export)
        _put(args, "edge_radius", edge_radius, finite_number, fn)
        emit("revolve", args, frame, target)
        return Body(target)

    def loft(self, start_plane, start_region, end_plane, end_region, quality=_UNSET, export=_UNSET,
             edge_radius=_UNSET):
        """Blend the regions of one plane into the regions of another."""
        frame = sys._getframe(1)
        fn = "cad.loft()"
        target = object_name(frame, "body")
        args = {"start_plane": _name(fn, "start_plane", start_plane, "a plane"),
                "start_region": region_list(fn, "start_region", start_region),
                "end_plane": _name(fn, "end_plane", end_plane, "a plane"),
                "end_region": region_list(fn, "end_region", end_region)}
        _body_options(fn, args, quality, export)
        _put(args, "edge_radius", edge_radius, finite_number, fn)
        emit("loft", args, frame, target)
        return Body(target)

    def multi_loft(self, planes, regions, quality=_UNSET, export=_UNSET, edge_radius=_UNSET):
        """A body through one region on each of several planes, in order."""
        frame = sys._getframe(1)
        fn = "cad.multi_loft()"
        target = object_name(frame, "body")
        plane_names = names(fn, "planes", planes, "planes")
        if isinstance(regions, Region) or not isinstance(regions, (list, tuple)):
            raise CADTypeError("%s: regions must be a list of regions, one per plane" % fn)
        region_records = [region_value(fn, "regions[%d]" % i, r) for i, r in enumerate(regions)]
        if len(plane_names) < 2:
            raise CADValueError("%s: needs at least 2 planes" % fn)
        if len(plane_names) != len(region_records):
            raise CADValueError("%s: needs one region per plane (%d planes, %d regions)"
                                % (fn, len(plane_names), len(region_records)))
        args = {"planes": plane_names, "regions": region_records}
        _body_options(fn, args, quality, export)
        _put(args, "edge_radius", edge_radius, finite_number, fn)
        emit("multi_loft", args, frame, target)
        return Body(target)

    def bool_union(self, *bodies, blend=_UNSET, radius=_UNSET, quality=_UNSET, export=_UNSET):
        """The union of bodies: `u1 = cad.bool_union(b1, b2)`."""
        return self._boolean("bool_union", bodies, blend, radius, quality, export, sys._getframe(1))

    def bool_difference(self, *bodies, blend=_UNSET, radius=_UNSET, quality=_UNSET, export=_UNSET):
        """The first body minus the others."""
        return self._boolean("bool_difference", bodies, blend, radius, quality, export, sys._getframe(1))

    def bool_intersection(self, *bodies, blend=_UNSET, radius=_UNSET, quality=_UNSET, export=_UNSET):
        """The common part of bodies."""
        return self._boolean("bool_intersection", bodies, blend, radius, quality, export, sys._getframe(1))

    def _boolean(self, op, bodies, blend, radius, quality, export, frame):
        fn = "cad.%s()" % op
        target = object_name(frame, "body")
        if len(bodies) < 2:
            raise CADTypeError("%s: needs at least 2 bodies, %d given" % (fn, len(bodies)))
        args = {str(i): _name(fn, "body %d" % (i + 1), body, "a body") for i, body in enumerate(bodies)}
        mode = "sharp"
        if blend is not _UNSET:
            mode = _choice(fn, "blend", blend, _BLENDS).lower()
            args["blend"] = blend
        blend_radius = 0
        if radius is not _UNSET:
            blend_radius = finite_number(fn, "radius", radius)
            args["radius"] = blend_radius
        if mode == "sharp" and blend_radius != 0:
            raise CADValueError("%s: radius needs blend=\"smooth\" or blend=\"chamfer\"" % fn)
        if mode != "sharp" and len(bodies) != 2:
            raise CADValueError("%s: a %s blend needs exactly two bodies" % (fn, mode))
        if mode != "sharp" and not blend_radius > 0:
            given = "" if radius is _UNSET else ", not %r" % blend_radius
            raise CADValueError("%s: a %s blend needs radius > 0%s" % (fn, mode, given))
        _body_options(fn, args, quality, export)
        emit(op, args, frame, target)
        return Body(target)

    def offset(self, body, distance):
        """Grow (or, negative, shrink) a body: `o1 = cad.offset(b1, distance=-0.5)`."""
        frame = sys._getframe(1)
        fn = "cad.offset()"
        target = object_name(frame, "body")
        emit("offset", {"body": _name(fn, "body", body, "a body"), "distance": number(fn, "distance", distance)},
             frame, target)
        return Body(target)

    # ------------------------------------------------------------ transforms

    def move(self, body, dx=_UNSET, dy=_UNSET, dz=_UNSET, quality=_UNSET, export=_UNSET):
        """A moved copy of a body: `m1 = cad.move(b1, 5, 0, -2.5)`."""
        frame = sys._getframe(1)
        fn = "cad.move()"
        target = object_name(frame, "body")
        args = {"body": _name(fn, "body", body, "a body")}
        _put(args, "dx", dx, number, fn)
        _put(args, "dy", dy, number, fn)
        _put(args, "dz", dz, number, fn)
        _body_options(fn, args, quality, export)
        emit("move", args, frame, target)
        return Body(target)

    def rotate(self, body, axis, angle, center=_UNSET, quality=_UNSET, export=_UNSET):
        """A rotated copy of a body: `r1 = cad.rotate(b1, axis=(0, 0, 1), angle=45)`; angle in degrees."""
        frame = sys._getframe(1)
        fn = "cad.rotate()"
        target = object_name(frame, "body")
        args = {"body": _name(fn, "body", body, "a body"), "axis": triple(fn, "axis", axis),
                "angle": number(fn, "angle", angle)}
        _put(args, "center", center, triple, fn)
        _body_options(fn, args, quality, export)
        emit("rotate", args, frame, target)
        return Body(target)

    def scale(self, body, factor=_UNSET, sx=_UNSET, sy=_UNSET, sz=_UNSET, quality=_UNSET, export=_UNSET):
        """A scaled copy of a body: `cad.scale(b1, 2)` or `cad.scale(b1, sx=2, sy=1, sz=3)`."""
        frame = sys._getframe(1)
        fn = "cad.scale()"
        target = object_name(frame, "body")
        args = {"body": _name(fn, "body", body, "a body")}
        if factor is not _UNSET:
            if sx is not _UNSET or sy is not _UNSET or sz is not _UNSET:
                raise CADTypeError("%s: give either one factor for all axes or sx, sy and sz, not both" % fn)
            uniform = _uniform_factor(fn, factor)
            args["sx"] = args["sy"] = args["sz"] = uniform
        else:
            _put(args, "sx", sx, number, fn)
            _put(args, "sy", sy, number, fn)
            _put(args, "sz", sz, number, fn)
        _body_options(fn, args, quality, export)
        emit("scale", args, frame, target)
        return Body(target)

    def mirror_body(self, body, plane, quality=_UNSET, export=_UNSET):
        """A body mirrored in a plane: `k1 = cad.mirror_body(b1, plane="xy")`."""
        frame = sys._getframe(1)
        fn = "cad.mirror_body()"
        target = object_name(frame, "body")
        args = {"body": _name(fn, "body", body, "a body"), "plane": _name(fn, "plane", plane, "a plane")}
        _body_options(fn, args, quality, export)
        emit("mirror_body", args, frame, target)
        return Body(target)

    def copy(self, body, quality=_UNSET, export=_UNSET):
        """A copy of a body."""
        frame = sys._getframe(1)
        fn = "cad.copy()"
        target = object_name(frame, "body")
        args = {"body": _name(fn, "body", body, "a body")}
        _body_options(fn, args, quality, export)
        emit("copy", args, frame, target)
        return Body(target)

    # ---------------------------------------------------- body attributes

    def set_export(self, body, value):
        """Include a body in exports or not: `cad.set_export(b1, False)`."""
        frame = sys._getframe(1)
        fn = "cad.set_export()"
        emit("set_export", {"0": _name(fn, "body", body, "a body"), "1": boolean(fn, "value", value)}, frame)

    def set_color(self, body, color, finish=_UNSET):
        """Colour and finish of a body: `cad.set_color(b1, "#FF8800", finish="matte")`."""
        frame = sys._getframe(1)
        fn = "cad.set_color()"
        args = {"0": _name(fn, "body", body, "a body"), "1": text(fn, "color", color)}
        if finish is not _UNSET:
            args["2"] = text(fn, "finish", finish)
        emit("set_color", args, frame)

    def set_cell_size(self, body, cell_size):
        """The meshing cell size of a body."""
        frame = sys._getframe(1)
        fn = "cad.set_cell_size()"
        size = finite_number(fn, "cell_size", cell_size)
        if not size > 0:
            raise CADValueError("%s: cell_size must be greater than 0, not %r" % (fn, cell_size))
        emit("set_cell_size", {"0": _name(fn, "body", body, "a body"), "1": size}, frame)

    def delete_body(self, body):
        """Remove a body from the design."""
        frame = sys._getframe(1)
        emit("delete_body", {"0": _name("cad.delete_body()", "body", body, "a body")}, frame)

    # ------------------------------------------------ sections and projections

    def section(self, body, plane, resolution=_UNSET):
        """Cut a body with a plane: `s1 = cad.section(b1, "xy")`."""
        return self._cut("section", body, plane, resolution, _UNSET, sys._getframe(1))

    def project(self, body, plane, resolution=_UNSET, depth_samples=_UNSET):
        """Project a body onto a plane: `pr1 = cad.project(b1, "xy")`."""
        return self._cut("project", body, plane, resolution, depth_samples, sys._getframe(1))

    def _cut(self, op, body, plane, resolution, depth_samples, frame):
        fn = "cad.%s()" % op
        target = object_name(frame, "section")
        args = {"body": _name(fn, "body", body, "a body"), "plane": _name(fn, "plane", plane, "a plane")}
        _put(args, "resolution", resolution, integer, fn)
        _put(args, "depth_samples", depth_samples, integer, fn)
        emit(op, args, frame, target)
        return Section(target)

    def project_point(self, point, plane):
        """A fixed sketch point at the projection of a 3D point onto a plane."""
        frame = sys._getframe(1)
        fn = "cad.project_point()"
        target = object_name(frame, "point")
        emit("project_point", {"point": _name(fn, "point", point, "a point"),
                               "plane": _name(fn, "plane", plane, "a plane")}, frame, target)
        return Point(target)

    # ------------------------------------------------------------ components

    def component(self, name, label=None):
        """Define a component: `with cad.component("bracket"): ...`, ending with its exports."""
        fn = "cad.component()"
        component_name = text(fn, "name", name).strip()
        if label is not None:
            label = text(fn, "label", label).strip()
        return Component(component_name, label)

    def export(self, body, name=_UNSET):
        """Offer a body of the component being defined: `cad.export(b1)`."""
        frame = sys._getframe(1)
        fn = "cad.export()"
        _require_component(fn)
        args = {"body": _name(fn, "body", body, "a body")}
        _put(args, "name", name, text, fn)
        emit("component_export", args, frame)

    def export_point(self, anchor, point):
        """Offer a point of the component being defined as an anchor: `cad.export_point("top", p4)`."""
        frame = sys._getframe(1)
        fn = "cad.export_point()"
        _require_component(fn)
        emit("component_export_point", {"anchor": text(fn, "anchor", anchor),
                                        "point": _name(fn, "point", point, "a point")}, frame)

    def instance(self, component, scale=_UNSET, axis=_UNSET, angle=_UNSET, center=_UNSET, mirror=_UNSET,
                 translate=_UNSET):
        """Place an instance of a component: `i1 = cad.instance("bracket", translate=(10, 0, 0))`."""
        frame = sys._getframe(1)
        fn = "cad.instance()"
        target = object_name(frame, "instance")
        args = {"component": _name(fn, "component", component, "a component")}
        _put(args, "scale", scale, number, fn)
        if axis is _UNSET and (angle is not _UNSET or center is not _UNSET):
            raise CADTypeError("%s: a rotation needs axis=(x, y, z) besides angle and center" % fn)
        _put(args, "axis", axis, triple, fn)
        _put(args, "angle", angle, number, fn)
        _put(args, "center", center, triple, fn)
        if mirror is not _UNSET:
            args["mirror"] = _name(fn, "mirror", mirror, "a plane")
        _put(args, "translate", translate, triple, fn)
        emit("instance", args, frame, target)
        return Instance(target)

    def mate_coincident(self, instance, anchor, target, offset=_UNSET):
        """Move an instance so that its anchor lands on a target point (plus an offset)."""
        frame = sys._getframe(1)
        fn = "cad.mate_coincident()"
        args = {"instance": _name(fn, "instance", instance, "an instance"), "anchor": text(fn, "anchor", anchor),
                "target": _name(fn, "target", target, "a point")}
        _put(args, "offset", offset, triple, fn)
        emit("mate_coincident", args, frame)

    def mate(self, instance, anchor, target):
        """Require an instance's anchor on a target point; solved after the run."""
        frame = sys._getframe(1)
        fn = "cad.mate()"
        emit("mate", {"instance": _name(fn, "instance", instance, "an instance"),
                      "anchor": text(fn, "anchor", anchor), "target": _name(fn, "target", target, "a point")}, frame)

    def mate_align(self, instance, anchor1, anchor2, target1, target2, offset=_UNSET):
        """Turn and move an instance so that two anchors line up with two target points."""
        frame = sys._getframe(1)
        fn = "cad.mate_align()"
        args = {"instance": _name(fn, "instance", instance, "an instance"),
                "anchor1": text(fn, "anchor1", anchor1), "anchor2": text(fn, "anchor2", anchor2),
                "target1": _name(fn, "target1", target1, "a point"),
                "target2": _name(fn, "target2", target2, "a point")}
        _put(args, "offset", offset, triple, fn)
        emit("mate_align", args, frame)

    # -------------------------------------------------------------- lookups

    def __getattr__(self, attribute):
        if attribute.startswith("__"):
            raise AttributeError(attribute)
        replacement = _REMOVED_CONSTRAINTS.get(attribute)
        if replacement is not None:
            raise _attribute_error("cad.%s: legacy constraint alias '%s' is no longer supported. Use '%s' instead."
                                   % (attribute, attribute, replacement))
        import difflib  # only here: its import costs every script a little

        close = difflib.get_close_matches(attribute, _function_names(), n=3, cutoff=0.7)
        hint = (" Did you mean: %s?" % ", ".join("'%s'" % n for n in close)) if close else ""
        raise _attribute_error("ZurizireVEZ has no function '%s'.%s" % (attribute, hint))

    def __repr__(self):
        return "ZurizireVEZ()"


def _attribute_error(message):
    """An AttributeError that carries its whole message: the interpreter
    (3.10 on) appends its own ". Did you mean" to one without a name, after
    our full stop."""
    if sys.version_info >= (3, 10):
        return CADAttributeError(message, name=None, obj=None)
    return CADAttributeError(message)


def _uniform_factor(fn, factor):
    """The one factor of a uniform scale, checked here under its own name:
    the record carries it as the three factors sx, sy and sz, whose rules
    (the program's) it follows."""
    value = finite_number(fn, "factor", factor)
    if value == 0:
        raise CADValueError("%s: factor must not be 0" % fn)
    if not 1e-6 <= abs(value) <= 1e6:
        raise CADValueError("%s: factor must be between 1e-06 and 1000000 in size (negative mirrors), not %r"
                            % (fn, value))
    return value


def _name(fn, argument, value, what):
    return name(fn, argument, value, what)


def _require_component(fn):
    if state.open_component is None:
        raise CADUsageError("%s: exports belong inside a 'with cad.component(\"name\"):' block" % fn)


def _update_entry(fn, entries, key, properties):
    object_name = name(fn, "key", key, "an object")
    if not _is_plain_identifier(object_name):
        raise CADValueError("%s: %r is not an object name that can be updated" % (fn, object_name))
    if not isinstance(properties, dict):
        raise CADTypeError("%s: the properties of %s must be a dict like {\"x\": 1.5}, not %s"
                           % (fn, object_name, type(properties).__name__))
    if not properties:
        raise CADValueError("%s: no properties to update for %s" % (fn, object_name))
    if object_name in entries:
        raise CADValueError("%s: %s is updated twice" % (fn, object_name))
    values = {}
    for property_name, value in properties.items():
        if not isinstance(property_name, str) or not _is_plain_identifier(property_name):
            raise CADValueError("%s: %r is not a property name of %s" % (fn, property_name, object_name))
        values[property_name] = number(fn, "%s.%s" % (object_name, property_name), value)
    entries[object_name] = values


# ----------------------------------------------------------------- constraints

# Each constraint the program knows, by its script name, with its parameters
# in order and the kind of value each takes: an object ("object"), a
# dimension value ("dimension"), a whole number or a variable name ("ref"),
# or a plain number ("number").  Positional arguments are passed on under the
# parameter names, which every constraint of the program accepts.
_CONSTRAINTS = {
    "parallel": (("line1", "object"), ("line2", "object")),
    "perpendicular": (("line1", "object"), ("line2", "object")),
    "collinear": (("line1", "object"), ("line2", "object")),
    "equallines": (("line1", "object"), ("line2", "object")),
    "horizontal": (("line", "object"),),
    "vertical": (("line", "object"),),
    "circletangentcircle": (("circle1", "object"), ("circle2", "object")),
    "concentric": (("circle1", "object"), ("circle2", "object")),
    "equalradius": (("circle1", "object"), ("circle2", "object")),
    "splinetangentline": (("spline", "object"), ("line", "object"), ("controlPoint", "object"),
                          ("controlPointIndex", "integer")),
    "distance": (("p0", "object"), ("p1", "object"), ("distance", "dimension")),
    "length": (("line", "object"), ("length", "dimension")),
    "radius": (("circle", "object"), ("radius", "dimension")),
    "angle": (("line1", "object"), ("line2", "object"), ("angle", "dimension")),
    "pointlinedistance": (("point", "object"), ("line", "object"), ("distance", "dimension")),
    "fraction": (("refA", "ref"), ("refB", "ref"), ("multiplier", "number")),
    "pointlinecoincident": (("point", "object"), ("line", "object")),
    "pointoncircle": (("point", "object"), ("circle", "object")),
    "pointonplane": (("point", "object"), ("plane", "object")),
    "pointplanecoincident": (("point", "object"), ("plane", "object")),
    "pointonellipse": (("point", "object"), ("ellipse", "object")),
    "symmetryplane": (("point1", "object"), ("point2", "object"), ("plane", "object")),
    "symmetryline": (("p1", "object"), ("p2", "object"), ("symmetryLine", "object")),
}
_OPTIONAL = {"splinetangentline": ("controlPoint", "controlPointIndex")}
# Keywords a constraint takes besides its parameters: the sketch plane of an
# orientation, and "value" in place of a dimension's own keyword.
_EXTRA = {"horizontal": (("plane", "object"),), "vertical": (("plane", "object"),),
          "angle": (("plane", "object"), ("value", "dimension")),
          "distance": (("value", "dimension"),), "length": (("value", "dimension"),),
          "radius": (("value", "dimension"),), "pointlinedistance": (("value", "dimension"),)}

_REMOVED_CONSTRAINTS = {
    "point_on_plane": "pointonplane",
    "pointpointdistance": "distance",
    "angleconstraint": "angle",
    "fractionconstraint": "fraction",
    "radiusconstraint": "radius",
    "symmetryconstraintplane": "symmetryplane",
    "symmetrylineconstraint": "symmetryline",
}


def _convert(fn, argument, kind, value):
    if kind == "object":
        return name(fn, argument, value)
    if kind == "dimension":
        return dimension(fn, argument, value)
    if kind == "integer":
        return integer(fn, argument, value)
    if kind == "ref":
        if isinstance(value, Symbol) or isinstance(value, str):
            return name(fn, argument, value, "a variable")
        return integer(fn, argument, value)
    return number(fn, argument, value)


def _constraint_method(key, parameters):
    kinds = dict(parameters + _EXTRA.get(key, ()))
    positional = tuple(parameter for parameter, _ in parameters)
    optional = _OPTIONAL.get(key, ())
    dimension_keys = [parameter for parameter, kind in parameters if kind == "dimension"]
    signature = ", ".join(positional)

    fn = "cad.%s()" % key

    def constraint(self, *args, **kwargs):
        frame = sys._getframe(1)
        if not kwargs and len(args) == len(positional):
            # Every parameter given by position, as most scripts write them.
            args_record = {keyword: _convert(fn, keyword, kinds[keyword], value)
                           for keyword, value in zip(positional, args)}
            emit(key, args_record, frame, optional_name(frame))
            return
        if len(args) > len(positional):
            raise CADTypeError("%s: takes at most %d arguments (%s), %d given"
                               % (fn, len(positional), signature, len(args)))
        given = dict(zip(positional, args))
        for keyword, value in kwargs.items():
            if keyword not in kinds:
                raise CADTypeError("%s: unexpected argument '%s'; it takes %s" % (fn, keyword, ", ".join(kinds)))
            if keyword in given:
                raise CADTypeError("%s: %s given twice" % (fn, keyword))
            given[keyword] = value
        for dimension_key in dimension_keys:
            if dimension_key in given and "value" in given:
                raise CADTypeError("%s: give the value once, as %s=..." % (fn, dimension_key))
        missing = [p for p in positional
                   if p not in given and p not in optional and not (p in dimension_keys and "value" in given)]
        if missing:
            raise CADTypeError("%s: missing %s (it takes %s)" % (fn, ", ".join(missing), signature))
        args_record = {keyword: _convert(fn, keyword, kinds[keyword], value) for keyword, value in given.items()}
        emit(key, args_record, frame, optional_name(frame))

    constraint.__name__ = constraint.__qualname__ = key
    constraint.__doc__ = "The %s constraint: cad.%s(%s)." % (key, key, signature)
    return constraint


for _key, _parameters in _CONSTRAINTS.items():
    setattr(ZurizireVEZ, _key, _constraint_method(_key, _parameters))


def _function_names():
    return [n for n in dir(ZurizireVEZ) if not n.startswith("_")]


# ------------------------------------------------------- module-level helpers

def region(loop=None, holes=None, inside=None):
    """A region of a sketch plane for extrude, revolve and lofts:
    `region(loop=[l1, rev(a1), l3], holes=[[c1]], inside=(5, 5))`."""
    fn = "region()"
    if loop is None:
        raise CADTypeError("%s: missing loop=[...], the elements around the region" % fn)
    record = {"loop": _values.loop(fn, "loop", loop)}
    if holes is not None:
        if isinstance(holes, (str, Symbol, Reversed)) or not isinstance(holes, (list, tuple)):
            raise CADTypeError("%s: holes must be a list of loops like [[c1], [c2]], not %s"
                               % (fn, type(holes).__name__))
        hole_loops = []
        for index, hole in enumerate(holes):
            if not isinstance(hole, (list, tuple)):
                raise CADTypeError("%s: holes[%d] must be a loop like [c1], not %s" % (fn, index, type(hole).__name__))
            hole_loops.append(_values.loop(fn, "holes[%d]" % index, hole))
        record["holes"] = hole_loops
    if inside is not None:
        record["inside"] = pair(fn, "inside", inside)
    return Region(record)


def rev(entry):
    """A region loop entry traversed in reverse: `region(loop=[l1, rev(a1)])`."""
    if isinstance(entry, Reversed):
        raise CADValueError("rev(): %r is already reversed" % (entry,))
    name("rev()", "entry", entry, "a sketch element")
    return Reversed(entry)


def ref(object_name):
    """An object by its name, for objects the script does not assign itself:
    `pt_3 = ref("pt_3")`."""
    return Ref(text("ref()", "name", object_name))

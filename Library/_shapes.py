"""Drawing helpers shared by the parts of the standard library."""

import math

# The parts made in this run, by component name: the same factory called
# twice with the same arguments places the one component twice.
_parts = {}


def part_name(factory, *values):
    """The component name of a part: the factory and its arguments, the same
    in every run (spur_gear_12_2p0_5p0_5p0)."""
    return "_".join([factory] + [_name_piece(value) for value in values])


def _name_piece(value):
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, (int, float)):
        return repr(value).replace("-", "m").replace(".", "p").replace("+", "")
    return "".join(c if c.isalnum() or c == "_" else "_" for c in str(value))


def made_part(name):
    """The component this run already made under the name, or None."""
    return _parts.get(name)


def keep_part(name, component):
    _parts[name] = component
    return component


def require(condition, message):
    if not condition:
        raise ValueError(message)


def sketch_plane(cad, name, origin=(0, 0, 0), u=(1, 0, 0), v=(0, 1, 0)):
    """A sketch plane of the part's own (so that parts drawn at one place never
    share a sketch), made current; u and v are its 2D axes in space."""
    start = cad.point(*origin)
    along_u = cad.point(*(o + d for o, d in zip(origin, u)))
    along_v = cad.point(*(o + d for o, d in zip(origin, v)))
    plane = cad.create_sketch_plane(start, along_u, along_v, name=name)
    cad.with_sketch(plane)
    return plane


def polygon(cad, corners):
    """A closed loop of lines through the 2D corners, in order."""
    points = [cad.point2d(x, y) for x, y in corners]
    return [cad.line2d(points[i], points[(i + 1) % len(points)]) for i in range(len(points))]


def circle(cad, center, radius):
    centre = cad.point2d(*center)
    return [cad.circle2d(centre, radius)]


def regular_polygon_corners(sides, circumradius, start_angle=0.0):
    return [(circumradius * math.cos(start_angle + 2 * math.pi * i / sides),
             circumradius * math.sin(start_angle + 2 * math.pi * i / sides)) for i in range(sides)]

"""Design scripts of booleans whose operands share faces or meet edge to
edge, the way parts are usually drawn: cutters exactly as long as the part,
pockets up to a face, bodies placed against each other. Each case is a
script and, for sharp booleans, the volume of the exact set operation."""

import math

HEADER = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"


class Script:
    """Builds a script line by line with unique names."""

    def __init__(self):
        self.lines = []
        self.count = 0
        self.planes = 0

    def name(self, prefix):
        self.count += 1
        return "%s%d" % (prefix, self.count)

    def plane(self, origin, u, v):
        """A sketch plane through `origin` spanned by the directions u and v."""
        self.planes += 1
        name = "p%d" % self.planes
        points = []
        for offset in ((0, 0, 0), u, v):
            point = self.name("q")
            self.lines.append("%s = cad.point(%r, %r, %r)" % ((point,) + tuple(
                o + d for o, d in zip(origin, offset))))
            points.append(point)
        self.lines.append('%s = cad.create_sketch_plane(%s, %s, %s, name="%s")' % (name, points[0], points[1], points[2], name))
        return name

    def rectangle(self, plane, x0, y0, x1, y1):
        self.lines.append('cad.with_sketch("%s")' % plane)
        corners = []
        for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1)):
            corners.append(self.name("c"))
            self.lines.append("%s = cad.point2d(%r, %r)" % (corners[-1], x, y))
        sides = []
        for i in range(4):
            sides.append(self.name("s"))
            self.lines.append("%s = cad.line2d(%s, %s)" % (sides[-1], corners[i], corners[(i + 1) % 4]))
        return "region(loop=[%s])" % ", ".join(sides)

    def circle(self, plane, x, y, r):
        self.lines.append('cad.with_sketch("%s")' % plane)
        centre, circle = self.name("c"), self.name("k")
        self.lines.append("%s = cad.point2d(%r, %r)" % (centre, x, y))
        self.lines.append("%s = cad.circle2d(%s, %r)" % (circle, centre, r))
        return "region(loop=[%s])" % circle

    def extrude(self, plane, region, distance, direction=None):
        body = self.name("b")
        extra = ', direction="%s"' % direction if direction else ""
        self.lines.append('%s = cad.extrude("%s", %s, %r%s, export=False)' % (body, plane, region, distance, extra))
        return body

    def boolean(self, op, a, b, blend="sharp", radius=0, export=False):
        body = self.name("u")
        extra = ', blend="%s", radius=%r' % (blend, radius) if blend != "sharp" else ""
        self.lines.append("%s = cad.bool_%s(%s, %s%s%s)" % (body, op, a, b, extra, "" if export else ", export=False"))
        return body

    def move(self, body, dx, dy, dz):
        moved = self.name("m")
        self.lines.append("%s = cad.move(%s, %r, %r, %r, export=False)" % (moved, body, dx, dy, dz))
        return moved

    def text(self):
        return HEADER + "\n".join(self.lines) + "\n"


def box(s, x0, y0, z0, x1, y1, z1):
    plane = s.plane((0, 0, z0), (1, 0, 0), (0, 1, 0))
    return s.extrude(plane, s.rectangle(plane, x0, y0, x1, y1), z1 - z0)


def cylinder_x(s, x0, x1, y, z, r):
    """A cylinder along x from x0 to x1."""
    plane = s.plane((x0, 0, 0), (0, 1, 0), (0, 0, 1))
    return s.extrude(plane, s.circle(plane, y, z, r), x1 - x0)


def cylinder_z(s, z0, z1, x, y, r):
    plane = s.plane((0, 0, z0), (1, 0, 0), (0, 1, 0))
    return s.extrude(plane, s.circle(plane, x, y, r), z1 - z0)


def cube_minus_cylinder(x0, x1):
    def build(s, blend, radius):
        return s.boolean("difference", box(s, 0, 0, 0, 20, 20, 20), cylinder_x(s, x0, x1, 10, 10, 3), blend, radius,
                         True)
    return build, 8000 - 9 * math.pi * 20


def box_minus_pocket(s, blend, radius):
    return s.boolean("difference", box(s, 0, 0, 0, 60, 40, 30), box(s, 2, 2, 2, 58, 38, 30), blend, radius, True)


def wall_minus_hole(axis):
    """A 20 x 20 wall 5 thick across `axis`, drawn on a standard plane, minus
    a hole of 5 mm through its thickness drawn on the standard plane across
    that axis, flush with both faces. ("zx" draws its first sketch axis
    along -x.)"""
    wall_plane, wall, hole_plane, centre = {
        0: ("xy", (0, 0, 5, 20), "yz", (10, 10)),
        1: ("yz", (0, 0, 5, 20), "zx", (-10, 10)),
        2: ("zx", (0, 0, 20, 5), "xy", (-10, 10)),
    }[axis]

    def build(s, blend, radius):
        body = s.extrude(wall_plane, s.rectangle(wall_plane, *wall), 20)
        hole = s.extrude(hole_plane, s.circle(hole_plane, centre[0], centre[1], 2.5), 5)
        return s.boolean("difference", body, hole, blend, radius, True)
    return build, 2000 - 6.25 * math.pi * 5


def disc_hub_bore(s, blend, radius):
    disc = cylinder_z(s, 0, 5, 0, 0, 20)
    hub = cylinder_z(s, 5, 15, 0, 0, 8)
    joined = s.boolean("union", disc, hub, blend, radius)
    return s.boolean("difference", joined, cylinder_z(s, -5, 20, 0, 0, 3), export=True)


def flange(s, blend, radius):
    disc = cylinder_z(s, 0, 6, 0, 0, 30)
    hub = cylinder_z(s, 6, 20, 0, 0, 12)
    body = s.boolean("union", disc, hub, blend, radius)
    body = s.boolean("difference", body, cylinder_z(s, 0, 20, 0, 0, 6))
    for i in range(6):
        angle = math.pi * i / 3
        hole = cylinder_z(s, 0, 6, round(22 * math.cos(angle), 9), round(22 * math.sin(angle), 9), 3)
        body = s.boolean("difference", body, hole, export=i == 5)
    return body


def two_cubes(offset):
    def build(s, blend, radius):
        first = box(s, 0, 0, 0, 20, 20, 20)
        second = s.move(box(s, 0, 0, 0, 20, 20, 20), *offset)
        return s.boolean("union", first, second, blend, radius, True)
    overlap = 1
    for d in offset:
        overlap *= 20 - abs(d)
    return build, 16000 - overlap


def cube_cylinder_touching(s, blend, radius):
    cube = box(s, 0, 0, 0, 20, 20, 20)
    cylinder = cylinder_z(s, 20, 35, 10, 10, 6)
    return s.boolean("union", cube, cylinder, blend, radius, True)


def spheres_touching(s, blend, radius):
    """Two balls of radius 8 (revolved half discs) whose surfaces meet at one point."""
    balls = []
    for x in (0, 16):
        plane = s.plane((x, 0, 0), (1, 0, 0), (0, 1, 0))
        s.lines.append('cad.with_sketch("%s")' % plane)
        names = [s.name(p) for p in ("c", "c", "c", "s", "a")]
        s.lines.append("%s = cad.point2d(0, -8)" % names[0])
        s.lines.append("%s = cad.point2d(0, 8)" % names[1])
        s.lines.append("%s = cad.point2d(0, 0)" % names[2])
        s.lines.append("%s = cad.line2d(%s, %s)" % (names[3], names[0], names[1]))
        s.lines.append("%s = cad.arc2d(%s, %s, %s, clockwise=False)" % (names[4], names[2], names[1], names[0]))
        body = s.name("r")
        s.lines.append('%s = cad.revolve("%s", region(loop=[%s, %s]), %s, 360, export=False)'
                       % (body, plane, names[3], names[4], names[3]))
        balls.append(body)
    return s.boolean("union", balls[0], balls[1], blend, radius, True)


# name: (builder, volume of the sharp result)
CASES = {
    "flush_both_ends": cube_minus_cylinder(0, 20),
    "flush_one_end": cube_minus_cylinder(0, 22),
    "overhanging": cube_minus_cylinder(-2, 22),
    "flush_pocket": (box_minus_pocket, 72000 - 56 * 36 * 28),
    "wall_x_minus_hole": wall_minus_hole(0),
    "wall_y_minus_hole": wall_minus_hole(1),
    "wall_z_minus_hole": wall_minus_hole(2),
    "disc_hub_bore": (disc_hub_bore, math.pi * (400 * 5 + 64 * 10 - 9 * 15)),
    "flange": (flange, math.pi * (900 * 6 + 144 * 14 - 36 * 20 - 6 * 9 * 6)),
    "cubes_offset_one_axis": two_cubes((15, 0, 0)),
    "cubes_offset_two_axes": two_cubes((15, 15, 0)),
    "cubes_offset_three_axes": two_cubes((15, 15, 10)),
    "cube_cylinder_touching": (cube_cylinder_touching, 8000 + 36 * math.pi * 15),
    "spheres_touching": (spheres_touching, 2 * 4 / 3 * math.pi * 512),
}


def script(case, blend="sharp", radius=0):
    builder, _ = CASES[case]
    s = Script()
    builder(s, blend, radius)
    return s.text()

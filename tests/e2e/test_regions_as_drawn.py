"""Regions declared the way users draw them: a hole that touches the outline,
a hole that other curves cross, holes drawn overlapping, a spline cut just
past a knot, a loop that lists lines and fillet arcs in the order they are
seen, whatever way each was drawn. Each script is rendered through the
executable and its 3MF checked as a slicer would: closed and manifold by
vertex index and after welding by position, at the volume and in the box the
drawing means."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER  # noqa: E402

# A 10 x 10 square plate, corners a b c d counter-clockwise from the origin.
PLATE = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 10)
d = cad.point2d(0, 10)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
"""

# Plate 10 x 10 x 3 less a disc of radius 2 through it: 300 - 3 * 4 * pi.
PLATE_LESS_DISC = 300 - 12 * math.pi

# An L-bracket 10 thick: a 40 x 5 foot and a 5 x 30 upright, 325 mm^2. The
# inner corner at (5, 5) is filleted with radius 3, which adds the corner
# square less its quarter disc, 9 (1 - pi / 4); the outer corner at the
# origin with radius 4, which takes 16 (1 - pi / 4) away. Every side is
# listed in drawing order, counter-clockwise, and the fillets where they
# stand between their sides, as written by fillet().
BRACKET = HEADER + """cad.with_sketch("xy")
p0 = cad.point2d(0, 0)
p1 = cad.point2d(40, 0)
p2 = cad.point2d(40, 5)
p3 = cad.point2d(5, 5)
p4 = cad.point2d(5, 30)
p5 = cad.point2d(0, 30)
bottom = cad.line2d(p0, p1)
end_x = cad.line2d(p1, p2)
top_x = cad.line2d(p2, p3)
inner_y = cad.line2d(p3, p4)
end_y = cad.line2d(p4, p5)
back = cad.line2d(p5, p0)
inside = cad.fillet(top_x, inner_y, radius=3)
outside = cad.fillet(back, bottom, radius=4)
bracket = cad.extrude("xy", region(loop=[bottom, end_x, top_x, inside, inner_y, end_y, back, outside]), 10)
"""
BRACKET_VOLUME = 10 * (325 - 7 * (1 - math.pi / 4))

CASES = {
    # Radius 2 at (5, 2), held on the bottom side by the tangency.
    "tangent_constrained": (PLATE + """centre = cad.point2d(5, 2)
hole = cad.circle2d(centre, 2)
touch = cad.circletangentline(circle=hole, line=ab)
plate = cad.extrude("xy", region(loop=[ab, bc, cd, da], holes=[[hole]]), 3)
""", PLATE_LESS_DISC, ((0, 0, 0), (10, 10, 3))),
    # The same circle just placed there.
    "tangent_placed": (PLATE + """centre = cad.point2d(5, 2)
hole = cad.circle2d(centre, 2)
plate = cad.extrude("xy", region(loop=[ab, bc, cd, da], holes=[[hole]]), 3)
""", PLATE_LESS_DISC, ((0, 0, 0), (10, 10, 3))),
    # In the corner at a, touching the bottom and the left side: the material
    # between the disc and the corner meets the rest at two points.
    "tangent_in_corner": (PLATE + """centre = cad.point2d(2, 2)
hole = cad.circle2d(centre, 2)
touch_bottom = cad.circletangentline(circle=hole, line=ab)
touch_left = cad.circletangentline(circle=hole, line=da)
plate = cad.extrude("xy", region(loop=[ab, bc, cd, da], holes=[[hole]]), 3)
""", PLATE_LESS_DISC, ((0, 0, 0), (10, 10, 3))),
    # The left side drawn from a up to d, listed as the loop walks it.
    "side_drawn_backwards": (PLATE.replace("da = cad.line2d(d, a)", "da = cad.line2d(a, d)") + """
plate = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 3)
""", 300, ((0, 0, 0), (10, 10, 3))),
    "bracket_with_fillets": (BRACKET, BRACKET_VOLUME, ((0, 0, 0), (40, 30, 10))),
    # A slot 4 long between the centres of its ends, radius 1, as the hole,
    # with its centre line drawn through it and out both ends: the hole is
    # the whole slot, 8 + pi.
    "slot_with_centre_line": (PLATE + """s1 = cad.point2d(3, 4)
s2 = cad.point2d(7, 4)
s3 = cad.point2d(7, 6)
s4 = cad.point2d(3, 6)
bottom = cad.line2d(s1, s2)
right = cad.arc2d(cad.point2d(7, 5), s2, s3)
top = cad.line2d(s3, s4)
left = cad.arc2d(cad.point2d(3, 5), s4, s1)
centre = cad.line2d(cad.point2d(2, 5), cad.point2d(8, 5))
plate = cad.extrude("xy", region(loop=[ab, bc, cd, da], holes=[[bottom, right, top, left]]), 3)
""", 3 * (100 - 8 - math.pi), ((0, 0, 0), (10, 10, 3))),
    # Two discs of radius 1, centres 1 apart, both holes: one opening, the
    # discs less the lens they share, 2 pi - (2 pi / 3 - sqrt 3 / 2).
    "overlapping_holes": (PLATE + """left = cad.circle2d(cad.point2d(4.5, 5), 1)
right = cad.circle2d(cad.point2d(5.5, 5), 1)
plate = cad.extrude("xy", region(loop=[ab, bc, cd, da], holes=[[left], [right]]), 3)
""", 3 * (100 - (2 * math.pi - (2 * math.pi / 3 - math.sqrt(3) / 2))), ((0, 0, 0), (10, 10, 3))),
}

# The volume tolerance: these regions are exact, straight extrusions.
TOLERANCE = 0.001


# A closed spline through (10, 0), (0, -10), (-10, 0), (0, 10), drawn
# clockwise: each knot's handles lie 0.3 of the distance to its nearer
# neighbour along the mean direction of its two sides, so the piece from
# (10, 0) runs down to (0, -10) and the last one comes down from (0, 10).
SPLINE_HANDLE = 0.3 * math.sqrt(200)
SPLINE_DOWN = ((10, 0), (10, -SPLINE_HANDLE), (SPLINE_HANDLE, -10), (0, -10))
SPLINE_IN = ((0, 10), (SPLINE_HANDLE, 10), (10, SPLINE_HANDLE), (10, 0))


def bezier(piece, u):
    return tuple(sum(w * p[axis] for w, p in zip(((1 - u) ** 3, 3 * (1 - u) ** 2 * u, 3 * (1 - u) * u ** 2, u ** 3),
                                                   piece)) for axis in range(2))


def bezier_area(piece, u0, u1):
    """The integral of (x dy - y dx) / 2 along the piece from u0 to u1: five
    Gauss points are exact for the quintic integrand."""
    nodes = ((0, 128 / 225), (-0.5384693101056831, 0.4786286704993665), (0.5384693101056831, 0.4786286704993665),
             (-0.9061798459386640, 0.2369268850561891), (0.9061798459386640, 0.2369268850561891))
    total = 0
    for node, weight in nodes:
        u = u0 + (u1 - u0) * (node + 1) / 2
        x, y = bezier(piece, u)
        dx, dy = (3 * sum(w * (b[axis] - a[axis]) for w, a, b in zip(((1 - u) ** 2, 2 * (1 - u) * u, u ** 2), piece,
                                                                     piece[1:])) for axis in range(2))
        total += weight * (u1 - u0) / 2 * (x * dy - y * dx) / 2
    return total


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class RegionsAsDrawnTest(unittest.TestCase):
    def render(self, quality):
        """{case: [(name, vertices, triangles)]} of every case rendered in one call."""
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-regions-")
        self.addCleanup(folder.cleanup)
        paths = {}
        for case, (script, _, _) in CASES.items():
            paths[case] = os.path.join(folder.name, case + ".py")
            with open(paths[case], "w") as f:
                f.write(script)
        run = subprocess.run([EXECUTABLE, "render", *paths.values(), "--quality", quality], capture_output=True,
                             text=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return {case: mesh3mf.read_objects(path[:-3] + ".3mf") for case, path in paths.items()}

    def test_each_region_renders_closed_at_its_volume(self):
        for quality in ("standard", "high"):
            for case, objects in self.render(quality).items():
                with self.subTest(case=case, quality=quality):
                    _, expected, (low, high) = CASES[case]
                    self.assertEqual(len(objects), 1)
                    _, vertices, triangles = objects[0]
                    self.assertEqual(mesh3mf.edge_problems(triangles), [])
                    self.assertEqual(mesh3mf.edge_problems(mesh3mf.welded(vertices, triangles, 1e-5)), [])
                    self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected, 1, delta=TOLERANCE)
                    for axis in range(3):
                        self.assertAlmostEqual(min(v[axis] for v in vertices), low[axis], delta=1e-4)
                        self.assertAlmostEqual(max(v[axis] for v in vertices), high[axis], delta=1e-4)

    def test_a_loop_that_cannot_close_names_the_entry_to_look_at(self):
        # A diagonal through the corners a and c, past both: the loop runs
        # from it up the right half, but the bottom side is entered and left
        # at a, and the diagonal's ends lie on neither neighbour.
        script = PLATE + """e = cad.point2d(-1, -1)
f = cad.point2d(11, 11)
diagonal = cad.line2d(e, f)
plate = cad.extrude("xy", region(loop=[diagonal, cd, da, ab]), 3)
"""
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-regions-")
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "unclosed.py")
        with open(path, "w") as f:
            f.write(script)
        run = subprocess.run([EXECUTABLE, "render", path], capture_output=True, text=True, timeout=600)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("no junction combination closes the loop: the ends of diagonal meet neither ab nor cd",
                      run.stdout + run.stderr)

    def test_a_spline_cut_just_past_a_knot_keeps_the_side_inside_names(self):
        # A line cuts the spline 0.005 of a piece below the knot at (10, 0)
        # and 0.8 of a piece along the one coming down to it: the cap right
        # of the line is the spline's arc through the knot, the short piece
        # below it included, and the chord; the point given lies inside it.
        low, high = bezier(SPLINE_DOWN, 0.005), bezier(SPLINE_IN, 0.8)
        start = tuple(low[i] - 0.2 * (high[i] - low[i]) for i in range(2))
        end = tuple(high[i] + 0.2 * (high[i] - low[i]) for i in range(2))
        script = HEADER + """cad.with_sketch("xy")
s = cad.spline2d([cad.point2d(10, 0), cad.point2d(0, -10), cad.point2d(-10, 0), cad.point2d(0, 10)], closed=True)
cut = cad.line2d(cad.point2d(%r, %r), cad.point2d(%r, %r))
cap = cad.extrude("xy", region(loop=[s, cut], inside=(9.8, 1.5)), 1)
""" % (*start, *end)
        # Walked counter-clockwise: up the short piece to the knot, on up
        # the other piece to the cut, and along the chord back.
        area = (-bezier_area(SPLINE_DOWN, 0, 0.005) - bezier_area(SPLINE_IN, 0.8, 1)
                + (high[0] * low[1] - low[0] * high[1]) / 2)
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-regions-")
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "cap.py")
        with open(path, "w") as f:
            f.write(script)
        run = subprocess.run([EXECUTABLE, "render", path, "--quality", "high"], capture_output=True, text=True,
                             timeout=600)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        objects = mesh3mf.read_objects(path[:-3] + ".3mf")
        self.assertEqual(len(objects), 1)
        _, vertices, triangles = objects[0]
        # The curved side is flattened to within the quality's sagitta.
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / area, 1, delta=0.005)
        for axis, (least, most) in enumerate(((high[0], 10), (low[1], high[1]), (0, 1))):
            self.assertAlmostEqual(min(v[axis] for v in vertices), least, delta=1e-4)
            self.assertAlmostEqual(max(v[axis] for v in vertices), most, delta=1e-4)


if __name__ == "__main__":
    unittest.main()

"""Curves drawn twice at one place, regions made from a body's projection, and
a script printing between its calls, as a user writes them. Each script is rendered through the executable at every
quality and its 3MF checked as a slicer would: closed and manifold by vertex
index and after welding by position, at the volume the drawing means."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER  # noqa: E402

# A helper that draws a disc of radius 2 about the origin, pulls it 10 up and
# moves the post along x: called twice it draws the same circle twice.
POSTS = HEADER + """def post(cad, dx):
    cad.with_sketch("xy")
    centre = cad.point2d(0, 0)
    c = cad.circle2d(centre, 2)
    body = cad.extrude("xy", region(loop=[c]), 10, export=False)
    return cad.move(body, dx=dx, export=False)

first = post(cad, 0)
second = post(cad, 10)
posts = cad.bool_union(first, second)
"""

# Two discs of radius 2 at (5, 5), drawn first, one after the other.
TWIN_CIRCLES = HEADER + """cad.with_sketch("xy")
c1 = cad.circle2d(cad.point2d(5, 5), 2)
c2 = cad.circle2d(cad.point2d(5, 5), 2)
"""

# An ellipse with foci (-3, 0) and (3, 0) through (0, 4): a = 5, b = 4; drawn
# again through (5, 0), another point of the same curve.
TWIN_ELLIPSES = HEADER + """cad.with_sketch("xy")
e1 = cad.ellipse2d(cad.point2d(-3, 0), cad.point2d(3, 0), cad.point2d(0, 4))
e2 = cad.ellipse2d(cad.point2d(3, 0), cad.point2d(-3, 0), cad.point2d(5, 0))
"""

# A 10 x 10 square drawn twice, the second time from the opposite corner.
TWIN_SQUARES = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 10)
d = cad.point2d(0, 10)
first = [cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), cad.line2d(d, a)]
a2 = cad.point2d(10, 10)
b2 = cad.point2d(0, 10)
c2 = cad.point2d(0, 0)
d2 = cad.point2d(10, 0)
again = [cad.line2d(a2, b2), cad.line2d(b2, c2), cad.line2d(c2, d2), cad.line2d(d2, a2)]
"""

# A closed spline rounding the rhombus (+-10, 0), (0, +-10), drawn again
# through the same points from (0, 10) and the other way round: the same
# curve. Its area by Green's theorem over its four cubic pieces (handles 0.3
# of the 10 sqrt 2 sides along each corner's diagonal normal) is
# 189.2 + 72 sqrt 2.
TWIN_LOOPS = HEADER + """cad.with_sketch("xy")
first = cad.spline2d([cad.point2d(10, 0), cad.point2d(0, 10), cad.point2d(-10, 0), cad.point2d(0, -10)],
                     closed=True)
again = cad.spline2d([cad.point2d(0, 10), cad.point2d(10, 0), cad.point2d(0, -10), cad.point2d(-10, 0)],
                     closed=True)
"""
ROUNDED_RHOMBUS = 189.2 + 72 * math.sqrt(2)

# A 10 x 10 square bar 30 long along x, and a cylinder of radius 5 as long,
# each drawn on "yz" and pulled along its normal; and an L 10 tall: a 20 x 5
# foot and a 5 x 10 upright, 150 mm^2.
BAR = HEADER + """cad.with_sketch("yz")
p = [cad.point2d(0, 0), cad.point2d(10, 0), cad.point2d(10, 10), cad.point2d(0, 10)]
bar = cad.extrude("yz", region(loop=[cad.line2d(p[i], p[(i + 1) % 4]) for i in range(4)]), 30, export=False)
"""
CYLINDER = HEADER + """cad.with_sketch("yz")
rim = cad.circle2d(cad.point2d(0, 0), 5)
rod = cad.extrude("yz", region(loop=[rim]), 30, export=False)
"""
ELL = HEADER + """cad.with_sketch("xy")
q = [cad.point2d(0, 0), cad.point2d(20, 0), cad.point2d(20, 5), cad.point2d(5, 5), cad.point2d(5, 15),
     cad.point2d(0, 15)]
ell = cad.extrude("xy", region(loop=[cad.line2d(q[i], q[(i + 1) % 6]) for i in range(6)]), 10, export=False)
top = cad.create_sketch_plane(cad.point(0, 0, 20), cad.point(1, 0, 20), cad.point(0, 1, 20), name="top")
"""
OUTLINE = 'region(loop=[ref("shadow_l%d" % i) for i in range({0})])'

CASES = {
    "helper_called_twice": (POSTS, "posts", 2 * 40 * math.pi),
    "first_of_twin_circles": (TWIN_CIRCLES + 'disc = cad.extrude("xy", region(loop=[c1]), 3)\n', "disc",
                              12 * math.pi),
    "second_of_twin_circles": (TWIN_CIRCLES + 'disc = cad.extrude("xy", region(loop=[c2]), 3)\n', "disc",
                               12 * math.pi),
    "twin_circles_as_a_hole": (TWIN_SQUARES + 'h1 = cad.circle2d(cad.point2d(5, 4), 2)\n'
                               'h2 = cad.circle2d(cad.point2d(5, 4), 2)\n'
                               'plate = cad.extrude("xy", region(loop=first, holes=[[h2]]), 3)\n',
                               "plate", 300 - 12 * math.pi),
    "second_of_twin_ellipses": (TWIN_ELLIPSES + 'oval = cad.extrude("xy", region(loop=[e2]), 2)\n', "oval",
                                40 * math.pi),
    "second_of_twin_loops": (TWIN_LOOPS + 'slab = cad.extrude("xy", region(loop=[again]), 2)\n', "slab",
                             2 * ROUNDED_RHOMBUS),
    "second_of_twin_squares": (TWIN_SQUARES + 'plate = cad.extrude("xy", region(loop=again), 3)\n', "plate", 300),
    # Progress printed without a newline between the calls.
    "printed_between_calls": (HEADER + """import sys
cad.with_sketch("xy")
print("working", end="")
a = cad.point2d(0, 0)
sys.stdout.write("x")
b = cad.point2d(10, 0)
print(".", end="", flush=True)
c = cad.point2d(10, 10)
d = cad.point2d(0, 10)
sys.stdout.write("y")
plate = cad.extrude("xy", region(loop=[cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), cad.line2d(d, a)]), 3)
""", "plate", 300),
    # The bar seen from above: 30 x 10.
    "bar_projected_across": (BAR + 'shadow = cad.project(bar, "xy")\n'
                             'slab = cad.extrude("xy", ' + OUTLINE.replace("{0}", "4") + ', 2)\n', "slab", 600),
    # The cylinder seen from above: 30 x 10, its silhouette two lines.
    "cylinder_projected_across": (CYLINDER + 'shadow = cad.project(rod, "xy")\n'
                                  'slab = cad.extrude("xy", ' + OUTLINE.replace("{0}", "4") + ', 2)\n', "slab", 600),
    # The L seen along its axis keeps its inner corner.
    "ell_projected_along": (ELL + 'shadow = cad.project(ell, "top")\n'
                            'slab = cad.extrude("top", ' + OUTLINE.replace("{0}", "6") + ', 2)\n', "slab", 300),
    # The L seen from the side: 20 x 10.
    "ell_projected_across": (ELL + 'shadow = cad.project(ell, "zx")\n'
                             'slab = cad.extrude("zx", ' + OUTLINE.replace("{0}", "4") + ', 2)\n', "slab", 400),
}

# The volume tolerance. A lone disc or ellipse pulled straight up is meshed
# from the 32-gon of its outline today, 16 sin(pi / 16) / pi = 0.9936 of the
# true volume, drawn once or twice alike: those cases allow for it.
TOLERANCE = 0.002
LONE_CURVE_TOLERANCE = 0.007
LONE_CURVES = {"first_of_twin_circles", "second_of_twin_circles", "second_of_twin_ellipses", "second_of_twin_loops"}


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class DrawnTwiceAndProjectedTest(unittest.TestCase):
    def render(self, quality):
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-twice-")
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

    def test_each_body_renders_closed_at_its_volume(self):
        for quality in ("preview", "standard", "high"):
            for case, objects in self.render(quality).items():
                with self.subTest(case=case, quality=quality):
                    _, name, expected = CASES[case]
                    self.assertEqual([n for n, _, _ in objects], [name])
                    _, vertices, triangles = objects[0]
                    self.assertEqual(mesh3mf.edge_problems(triangles), [])
                    self.assertEqual(mesh3mf.edge_problems(mesh3mf.welded(vertices, triangles, 1e-5)), [])
                    tolerance = LONE_CURVE_TOLERANCE if case in LONE_CURVES else TOLERANCE
                    self.assertAlmostEqual(abs(mesh3mf.volume(vertices, triangles)) / expected, 1, delta=tolerance)


if __name__ == "__main__":
    unittest.main()

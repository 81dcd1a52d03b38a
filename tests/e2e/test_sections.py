"""Sections and projections as a user writes them: a body cut or projected
onto a sketch plane, the result extruded, and the volume read from the 3MF."""

import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXAMPLES, EXECUTABLE, HEADER  # noqa: E402

# A tube along x from 0 to 30, radii 10 and 20.
TUBE = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 10)
b = cad.point2d(30, 10)
c = cad.point2d(30, 20)
d = cad.point2d(0, 20)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
axis_start = cad.point2d(0, 0)
axis_end = cad.point2d(30, 0)
axis = cad.line2d(axis_start, axis_end, construction=True)
tube = cad.revolve("xy", region(loop=[ab, bc, cd, da]), axis, 360, export=False)
mid = cad.create_sketch_plane(cad.point(15, 0, 0), cad.point(15, 1, 0), cad.point(15, 0, 1), name="mid")
"""

# A 20 x 20 square on "xy" lofted to a centred 10 x 10 square 20 above.
LOFT = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(20, 0)
c = cad.point2d(20, 20)
d = cad.point2d(0, 20)
bottom = [cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), cad.line2d(d, a)]
top = cad.create_sketch_plane(cad.point(0, 0, 20), cad.point(1, 0, 20), cad.point(0, 1, 20), name="top")
cad.with_sketch("top")
e = cad.point2d(5, 5)
f = cad.point2d(15, 5)
g = cad.point2d(15, 15)
h = cad.point2d(5, 15)
upper = [cad.line2d(e, f), cad.line2d(f, g), cad.line2d(g, h), cad.line2d(h, e)]
frustum = cad.loft("xy", region(loop=bottom), "top", region(loop=upper), export=False)
cut = cad.create_sketch_plane(cad.point(0, 0, 10), cad.point(1, 0, 10), cad.point(0, 1, 10), name="cut")
s = cad.section(frustum, "cut")
piece = cad.extrude("cut", region(loop=[s]), 2)
"""

# A 10 x 10 x 5 box and the plane y = 5.
BOX = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 10)
d = cad.point2d(0, 10)
box = cad.extrude("xy", region(loop=[cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), cad.line2d(d, a)]), 5,
                  export=False)
across = cad.create_sketch_plane(cad.point(0, 5, 0), cad.point(1, 5, 0), cad.point(0, 5, 1), name="across")
"""


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class SectionRenderTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brenmoor-e2e-")
        self.addCleanup(self.folder.cleanup)

    def render(self, script):
        path = os.path.join(self.folder.name, "design.py")
        with open(path, "w") as f:
            f.write(script)
        output = os.path.join(self.folder.name, "out.3mf")
        done = subprocess.run([EXECUTABLE, "render", path, "-o", output], capture_output=True, text=True, timeout=120)
        return done, output

    def volume_of(self, script, name):
        done, output = self.render(script)
        self.assertEqual(done.returncode, 0, done.stderr)
        objects = {n: (v, t) for n, v, t in mesh3mf.read_objects(output)}
        self.assertEqual(list(objects), [name])
        vertices, triangles = objects[name]
        self.assertEqual(mesh3mf.edge_problems(triangles), [])
        return abs(mesh3mf.volume(vertices, triangles))

    def test_sections_and_projections_extrude_to_the_true_volume(self):
        with open(os.path.join(EXAMPLES, "block_minus_bore.py")) as f:
            block = f.read().replace("block = cad.bool_difference(cube, bore)",
                                     "block = cad.bool_difference(cube, bore, export=False)")
        cases = [
            ("tube section", TUBE + 's = cad.section(tube, "mid")\n'
             'ring = cad.extrude("mid", region(loop=[s], holes=[[ref("s_1")]]), 5)\n', "ring", 1500 * math.pi, 0.01),
            ("tube projection", TUBE + 's = cad.project(tube, "yz")\n'
             'ring = cad.extrude("yz", region(loop=[s], holes=[[ref("s_1")]]), 5)\n', "ring", 1500 * math.pi, 0.01),
            ("loft section", LOFT, "piece", 450, 0.01),
            ("boolean section", block + 'cut = cad.create_sketch_plane(cad.point(0, 0, 15), cad.point(1, 0, 15), '
             'cad.point(0, 1, 15), name="cut")\ns = cad.section(block, "cut")\n'
             'slab = cad.extrude("cut", region(loop=[s], holes=[[ref("s_1")]]), 1)\n', "slab",
             900 - 25 * math.pi, 0.01),
            ("exact box section", BOX + 's = cad.section(box, "across")\n'
             'slab = cad.extrude("across", region(loop=[s.l0, s.l1, s.l2, s.l3]), 2)\n', "slab", 100, 1e-4),
        ]
        for what, script, name, expected, tolerance in cases:
            with self.subTest(what):
                self.assertAlmostEqual(self.volume_of(script, name) / expected, 1, delta=tolerance)

    def test_exact_section_names_points_and_lines(self):
        # Each name is checked by using it: `s` is the first line, the others
        # are found by their own names.
        script = BOX + ('s = cad.section(box, "across")\n'
                        'slab = cad.extrude("across", region(loop=[s, ref("s_l1"), ref("s_l2"), ref("s_l3")]), 2)\n')
        self.assertAlmostEqual(self.volume_of(script, "slab"), 100, delta=0.01)

    def test_failures_and_empty_results_say_why(self):
        cases = [
            ("plane missing the body", BOX + 'far = cad.create_sketch_plane(cad.point(50, 0, 0), cad.point(50, 1, 0), '
             'cad.point(50, 0, 1), name="far")\ns = cad.section(box, "far")\nbox.set_export(True)\n', 0,
             r"Section produced no contours for body 'box' at plane 'far'"),
            ("unknown body", BOX + 's = cad.section("nosuch", "xy")\n', 1,
             r"Error: Script failed: Validation error: Script line \d+: Body 'nosuch' not found or has no SDF"),
            ("resolution too fine", BOX + 's = cad.section(box, "across", resolution=100000)\n', 1,
             r"Execution error: Script line \d+: section\(\) resolution must be at most 4096, got 100000"),
            ("depth samples too many", BOX + 's = cad.project(box, "across", depth_samples=5000)\n', 1,
             r"Execution error: Script line \d+: project\(\) depth_samples must be at most 1024, got 5000"),
            ("2D point without a 3D point", BOX + 'pp = cad.project_point("q", "xy")\n', 1,
             r"Cannot find 3D point 'q'"),
        ]
        for what, script, code, message in cases:
            with self.subTest(what):
                done, _ = self.render(script)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertRegex(done.stderr + done.stdout, message)


if __name__ == "__main__":
    unittest.main()

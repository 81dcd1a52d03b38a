"""Drafts and rounded edges as far as an extrusion takes them: a square post
whose walls lean in to a point, a cube rounded up to a sphere, and beyond
what the profile and the height allow a refusal on the extrude's line that
says what to give. Every expected volume is worked out from the drawing."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER  # noqa: E402


def square(side, height, extra):
    """A square of the side given on "xy" from the origin, extruded; the extrude is the script's last line."""
    return HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(%r, 0)
c = cad.point2d(%r, %r)
d = cad.point2d(0, %r)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
post = cad.extrude("xy", region(loop=[ab, bc, cd, da]), %r%s)
""" % (side, side, side, side, height, extra)


def tapered_volume(side, height, draft):
    """A square frustum: the side grows by 2·tan(draft) per unit of height."""
    grow = 2 * math.tan(math.radians(draft))
    top = side + grow * height
    return height * (side * side + side * top + top * top) / 3


def rounded_cube_volume(side, r):
    """A cube with every edge and corner rounded by r: the inner box, its faces grown by r, quarter
    cylinders along its edges and the corners' sphere."""
    core = side - 2 * r
    return core ** 3 + 6 * r * core ** 2 + 3 * math.pi * r * r * core + 4 / 3 * math.pi * r ** 3


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class ExtrusionLimitsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brenmoor-e2e-")
        self.addCleanup(self.folder.cleanup)

    def render(self, script, quality):
        path = os.path.join(self.folder.name, "design.py")
        with open(path, "w") as f:
            f.write(script)
        output = os.path.join(self.folder.name, "design.3mf")
        if os.path.exists(output):
            os.remove(output)
        done = subprocess.run([EXECUTABLE, "render", path, "-o", output, "--quality", quality],
                              capture_output=True, text=True, timeout=120)
        return done, output

    def check_volume(self, script, expected, tolerance, top=None, top_tolerance=1e-3):
        for quality in ("standard", "high"):
            with self.subTest(quality=quality):
                done, output = self.render(script, quality)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                [(_, vertices, triangles)] = mesh3mf.read_objects(output)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected, 1, delta=tolerance)
                low, high = mesh3mf.bounds(vertices)
                self.assertGreaterEqual(low[2], -1e-3)
                if top is not None:
                    self.assertLessEqual(high[2], top + 1e-3)
                    self.assertGreaterEqual(high[2], top - top_tolerance)

    def check_refused(self, script, message):
        done, output = self.render(script, "standard")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertFalse(os.path.exists(output))
        self.assertIn("Script line %d: " % len(script.splitlines()) + message, done.stderr)

    def test_drafts_that_keep_the_profile_open_build_the_frustum(self):
        # A 10 mm square closes where its walls, leaning in by tan(10°), have
        # each moved in by 5: at 5 / tan(10°) = 28.36 mm.
        apex = 5 / math.tan(math.radians(10))
        cases = [
            (10, 100, 0.002, 1e-3),  # leaning out, as before
            (-10, 20, 0.002, 1e-3),
            # A pyramid to its point: the contouring cuts the sharp tip where
            # it is narrower than a cell.
            (-10, apex, 0.01, 1.0),
        ]
        for draft, height, tolerance, top_tolerance in cases:
            with self.subTest(draft=draft, height=height):
                self.check_volume(square(10, height, ", draft=%r" % draft), tapered_volume(10, height, draft),
                                  tolerance, height, top_tolerance)

    def test_drafts_that_close_the_profile_before_the_distance_are_refused(self):
        cases = [
            (-10, 100, "", "draft -10 closes the profile at 28.36 mm, before the distance 100"),
            (-45, 100, "", "draft -45 closes the profile at 5 mm, before the distance 100"),
            (-80, 100, "", "draft -80 closes the profile at 0.8816 mm, before the distance 100"),
            (-10, 100, ', direction="symmetric"',
             "draft -10 closes the profile at 28.36 mm either side of the middle, before the distance 50 each way"),
        ]
        for draft, height, extra, message in cases:
            with self.subTest(message):
                self.check_refused(square(10, height, ", draft=%r%s" % (draft, extra)),
                                   "extrude(): " + message + ": give a smaller draft or a shorter distance")

    def test_edge_radii_up_to_half_the_thinnest_size_round_the_cube(self):
        # Up to 5 on a 10 mm cube: at 5 the rounding leaves a sphere.
        for r in (1, 3, 4.5, 4.9, 5):
            with self.subTest(edge_radius=r):
                self.check_volume(square(10, 10, ", edge_radius=%r" % r), rounded_cube_volume(10, r), 0.004)

    def test_edge_radii_beyond_what_the_body_takes_are_refused(self):
        cases = [
            (10, 10, 5.0001, 5),
            (10, 10, 20, 5),
            (10, 2, 1.5, 1),  # a plate 2 thick takes half its height
        ]
        for side, height, r, largest in cases:
            with self.subTest(edge_radius=r, height=height):
                self.check_refused(square(side, height, ", edge_radius=%r" % r),
                                   "extrude(): edge_radius %r is more than half the body's thinnest width or height; "
                                   "give an edge_radius of at most %r" % (r, largest))


if __name__ == "__main__":
    unittest.main()

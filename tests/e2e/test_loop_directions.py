"""Region loops listed either way round, as outlines and as holes: a line, an
arc or an open spline is walked the way the loop runs whatever way it was
drawn; a piece of a circle or an ellipse goes counter-clockwise round it
unless written rev(...). Each case is a 10 x 10 square with one side or
corner drawn as the entry under test, extruded 2 (as a hole, through a
30 x 30 plate around it); the renders are checked at preview, standard and
high against the drawing's area, within what chords of the quality's sagitta
can take from or add to its curved entries."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER  # noqa: E402

SQUARE = """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 10)
d = cad.point2d(0, 10)
"""
PLATE = """q1 = cad.point2d(-10, -10)
q2 = cad.point2d(20, -10)
q3 = cad.point2d(20, 20)
q4 = cad.point2d(-10, 20)
o1 = cad.line2d(q1, q2)
o2 = cad.line2d(q2, q3)
o3 = cad.line2d(q3, q4)
o4 = cad.line2d(q4, q1)
"""
HEIGHT = 2
SAGITTA = {"preview": 1.0, "standard": 0.1, "high": 0.02}


def sides(*pairs):
    """Sides named ab, bc, cd, da after the corners they join, drawn from the
    first corner of each pair to the second."""
    lines = ""
    for start, end in pairs:
        name = start + end if start + end in ("ab", "bc", "cd", "da") else end + start
        lines += "%s = cad.line2d(%s, %s)\n" % (name, start, end)
    return lines


ALL_SIDES = sides("ab", "bc", "cd", "da")
WITHOUT_TOP = sides("ab", "bc", "da")
WITHOUT_RIGHT = sides("ab", "cd", "da")
CONCAVE = 100 - 25 * (math.pi / 2 - 1)
CONVEX = 100 + 12.5 * math.pi
FOCUS = math.sqrt(7)  # semi-axes 4 and 3
ELLIPSE = "f1 = cad.point2d(%r, 0)\nf2 = cad.point2d(%r, 0)\nq = cad.point2d(10, 3)\ncurve = cad.ellipse2d(f1, f2, q)\n" % (
    10 - FOCUS, 10 + FOCUS)
CIRCLE = "curve = cad.circle2d(b, 3)\n"
QUARTER_ELLIPSE_LENGTH = 5.53  # a quarter of the 4 x 3 ellipse's 22.10
# The top side as a wave through (7.5, 11), (5, 10) and (2.5, 9): its halves
# mirror each other through (5, 10) and enclose no area with the side.
WAVE = "w1 = cad.point2d(7.5, 11)\nw2 = cad.point2d(5, 10)\nw3 = cad.point2d(2.5, 9)\n"

# name: (drawing, counter-clockwise loop, clockwise loop, area, curved length,
# whether it serves as a hole too: a hole that curves divide inside is not).
CASES = {
    "sides_drawn_clockwise": (sides("ba", "cb", "dc", "ad"), "ab, bc, cd, da", "da, cd, bc, ab", 100, 0, True),
    "concave_arc_drawn_ccw": (WITHOUT_TOP + "m = cad.point2d(5, 15)\narc = cad.arc2d(m, d, c)\n",
                              "ab, bc, arc, da", "da, arc, bc, ab", CONCAVE, math.sqrt(50) * math.pi / 2, True),
    "concave_arc_drawn_cw": (WITHOUT_TOP + "m = cad.point2d(5, 15)\narc = cad.arc2d(m, c, d, clockwise=True)\n",
                             "ab, bc, arc, da", "da, arc, bc, ab", CONCAVE, math.sqrt(50) * math.pi / 2, True),
    "convex_arc_drawn_ccw": (WITHOUT_RIGHT + "m = cad.point2d(10, 5)\narc = cad.arc2d(m, b, c)\n",
                             "ab, arc, cd, da", "da, cd, arc, ab", CONVEX, 5 * math.pi, True),
    "convex_arc_drawn_cw": (WITHOUT_RIGHT + "m = cad.point2d(10, 5)\narc = cad.arc2d(m, c, b, clockwise=True)\n",
                            "ab, rev(arc), cd, da", "da, cd, rev(arc), ab", CONVEX, 5 * math.pi, True),
    "circle_bitten_out": (ALL_SIDES + CIRCLE, "ab, rev(curve), bc, cd, da", "da, cd, bc, curve, ab",
                          100 - 9 * math.pi / 4, 3 * math.pi / 2, True),
    "circle_round_a_corner": (ALL_SIDES + CIRCLE, "ab, curve, bc, cd, da", "da, cd, bc, rev(curve), ab",
                              100 + 27 * math.pi / 4, 9 * math.pi / 2, False),
    "ellipse_bitten_out": (ALL_SIDES + ELLIPSE, "ab, rev(curve), bc, cd, da", "da, cd, bc, curve, ab",
                           100 - 3 * math.pi, QUARTER_ELLIPSE_LENGTH, True),
    "ellipse_round_a_corner": (ALL_SIDES + ELLIPSE, "ab, curve, bc, cd, da", "da, cd, bc, rev(curve), ab",
                               100 + 9 * math.pi, 3 * QUARTER_ELLIPSE_LENGTH, False),
    "spline_drawn_c_to_d": (WITHOUT_TOP + WAVE + "wave = cad.spline2d([c, w1, w2, w3, d])\n",
                            "ab, bc, wave, da", "da, wave, bc, ab", 100, 12, True),
    "spline_drawn_d_to_c": (WITHOUT_TOP + WAVE + "wave = cad.spline2d([d, w3, w2, w1, c])\n",
                            "ab, bc, wave, da", "da, wave, bc, ab", 100, 12, True),
}


def scripts():
    """{name: (script, expected volume, curved length)} of every variant."""
    variants = {}
    for case, (drawing, ccw, cw, area, curved, as_hole) in CASES.items():
        for direction, loop in (("ccw", ccw), ("cw", cw)):
            body = HEADER + SQUARE + drawing
            variants["%s_%s" % (case, direction)] = (
                body + "part = cad.extrude(\"xy\", region(loop=[%s]), %d)\n" % (loop, HEIGHT),
                area * HEIGHT, curved)
            if as_hole:
                variants["%s_%s_hole" % (case, direction)] = (
                    body + PLATE + "part = cad.extrude(\"xy\", region(loop=[o1, o2, o3, o4], holes=[[%s]]), %d)\n" % (
                        loop, HEIGHT), (900 - area) * HEIGHT, curved)
    return variants


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class LoopDirectionsTest(unittest.TestCase):
    def test_every_entry_kind_renders_its_area_listed_either_way(self):
        variants = scripts()
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-loops-")
        self.addCleanup(folder.cleanup)
        paths = []
        for name, (script, _, _) in variants.items():
            paths.append(os.path.join(folder.name, name + ".py"))
            with open(paths[-1], "w") as f:
                f.write(script)
        for quality, sagitta in SAGITTA.items():
            run = subprocess.run([EXECUTABLE, "render", *paths, "--quality", quality], capture_output=True,
                                 text=True, timeout=600)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            for path in paths:
                name = os.path.basename(path)[:-3]
                _, expected, curved = variants[name]
                with self.subTest(case=name, quality=quality):
                    objects = mesh3mf.read_objects(path[:-3] + ".3mf")
                    self.assertEqual(len(objects), 1)
                    _, vertices, triangles = objects[0]
                    self.assertEqual(mesh3mf.edge_problems(triangles), [])
                    # A chord within the sagitta of its curve takes or adds
                    # at most the sagitta times its length.
                    self.assertAlmostEqual(mesh3mf.volume(vertices, triangles), expected,
                                           delta=sagitta * curved * HEIGHT + 1e-6 * expected)


if __name__ == "__main__":
    unittest.main()

"""Trim, fillet and mirror written in a script, rendered as a user runs
`brenmoorcad render`: the bodies over the edited sketches and the errors of
edits that cannot be made."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER, SQUARE  # noqa: E402


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class SketchEditRenderTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brenmoor-e2e-")
        self.addCleanup(self.folder.cleanup)
        self.dir = os.path.realpath(self.folder.name)

    def render(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(HEADER + text)
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                        "BRENMOOR_VERBOSE")}
        done = subprocess.run([EXECUTABLE, "render", name], cwd=self.dir, env=environment,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout, done.stderr

    def volume(self, name, text):
        code, _, err = self.render(name, text)
        self.assertEqual(code, 0, err)
        objects = mesh3mf.read_objects(os.path.join(self.dir, name.replace(".py", ".3mf")))
        self.assertEqual(len(objects), 1)
        _, vertices, triangles = objects[0]
        self.assertEqual(mesh3mf.edge_problems(triangles), [])
        return mesh3mf.volume(vertices, triangles)

    def assertFailsAt(self, text, line_text, message):
        """The render fails naming the line that holds `line_text`."""
        lines = (HEADER + text).splitlines()
        number = next(i + 1 for i, line in enumerate(lines) if line_text in line)
        code, _, err = self.render("failing.py", text)
        self.assertEqual(code, 1, err)
        self.assertEqual(err, "Error: Script failed: " + message.replace("<n>", str(number)) + "\n")

    def test_a_circle_trimmed_to_its_upper_half_and_the_edge_under_it_extrude_together(self):
        volume = self.volume("trimmed.py", SQUARE + "k = cad.circle2d(cad.point2d(10, 20), 5)\n"
                             "cad.trim(k, near=(10, 15))\ncad.trim(cd, near=(10, 20))\n"
                             'plate = cad.extrude("xy", region(loop=[ab, bc, cd, k, ref("cd_1"), da]), 4)\n')
        expected = 1600 + 50 * math.pi
        self.assertAlmostEqual(volume / expected, 1, delta=0.005)

    def test_a_filleted_corner_extrudes_with_its_arc(self):
        rectangle = SQUARE.replace("cad.point2d(20, 20)", "cad.point2d(20, 10)").replace(
            "cad.point2d(0, 20)", "cad.point2d(0, 10)")
        volume = self.volume("filleted.py", rectangle + "f = cad.fillet(ab, bc, radius=3)\n"
                             'plate = cad.extrude("xy", region(loop=[ab, f, bc, cd, da]), 2)\n')
        self.assertAlmostEqual(volume / (2 * (191 + 2.25 * math.pi)), 1, delta=0.005)

    def test_a_mirrored_half_closes_the_outline_with_the_copies_it_names(self):
        volume = self.volume("mirrored.py", 'cad.with_sketch("xy")\n'
                             "a = cad.point2d(0, 0)\nb = cad.point2d(10, 0)\nc = cad.point2d(10, 10)\n"
                             "d = cad.point2d(0, 10)\nab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\n"
                             "cd = cad.line2d(c, d)\n"
                             "ax = cad.line2d(cad.point2d(0, -5), cad.point2d(0, 15), construction=True)\n"
                             "cad.mirror([ab, bc, cd], symmetry_line=ax)\n"
                             'plate = cad.extrude("xy", region(loop=[ab, bc, cd, rev(cd.mirror), rev(bc.mirror), '
                             'rev(ab.mirror)]), 3)\n')
        self.assertAlmostEqual(volume, 600, delta=0.6)

    def test_edits_that_cannot_be_made_name_their_line(self):
        self.assertFailsAt('cad.with_sketch("xy")\nl9 = cad.line(cad.point(0, 0, 0), cad.point(5, 5, 5))\n'
                           "cad.trim(l9, near=(0, 0))\n", "cad.trim",
                           "Validation error: Script line <n>: Cannot find trimmable element 'l9'")
        self.assertFailsAt('cad.with_sketch("xy")\nl1 = cad.line2d(cad.point2d(0, 0), cad.point2d(10, 0))\n'
                           "l2 = cad.line2d(cad.point2d(0, 5), cad.point2d(0, 15))\n"
                           "a1 = cad.fillet(l1, l2, radius=5)\n", "cad.fillet",
                           "Execution error: Script line <n>: Fillet failed: 'l1' and 'l2' must share an endpoint "
                           "and radius 5.0 must fit both legs")
        mirror = ('cad.with_sketch("xy")\np1 = cad.point2d(5, 5)\nl1 = cad.line2d(p1, cad.point2d(9, 9))\n'
                  "ax = cad.line2d(cad.point2d(0, 0), cad.point2d(0, 10))\ncad.mirror([l1, p1], symmetry_line=ax)\n")
        self.assertFailsAt(mirror, "cad.mirror",
                           "Validation error: Script line <n>: mirror() element 'p1' not found or unsupported "
                           "(expected line/circle/ellipse/arc)")


if __name__ == "__main__":
    unittest.main()

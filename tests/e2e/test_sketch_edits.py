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

    def test_edits_that_cannot_be_made_name_their_line(self):
        self.assertFailsAt('cad.with_sketch("xy")\nl9 = cad.line(cad.point(0, 0, 0), cad.point(5, 5, 5))\n'
                           "cad.trim(l9, near=(0, 0))\n", "cad.trim",
                           "Validation error: Script line <n>: Cannot find trimmable element 'l9'")


if __name__ == "__main__":
    unittest.main()

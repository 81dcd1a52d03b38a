"""Booleans drawn the usual way (flush cutters, pockets up to a face, bodies
against each other) rendered through the executable: every 3MF closed and
consistently wound by vertex index, at the volume of the exact set
operation."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import boolean_cases  # noqa: E402
import mesh3mf  # noqa: E402

EXECUTABLE = os.environ.get("BRENMOOR_EXECUTABLE", "")

# The volume tolerance of each quality, relative.
TOLERANCE = {"preview": 0.02, "standard": 0.005, "high": 0.002, "ultra": 0.001}
# The balls are revolved profiles whose arcs the field follows as chords:
# their true volume is that of the field, not of the balls.
NO_ANALYTIC_VOLUME = {"spheres_touching"}
# A chamfer of radius 3 removes every point less than 3 mm deep in both
# operands together; the pocket's walls and floor are 2 mm, so the blend
# leaves nothing: the render must say so rather than write an empty part.
EMPTY_BY_BLEND = {("flush_pocket", "chamfer", 3)}


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class BooleanCasesTest(unittest.TestCase):
    def render(self, quality, cases, expected_code=0):
        """{(case, blend, radius): [(name, vertices, triangles)]} of every
        case rendered in one call."""
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-booleans-")
        self.addCleanup(folder.cleanup)
        scripts = []
        for case, blend, radius in cases:
            path = os.path.join(folder.name, "%s_%s%s.py" % (case, blend, radius))
            with open(path, "w") as f:
                f.write(boolean_cases.script(case, blend, radius))
            scripts.append(path)
        run = subprocess.run([EXECUTABLE, "render", *scripts, "--quality", quality], capture_output=True,
                             text=True, timeout=600)
        self.assertEqual(run.returncode, expected_code, run.stdout + run.stderr)
        if expected_code:
            return run
        return {case: mesh3mf.read_objects(path[:-3] + ".3mf") for case, path in zip(cases, scripts)}

    def check(self, quality, meshes):
        for (case, blend, radius), objects in meshes.items():
            with self.subTest(case=case, blend=blend, radius=radius, quality=quality):
                self.assertEqual(len(objects), 1)
                _, vertices, triangles = objects[0]
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
                if case in NO_ANALYTIC_VOLUME or blend != "sharp":
                    continue
                expected = boolean_cases.CASES[case][1]
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected, 1,
                                       delta=TOLERANCE[quality])

    def test_sharp_cases_at_every_quality(self):
        sharp = [(case, "sharp", 0) for case in boolean_cases.CASES]
        for quality in ("preview", "standard", "high"):
            self.check(quality, self.render(quality, sharp))
        # The finest grid on the small bodies only: it samples ~240 points
        # per axis of a 20 mm part.
        small = [(case, "sharp", 0) for case in ("flush_both_ends", "wall_x_minus_hole", "cube_cylinder_touching")]
        self.check("ultra", self.render("ultra", small))

    def test_blended_cases_are_closed(self):
        blended = [(case, blend, radius) for case in boolean_cases.CASES for blend in ("smooth", "chamfer")
                   for radius in (1, 3) if (case, blend, radius) not in EMPTY_BY_BLEND]
        self.check("preview", self.render("preview", blended))

    def test_a_blend_that_leaves_nothing_is_not_exported(self):
        for case in sorted(EMPTY_BY_BLEND):
            with self.subTest(case=case):
                run = self.render("preview", [case], expected_code=2)
                self.assertIn("the mesh is empty; the body is not exported", run.stdout + run.stderr)
                self.assertIn("Error: No bodies produced by", run.stderr)


if __name__ == "__main__":
    unittest.main()

"""Offsets of the plate example rendered as a user renders them: closed parts
of the offset field's volume, whether the distance closes the holes or not."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402

EXECUTABLE = os.environ.get("BRENMOOR_EXECUTABLE", "")
SOURCE = os.environ.get("BRENMOOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PLATE = os.path.join(SOURCE, "examples", "plate_with_holes.py")

# The volume tolerance of each quality, relative.
TOLERANCE = {"preview": 0.02, "standard": 0.005, "high": 0.002}


def offset_volume(d):
    """The volume inside the plate's field grown by d. Each body's field is
    the larger of its profile's distance and its caps' distance, so it grows
    into a prism: the profile grown by d (its area + perimeter d + pi d^2,
    less what is left of the 60 holes of radius 1.5) from d below to d above
    the caps. The plate is 100 x 60 x 5, the block 60 x 40 x 3 on top of it
    with 24 holes beneath it; the union counts the 2d high slab where the two
    prisms overlap once."""
    bore = math.pi * max(0.0, 1.5 - d) ** 2
    plate = 100 * 60 + 2 * (100 + 60) * d + math.pi * d * d - 60 * bore
    block = 60 * 40 + 2 * (60 + 40) * d + math.pi * d * d
    return plate * (5 + 2 * d) + block * (3 + 2 * d) - 2 * d * (block - 24 * bore)


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class OffsetTest(unittest.TestCase):
    def test_the_plate_grown_past_its_holes_is_closed_at_its_fields_volume(self):
        # 1.4 leaves the 1.5 mm holes open, 2 closes them (the window
        # panel's proposed value), 3 reaches past the profile's distance grid.
        distances = (1.4, 2, 3)
        with open(PLATE) as f:
            plate = f.read()
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-offsets-")
        self.addCleanup(folder.cleanup)
        scripts = []
        for d in distances:
            path = os.path.join(folder.name, "grown_%s.py" % str(d).replace(".", "_"))
            with open(path, "w") as f:
                f.write(plate.replace("part = cad.bool_union(plate, block)",
                                      "part = cad.bool_union(plate, block, export=False)\n"
                                      "grown = cad.offset(part, %r)" % d))
            scripts.append(path)
        for quality in ("preview", "standard", "high"):
            run = subprocess.run([EXECUTABLE, "render", *scripts, "--quality", quality], capture_output=True,
                                 text=True, timeout=600)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            for d, path in zip(distances, scripts):
                with self.subTest(distance=d, quality=quality):
                    [(name, vertices, triangles)] = mesh3mf.read_objects(path[:-3] + ".3mf")
                    self.assertEqual(name, "grown")
                    self.assertEqual(mesh3mf.edge_problems(triangles), [])
                    self.assertNotIn("Warning: grown", run.stdout + run.stderr)
                    self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / offset_volume(d), 1,
                                           delta=TOLERANCE[quality])


if __name__ == "__main__":
    unittest.main()

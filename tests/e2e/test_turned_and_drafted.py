"""Parts whose field is read away from their surface, rendered as a user
renders them: a turned body's axis is no surface (an inset, a cup made by
an inset, a smooth cut across the axis), and a hole an outward draft closes
stays closed above its apex. Each is closed, of its true volume and in as
many pieces as drawn."""

import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402

EXECUTABLE = os.environ.get("BRENMOOR_EXECUTABLE", "")

# The volume tolerance of each quality, relative.
TOLERANCE = {"preview": 0.02, "standard": 0.005, "high": 0.002, "ultra": 0.001}

HEADER = """from brenmoorcad import *
cad = ZurizireVEZ()
cad.with_sketch("xy")
"""

# A rectangle from the y axis out to radius r, heights 0 to h, turned a full
# turn about its edge on the axis.
TURNED = """p0 = cad.point2d(0, 0)
p1 = cad.point2d({r}, 0)
p2 = cad.point2d({r}, {h})
p3 = cad.point2d(0, {h})
l0 = cad.line2d(p0, p1)
l1 = cad.line2d(p1, p2)
l2 = cad.line2d(p2, p3)
l3 = cad.line2d(p3, p0)
turned = cad.revolve("xy", region(loop=[l0, l1, l2, l3]), l3, 360, export=False)
"""

SCRIPTS = {
    # Cylinder r 10 x 20 moved in by 2: a cylinder r 8 x 16.
    "inset": HEADER + TURNED.format(r=10, h=20) + "inset = cad.offset(turned, -2)\n",
    # Cylinder r 15 x 30; its inset (r 13, heights 2 to 28) raised by 4 and
    # taken away: a cup with a wall of 2 and a floor of 6, open at the top.
    "cup": HEADER + TURNED.format(r=15, h=30) + """inside = cad.offset(turned, -2)
cad.set_export(inside, False)
raised = cad.move(inside, 0, 4, 0, export=False)
cup = cad.bool_difference(turned, raised)
""",
    # Cylinder r 10 x 20 cut flat at height 15 by a smooth difference of
    # radius 3: the rim is rounded, the axis untouched.
    "cut": HEADER + TURNED.format(r=10, h=20) + """o = cad.point(0, 15, 0)
u = cad.point(0, 15, 1)
v = cad.point(1, 15, 0)
lid_plane = cad.create_sketch_plane(o, u, v, name="lid")
cad.with_sketch("lid")
a = cad.point2d(-15, -15)
b = cad.point2d(15, -15)
c = cad.point2d(15, 15)
d = cad.point2d(-15, 15)
lid = cad.extrude("lid", region(loop=[cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), cad.line2d(d, a)]), 10,
                  export=False)
cut = cad.bool_difference(turned, lid, blend="smooth", radius=3)
""",
    # A 20 x 20 plate, 10 high, with a hole of radius 2 in the middle,
    # drafted 30 degrees outwards: the hole closes at 2 / tan 30.
    "drafted": HEADER + """a = cad.point2d(0, 0)
b = cad.point2d(20, 0)
c = cad.point2d(20, 20)
d = cad.point2d(0, 20)
centre = cad.point2d(10, 10)
hole = cad.circle2d(centre, 2)
drafted = cad.extrude("xy", region(loop=[cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), cad.line2d(d, a)],
                                   holes=[[hole]]), 10, draft=30)
""",
}


def expected_volumes():
    k = 3.0
    # The rim's fillet takes a k x k corner less a quarter disc, whose
    # centroid lies k / (6 (1 - pi/4)) from the fillet's centre (Pappus).
    spandrel = (1 - math.pi / 4) * k * k
    spandrel_radius = 10 - k + k / (6 * (1 - math.pi / 4))
    slope = math.tan(math.radians(30))
    # The plate widens by 2 h tan 30 at height h; the hole is a cone of
    # base radius 2 and height 2 / tan 30.
    plate = 4000 + 40 * slope * 100 + 4 / 3 * slope ** 2 * 1000
    return {
        "inset": math.pi * 8 ** 2 * 16,
        "cup": math.pi * (15 ** 2 * 30 - 13 ** 2 * 24),
        "cut": math.pi * 10 ** 2 * 15 - 2 * math.pi * spandrel_radius * spandrel,
        "drafted": plate - math.pi * 2 ** 2 * (2 / slope) / 3,
    }


def components(triangles):
    """Pieces of the mesh: triangles joined through shared vertices."""
    parent = {}

    def find(v):
        while parent.setdefault(v, v) != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    for a, b, c in triangles:
        parent[find(b)] = find(a)
        parent[find(c)] = find(a)
    return len({find(a) for a, _, _ in triangles})


def crossings(vertices, triangles, x, z):
    """The heights (y) at which the line along y through (x, z) meets the
    mesh: the turned bodies' axis runs along y."""
    heights = []
    for t in triangles:
        (ax, ay, az), (bx, by, bz), (cx, cy, cz) = (vertices[i] for i in t)
        # Barycentric test in the x-z plane.
        det = (bz - cz) * (ax - cx) + (cx - bx) * (az - cz)
        if abs(det) < 1e-12:
            continue
        l1 = ((bz - cz) * (x - cx) + (cx - bx) * (z - cz)) / det
        l2 = ((cz - az) * (x - cx) + (ax - cx) * (z - cz)) / det
        l3 = 1 - l1 - l2
        if min(l1, l2, l3) >= 0:
            heights.append(l1 * ay + l2 * by + l3 * cy)
    return sorted(heights)


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class TurnedAndDraftedTest(unittest.TestCase):
    def render_all(self, quality, environment=None):
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-turned-")
        self.addCleanup(folder.cleanup)
        paths = {}
        for name, text in SCRIPTS.items():
            paths[name] = os.path.join(folder.name, name + ".py")
            with open(paths[name], "w") as f:
                f.write(text)
        env = dict(os.environ, **(environment or {}))
        run = subprocess.run([EXECUTABLE, "render", *paths.values(), "--quality", quality], capture_output=True,
                             text=True, timeout=600, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertNotIn("Warning", run.stdout + run.stderr)
        return {name: mesh3mf.read_objects(path[:-3] + ".3mf") for name, path in paths.items()}, run

    def check(self, quality, parts):
        expected = expected_volumes()
        for name, objects in parts.items():
            with self.subTest(part=name, quality=quality):
                [(object_name, vertices, triangles)] = objects
                self.assertEqual(object_name, name)
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
                self.assertEqual(components(mesh3mf.welded(vertices, triangles, mesh3mf.SLICER_WELD)), 1)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected[name], 1,
                                       delta=TOLERANCE[quality])
        # The cut's top is flat where it crosses the axis, at 15, not in a pit.
        _, vertices, triangles = parts["cut"][0]
        self.assertAlmostEqual(crossings(vertices, triangles, 0.01, 0.01)[-1], 15, delta=0.05)
        # The cup's floor is whole on its axis: the line along it meets the
        # floor's two faces only, at 0 and 6.
        _, vertices, triangles = parts["cup"][0]
        floor = crossings(vertices, triangles, 0.01, 0.01)
        self.assertAlmostEqual(floor[0], 0, delta=0.05)
        self.assertAlmostEqual(floor[-1], 6, delta=0.05)
        # The drafted hole ends in its apex: above it the plate is whole up
        # to its top face (swap y and z to use the same line test).
        _, vertices, triangles = parts["drafted"][0]
        swapped = [(x, z, y) for x, y, z in vertices]
        through = crossings(swapped, triangles, 10.01, 10.01)
        # The flattened circle's apex lies a little lower, and preview's grid
        # rounds it by a cell.
        apex = 2 / math.tan(math.radians(30))
        self.assertAlmostEqual(through[0], apex, delta=1.2 if quality == "preview" else 0.25)
        self.assertLess(through[-2], apex + 0.1)
        self.assertAlmostEqual(through[-1], 10, delta=0.05)

    def test_parts_at_each_quality(self):
        for quality in TOLERANCE:
            parts, _ = self.render_all(quality)
            self.check(quality, parts)

    def test_an_inward_draft_that_widens_the_hole_into_the_outline_is_refused_on_its_line(self):
        # The hole's edge comes out by tan 30 per unit of height and the
        # outline's in by as much: 2 + s = 10 - s at s = 4, a height of
        # 4 / tan 30 = 6.93 (a little less for the flattened circle).
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-inward-")
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "inward.py")
        with open(path, "w") as f:
            f.write(SCRIPTS["drafted"].replace("draft=30", "draft=-30"))
        run = subprocess.run([EXECUTABLE, "render", path], capture_output=True, text=True, timeout=600)
        self.assertNotEqual(run.returncode, 0)
        match = re.search(r"line 10: extrude\(\): draft -30 makes a hole reach the outline or another hole at "
                          r"([0-9.]+) mm, before the distance 10: give a smaller draft or a shorter distance",
                          run.stdout + run.stderr)
        self.assertTrue(match, run.stdout + run.stderr)
        self.assertAlmostEqual(float(match.group(1)), 4 / math.tan(math.radians(30)), delta=0.05)
        self.assertFalse(os.path.exists(path[:-3] + ".3mf"))

    @unittest.skipUnless(os.environ.get("BRENMOOR_E2E_OPENCL") == "1", "built without OpenCL")
    def test_parts_sampled_on_a_device_are_the_processors(self):
        forced, run = self.render_all("standard", {"BRENMOOR_GPU": "force", "BRENMOOR_VERBOSE": "1"})
        self.check("standard", forced)
        self.assertTrue(re.search(r"' meshed on GPU", run.stdout + run.stderr), run.stdout + run.stderr)
        on_processor, _ = self.render_all("standard", {"BRENMOOR_GPU": "off"})
        self.assertEqual(forced, on_processor)


if __name__ == "__main__":
    unittest.main()

"""Bodies as users draw them: exact sections of straight extrusions that are
not convex or have holes, lofts whose seams a slicer welds without finding a
fold (and whose corners the loft keeps), and sketches that cannot be solved
failing the render instead of making a part. Every expected volume and box
is worked out from the drawing."""

import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER  # noqa: E402


def polygon(prefix, points):
    """Points prefix_p0… and the lines prefix_l0… joining them in order, closed."""
    text = "".join("%s_p%d = cad.point2d(%r, %r)\n" % (prefix, i, x, y) for i, (x, y) in enumerate(points))
    for i in range(len(points)):
        text += "%s_l%d = cad.line2d(%s_p%d, %s_p%d)\n" % (prefix, i, prefix, i, prefix, (i + 1) % len(points))
    return text


def loop(prefix, count):
    return "[%s]" % ", ".join("%s_l%d" % (prefix, i) for i in range(count))


def refs(prefix, count):
    return "[%s]" % ", ".join('ref("%s_l%d")' % (prefix, i) for i in range(count))


def plane(name, origin, x_point, y_point):
    return '%s = cad.create_sketch_plane(cad.point(%r, %r, %r), cad.point(%r, %r, %r), cad.point(%r, %r, %r), ' \
        'name="%s")\n' % ((name,) + origin + x_point + y_point + (name,))


# A 40 x 20 plate, 5 thick, with a notch 10 wide and 10 deep in its top side.
NOTCHED = HEADER + 'cad.with_sketch("xy")\n' + polygon(
    "n", [(0, 0), (40, 0), (40, 20), (25, 20), (25, 10), (15, 10), (15, 20), (0, 20)]) + (
    'plate = cad.extrude("xy", region(loop=%s), 5, export=False)\n' % loop("n", 8))

# A 60 x 40 plate, 4 thick, with four 6 x 6 square holes centred at
# (15, 10), (45, 10), (15, 30) and (45, 30).
HOLE_CENTRES = [(15, 10), (45, 10), (15, 30), (45, 30)]
HOLED = HEADER + 'cad.with_sketch("xy")\n' + polygon("o", [(0, 0), (60, 0), (60, 40), (0, 40)]) + "".join(
    polygon("h%d" % k, [(x - 3, y - 3), (x + 3, y - 3), (x + 3, y + 3), (x - 3, y + 3)])
    for k, (x, y) in enumerate(HOLE_CENTRES)) + (
    'plate = cad.extrude("xy", region(loop=%s, holes=[%s]), 4, export=False)\n'
    % (loop("o", 4), ", ".join(loop("h%d" % k, 4) for k in range(4))))

LEAN = math.sqrt(1 + 0.075 ** 2)

SECTIONS = [
    # The plane y = 15 runs through the notch: two walls, x 0..15 and 25..40,
    # 5 high. The first (s_l0…s_l3) extruded 3 along the plane's normal:
    # 15 x 5 x 3 = 225, a box 15 by 3 by 5.
    ("notched plate beside the notch", NOTCHED + plane("cut", (0, 15, 0), (1, 15, 0), (0, 15, 1)) + (
        's = cad.section(plate, "cut")\npiece = cad.extrude("cut", region(loop=%s), 3)\n' % refs("s", 4)),
     225, (15, 3, 5)),
    # The plane z = 0.5 + y / 8 rises 2.5 over the plate's width and stays
    # within its 5: the whole notched outline (800 - 100 = 700, eight lines)
    # stretched by √(1 + 1/64) along y, extruded 1 along the plane's normal:
    # 700 · √(65/64). The box of a leaning slab is left out.
    ("notched plate, leaning", NOTCHED + plane("lean", (0, 0, 0.5), (1, 0, 0.5), (0, 1, 0.625)) + (
        's = cad.section(plate, "lean")\npiece = cad.extrude("lean", region(loop=%s), 1)\n' % refs("s", 8)),
     700 * math.sqrt(65 / 64), None),
    # The plane y = 10 runs through the two lower holes: three walls 4 high,
    # x 0..12, 18..42 and 48..60. The middle one (s_1) extruded 3:
    # 24 x 4 x 3 = 288, a box 24 by 3 by 4.
    ("holed plate through two holes", HOLED + plane("cut", (0, 10, 0), (1, 10, 0), (0, 10, 1)) + (
        's = cad.section(plate, "cut")\npiece = cad.extrude("cut", region(loop=%s), 3)\n' % refs("s_1", 4)),
     288, (24, 3, 4)),
    # The plane z = 0.5 + 0.075·y crosses the whole plate between its faces:
    # the outline with its four holes, (2400 - 4·36) stretched by
    # √(1 + 0.075²), extruded 2 with the holes kept: 2256 · 1.00281 · 2
    # (filled, it would be 6 % more).
    ("holed plate, leaning", HOLED + plane("lean", (0, 0, 0.5), (1, 0, 0.5), (0, 1, 0.575)) + (
        's = cad.section(plate, "lean")\npiece = cad.extrude("lean", region(loop=%s, holes=[%s]), 2)\n'
        % (refs("s", 4), ", ".join(refs("s_%d" % k, 4) for k in range(1, 5)))),
     2256 * LEAN * 2, None),
]


def square_on(prefix, side, centre=(0, 0)):
    h = side / 2
    cx, cy = centre
    return polygon(prefix, [(cx - h, cy - h), (cx + h, cy - h), (cx + h, cy + h), (cx - h, cy + h)])


def ruled_loft_volume(start, end, height):
    """The volume between two loops joined point for point by straight lines
    at parallel planes `height` apart: a section's area is quadratic along
    the height, (A0 + A1 + M) · height / 3 with M the loops' mixed area."""
    def cross(p, q):
        return p[0] * q[1] - p[1] * q[0]
    n = len(start)
    a0 = sum(cross(start[i], start[(i + 1) % n]) for i in range(n)) / 2
    a1 = sum(cross(end[i], end[(i + 1) % n]) for i in range(n)) / 2
    mixed = sum(cross(start[i], end[(i + 1) % n]) + cross(end[i], start[(i + 1) % n]) for i in range(n)) / 4
    return height * (a0 + a1 + mixed) / 3


def right_side_first_square(n):
    """The 40 square's outline by arc length, starting at its right side's middle."""
    points = []
    for i in range(n):
        s = (160.0 * i / n + 20) % 160  # arc length from the corner (20, -20)
        side, along = int(s // 40), s % 40
        corner = [(20, -20), (20, 20), (-20, 20), (-20, -20)][side]
        direction = [(0, 1), (-1, 0), (0, -1), (1, 0)][side]
        points.append((corner[0] + direction[0] * along, corner[1] + direction[1] * along))
    return points


def duct_adapter_volume():
    n = 4096
    circle = [(15 * math.cos(2 * math.pi * i / n), 15 * math.sin(2 * math.pi * i / n)) for i in range(n)]
    return ruled_loft_volume(right_side_first_square(n), circle, 60)


def circle_points(prefix, radius):
    return "%s_c = cad.point2d(0, 0)\n%s = cad.circle2d(%s_c, %r)\n" % (prefix, prefix, prefix, radius)


LOFTS = [
    # Square 40 on "xy" to a circle of diameter 30 60 above: the ruled
    # volume of the two outlines joined by arc length (about 67,745; the
    # prism of the mean section would be 60·(1600 + 707)/2). Box 40 x 40 x 60.
    ("duct adapter", HEADER + 'cad.with_sketch("xy")\n' + square_on("sq", 40) + plane(
        "top", (0, 0, 60), (1, 0, 60), (0, 1, 60)) + 'cad.with_sketch("top")\n' + circle_points("ring", 15) + (
        'duct = cad.loft("xy", region(loop=%s), "top", region(loop=[ring]))\n' % loop("sq", 4)),
     duct_adapter_volume(), (40, 40, 60)),
    # One section, a right triangle with legs 30 and 20, on both planes 25
    # apart: a prism of 300 · 25 = 7500, box 30 x 20 x 25.
    ("single-section loft", HEADER + 'cad.with_sketch("xy")\n' + polygon("t", [(0, 0), (30, 0), (0, 20)]) + plane(
        "top", (0, 0, 25), (1, 0, 25), (0, 1, 25)) + 'cad.with_sketch("top")\n' + polygon(
        "u", [(0, 0), (30, 0), (0, 20)]) + (
        'prism = cad.loft("xy", region(loop=%s), "top", region(loop=%s))\n' % (loop("t", 3), loop("u", 3))),
     7500, (30, 20, 25)),
    # Square 40 to a centred square 20, 30 above: a frustum,
    # 30/3 · (1600 + 400 + √(1600·400)) = 28,000, box 40 x 40 x 30.
    ("lofted square", HEADER + 'cad.with_sketch("xy")\n' + square_on("a", 40) + plane(
        "top", (0, 0, 30), (1, 0, 30), (0, 1, 30)) + 'cad.with_sketch("top")\n' + square_on("b", 20) + (
        'frustum = cad.loft("xy", region(loop=%s), "top", region(loop=%s))\n' % (loop("a", 4), loop("b", 4))),
     28000, (40, 40, 30)),
]

# A right-angled gusset, legs 40 and 16, whose hypotenuse is also held at 50
# (it can only be √(40² + 16²) ≈ 43.08): lines 12 to 16 hold it.
GUSSET = HEADER + 'cad.with_sketch("xy")\n' + polygon("g", [(0, 0), (40, 0), (0, 16)]) + (
    "cad.horizontal(g_l0)\ncad.vertical(g_l2)\ncad.length(g_l0, 40)\ncad.length(g_l2, 16)\ncad.length(g_l1, 50)\n"
    'gusset = cad.extrude("xy", region(loop=%s), 3)\n' % loop("g", 3))
# The same gusset without the hypotenuse's length.
WELL_POSED_GUSSET = GUSSET.replace("cad.length(g_l1, 50)\n", "")


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class BodiesAsDrawnTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brenmoor-e2e-")
        self.addCleanup(self.folder.cleanup)

    def render(self, script, *options):
        path = os.path.join(self.folder.name, "design.py")
        with open(path, "w") as f:
            f.write(script)
        output = os.path.join(self.folder.name, "design.3mf")
        if os.path.exists(output):
            os.remove(output)
        done = subprocess.run([EXECUTABLE, "render", path, "-o", output] + list(options), capture_output=True,
                              text=True, timeout=300)
        return done, output

    def check_body(self, script, quality, expected, box, tolerance):
        weld = {"standard": 1e-4, "high": 5e-5}[quality]
        done, output = self.render(script, "--quality", quality)
        self.assertEqual(done.returncode, 0, done.stderr)
        [(_, vertices, triangles)] = mesh3mf.read_objects(output)
        self.assertEqual(mesh3mf.edge_problems(triangles), [], "open or folded by vertex index")
        self.assertEqual(mesh3mf.edge_problems(mesh3mf.welded(vertices, triangles, 1e-5)), [],
                         "open or folded once welded by position at 1e-5")
        slivers = [t for t in triangles if mesh3mf.triangle_area(vertices, t) < weld * weld * 1e-3]
        self.assertEqual(slivers, [], "triangles of no area")
        self.assertAlmostEqual(abs(mesh3mf.volume(vertices, triangles)) / expected, 1, delta=tolerance)
        if box:
            # Dual contouring may round a sharp tip off by up to a cell.
            cell = {"standard": 0.5, "high": 0.25}[quality]
            low, high = mesh3mf.bounds(vertices)
            for measured, drawn in zip(sorted(h - l for l, h in zip(low, high)), sorted(box)):
                self.assertLessEqual(abs(measured - drawn), cell, (low, high))

    def test_exact_sections_of_extrusions_extrude_to_their_true_volume(self):
        for what, script, expected, box in SECTIONS:
            for quality in ("standard", "high"):
                with self.subTest(what, quality=quality):
                    self.check_body(script, quality, expected, box, 0.001)

    def test_lofts_are_closed_by_index_and_by_position_at_their_volume(self):
        for what, script, expected, box in LOFTS:
            for quality in ("standard", "high"):
                with self.subTest(what, quality=quality):
                    self.check_body(script, quality, expected, box, 0.005)

    def test_crossing_lofts_are_sealed_at_ultra(self):
        # Two ducts 30 tall that cross: Ø16 at x 0 and 6 to Ø8 at x 10 and
        # -4. On the first ultra grid their seam runs through grid points
        # and folds; the body is contoured again on a grid moved off them.
        script = HEADER + plane("top", (0, 0, 30), (1, 0, 30), (0, 1, 30)) + (
            'cad.with_sketch("xy")\n'
            "a0 = cad.circle2d(cad.point2d(0, 0), 8)\nb0 = cad.circle2d(cad.point2d(6, 0), 8)\n"
            'cad.with_sketch("top")\n'
            "a1 = cad.circle2d(cad.point2d(10, 0), 4)\nb1 = cad.circle2d(cad.point2d(-4, 0), 4)\n"
            'duct_a = cad.loft("xy", region(loop=[a0]), "top", region(loop=[a1]), export=False)\n'
            'duct_b = cad.loft("xy", region(loop=[b0]), "top", region(loop=[b1]), export=False)\n'
            "ducts = cad.bool_union(duct_a, duct_b)\n")
        done, output = self.render(script, "--quality", "ultra")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        [(_, vertices, triangles)] = mesh3mf.read_objects(output)

        # Each section is two circles of radius 8 - 4t whose centres are
        # 6 - 20t apart: twice a circle less their lens, over the height.
        def section(t):
            r, d = 8 - 4 * t, abs(6 - 20 * t)
            lens = 0.0
            if d < 2 * r:
                lens = 2 * r * r * math.acos(d / (2 * r)) - d / 2 * math.sqrt(4 * r * r - d * d)
            return 2 * math.pi * r * r - lens
        steps = 2000
        simpson = section(0) + section(1) + sum((4 if k % 2 else 2) * section(k / steps) for k in range(1, steps))
        # The circles are followed as chords within the quality's sagitta.
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / (simpson / (3 * steps) * 30), 1, delta=0.003)

    def test_exact_lines_of_a_sampled_section_are_explained(self):
        # A revolved body has no exact section: its outline is the spline `s`.
        script = HEADER + 'cad.with_sketch("xy")\n' + polygon("r", [(5, 0), (10, 0), (10, 10), (5, 10)]) + (
            "axis_a = cad.point2d(0, 0)\naxis_b = cad.point2d(0, 10)\n"
            "axis = cad.line2d(axis_a, axis_b, construction=True)\n"
            'tube = cad.revolve("xy", region(loop=%s), axis, 360, export=False)\n' % loop("r", 4) +
            plane("mid", (0, 5, 0), (1, 5, 0), (0, 5, 1)) + 's = cad.section(tube, "mid")\n'
            'piece = cad.extrude("mid", region(loop=%s), 1)\n' % refs("s", 4))
        done, output = self.render(script)
        self.assertEqual(done.returncode, 1)
        self.assertFalse(os.path.exists(output))
        self.assertIn("Unknown region loop elements: s_l0, s_l1, s_l2, s_l3", done.stderr)
        self.assertIn("'s' was sampled, not cut exactly: its outlines are closed splines named s, s_1", done.stderr)

    def test_a_sketch_that_cannot_be_solved_fails_the_render(self):
        done, output = self.render(GUSSET)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertFalse(os.path.exists(output))
        named = re.search(r"^Error: .*did not converge.*Conflicting constraints? at script lines? ([0-9, ]+)\.$",
                          done.stderr, re.MULTILINE)
        self.assertIsNotNone(named, done.stderr)
        lines = {int(n) for n in named.group(1).split(", ")}
        self.assertIn(16, lines)
        self.assertTrue(lines <= set(range(12, 17)), lines)

        done, output = self.render(WELL_POSED_GUSSET)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        [(_, vertices, triangles)] = mesh3mf.read_objects(output)
        self.assertAlmostEqual(abs(mesh3mf.volume(vertices, triangles)), 40 * 16 / 2 * 3, places=3)

    def test_a_body_follows_constraints_written_after_its_extrusion(self):
        # A rough quadrilateral extruded 6, then held to a bar 80 x 12: the
        # body is made from the sketch as solved at the end, 80 * 12 * 6.
        script = HEADER + 'cad.with_sketch("xy")\n' + polygon("q", [(0, 0), (77, 2), (79, 14), (1, 11)]) + (
            'bar = cad.extrude("xy", region(loop=%s), 6)\n' % loop("q", 4) +
            "cad.horizontal(q_l0)\ncad.horizontal(q_l2)\ncad.vertical(q_l1)\ncad.vertical(q_l3)\n"
            "cad.length(q_l0, 80)\ncad.length(q_l3, 12)\n")
        done, output = self.render(script)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        [(_, vertices, triangles)] = mesh3mf.read_objects(output)
        self.assertAlmostEqual(abs(mesh3mf.volume(vertices, triangles)), 80 * 12 * 6, places=3)


if __name__ == "__main__":
    unittest.main()

"""A right part or a clear refusal: numbers a design cannot be built from are
refused with the script line and the argument before any work starts, sizes
that would run away are bounded against the bodies, and the parts keep the
names the script gives them."""

import math
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER, SQUARE, SQUARE_REGION  # noqa: E402

# A post of radius 5 on "xy" (line 6 draws its circle), 10 high: volume 250 pi.
POST = HEADER + """cad.with_sketch("xy")
centre = cad.point2d(0, 0)
rim = cad.circle2d(centre, 5)
post = cad.extrude("xy", region(loop=[rim]), 10)
"""
POST_VOLUME = math.pi * 25 * 10


def square_post(side, height, twist):
    """A square post of the side given, centred on the origin of "xy"."""
    h = side / 2
    return HEADER + """cad.with_sketch("xy")
a = cad.point2d(%r, %r)
b = cad.point2d(%r, %r)
c = cad.point2d(%r, %r)
d = cad.point2d(%r, %r)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
post = cad.extrude("xy", region(loop=[ab, bc, cd, da]), %r, twist=%r)
""" % (-h, -h, h, -h, h, h, -h, h, height, twist)


def square(side, height, extra):
    """A square of the side given on "xy" from the origin, extruded as `post`."""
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


def line_of(script, text):
    """The 1-based number of the script line that holds `text`."""
    return next(index + 1 for index, line in enumerate(script.splitlines()) if text in line)


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class NumbersAndNamesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brenmoor-e2e-")
        self.addCleanup(self.folder.cleanup)
        self.dir = os.path.realpath(self.folder.name)

    def render(self, script, quality="standard", timeout=120):
        path = os.path.join(self.dir, "design.py")
        with open(path, "w") as f:
            f.write(script)
        output = os.path.join(self.dir, "design.3mf")
        if os.path.exists(output):
            os.remove(output)
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = subprocess.run([EXECUTABLE, "render", path, "-o", output, "--quality", quality], cwd=self.dir,
                              env=environment, capture_output=True, text=True, timeout=timeout)
        objects = mesh3mf.read_objects(output) if os.path.exists(output) else None
        return done.returncode, done.stderr, objects

    def assertRefused(self, script, line_text, message, timeout=60):
        started = time.monotonic()
        code, err, objects = self.render(script, timeout=timeout)
        self.assertEqual(code, 1, err)
        self.assertIsNone(objects)
        self.assertIn("Script line %d: " % line_of(script, line_text), err)
        self.assertIn(message, err)
        return time.monotonic() - started

    def test_bad_numbers_are_refused_on_their_own_line_with_the_argument(self):
        cases = [
            (POST + "moved = cad.move(post, dx=inf)\n", "moved =", "move(): dx must be a finite number, not inf"),
            (POST + "moved = cad.move(post, 1e308)\n", "moved =",
             "move(): dx must lie within the working range of ±1000000 mm (1 km), not 1e+308"),
            (POST + "tiny = cad.scale(post, 1e-320)\n", "tiny =",
             "scale(): factor must be between 1e-06 and 1000000 in size (negative mirrors), not 1e-320"),
            (POST + "flat = cad.scale(post, factor=nan)\n", "flat =", "scale(): factor must be a finite number, not nan"),
            (POST + "thin = cad.scale(post, sx=1e-7, sy=1, sz=1)\n", "thin =",
             "scale(): sx must be between 1e-06 and 1000000 in size (negative mirrors), not 1e-07"),
            (POST.replace("]), 10)", "]), float('inf'))"), "post =",
             "extrude(): distance must be a finite number, not inf"),
            (POST.replace("]), 10)", "]), 0)"), "post =", "extrude(): distance must not be 0"),
            (POST.replace("circle2d(centre, 5)", "circle2d(centre, -5)"), "rim =",
             "circle2d(): radius must be greater than 0, not -5"),
            (POST.replace("point2d(0, 0)", "point2d(2**63, 0)"), "centre =",
             "point2d(): x must lie within the working range of ±1000000 mm (1 km), not 9.223372036854776e+18"),
            (POST + "cad.radius(rim, 0)\n", "cad.radius(rim", "radius(): radius must be greater than 0, not 0"),
            # A variable's value is known only as the body is made.
            (HEADER + 'cad.with_sketch("xy")\nh = cad.variable(0, fixed=True)\nc = cad.point2d(0, 0)\n'
             'r = cad.circle2d(c, 5)\nb = cad.extrude("xy", region(loop=[r]), h)\n', "b = cad.extrude",
             "extrude(): distance must not be 0 and lie within ±1000000 mm, not 0"),
            # Thinner than a slicer's weld: no closed mesh to write.
            (POST.replace("]), 10)", "]), 1e-300)"), "post =",
             "extrude(): distance must be at least 0.001 mm in size (the thinnest body the program meshes), not 1e-300"),
            (HEADER + 'cad.with_sketch("xy")\nh = cad.variable(1e-9, fixed=True)\nc = cad.point2d(0, 0)\n'
             'r = cad.circle2d(c, 5)\nb = cad.extrude("xy", region(loop=[r]), h)\n', "b = cad.extrude",
             "extrude(): distance must be at least 0.001 mm in size (the thinnest body the program meshes), not 1e-09"),
            # A placement whose translation and scale each lie within the
            # range: the peg, 2 mm in radius, scaled 100 times, reaches
            # x = 999999 + 200.
            (POST + 'with cad.component("peg"):\n    cad.with_sketch("xy")\n'
             '    pr = cad.circle2d(cad.point2d(0, 0), 2)\n'
             '    pb = cad.extrude("xy", region(loop=[pr]), 5)\n    cad.export(pb)\n'
             'far = cad.instance("peg", translate=(999999, 0, 0), scale=100)\n', "far =",
             "instance(): the result reaches 1.0002e+06 mm from the origin, beyond the working range"),
            # An arc's start on its centre: a radius of 0.
            (POST + "edge = cad.arc2d(centre, centre, cad.point2d(5, 0))\n", "edge =",
             "arc2d(): start centre lies on the center centre, a radius of 0; give a start away from the center"),
            # Two moves within the range each take the body beyond it.
            (POST + "far = cad.move(post, dx=900000)\nfarther = cad.move(far, dx=900000)\n", "farther =",
             "move(): the result reaches 1.8e+06 mm from the origin, beyond the working range"),
        ]
        for script, line_text, message in cases:
            with self.subTest(message):
                self.assertRefused(script, line_text, message)

    def test_refusals_of_the_scripting_module_print_as_the_programs_do(self):
        # Each call stands on the script's last line; the post is the body.
        cases = [
            ("v = cad.variable(inf, fixed=True)", "variable(): value must be a finite number, not inf"),
            ('cad.label_offset("k", inf, 0)', "label_offset(): dx must be a finite number, not inf"),
            ('e = cad.extrude("xy", region(loop=[rim]), 5, twist=nan)',
             "extrude(): twist must be a finite number, not nan"),
            ('e = cad.extrude("xy", region(loop=[rim]), 5, offset=inf)',
             "extrude(): offset must be a finite number, not inf"),
            ('e = cad.extrude("xy", region(loop=[rim]), 5, draft=nan)',
             "extrude(): draft must be a finite number, not nan"),
            ('e = cad.extrude("xy", region(loop=[rim]), 5, edge_radius=inf)',
             "extrude(): edge_radius must be a finite number, not inf"),
            ('e = cad.revolve("xy", region(loop=[rim]), "l9", 90, edge_radius=nan)',
             "revolve(): edge_radius must be a finite number, not nan"),
            ('e = cad.loft("xy", region(loop=[rim]), "yz", region(loop=[rim]), edge_radius=inf)',
             "loft(): edge_radius must be a finite number, not inf"),
            ('e = cad.bool_union(post, post, blend="smooth", radius=-2)',
             "bool_union(): a smooth blend needs radius > 0, not -2"),
            ('e = cad.bool_difference(post, post, blend="chamfer", radius=nan)',
             "bool_difference(): radius must be a finite number, not nan"),
            ('e = cad.bool_intersection(post, post, blend="smooth", radius=inf)',
             "bool_intersection(): radius must be a finite number, not inf"),
            ("cad.set_cell_size(post, 0)", "set_cell_size(): cell_size must be greater than 0, not 0"),
            ("cad.set_cell_size(post, nan)", "set_cell_size(): cell_size must be a finite number, not nan"),
            ('s = cad.section(post, "xy", resolution=nan)',
             "section(): resolution must be a whole number, not float nan"),
            ('s = cad.project(post, "xy", resolution=inf)',
             "project(): resolution must be a whole number, not float inf"),
            ('cad.mate_coincident("i", "base", centre, offset=inf)',
             "mate_coincident(): offset must be a triple (x, y, z), not float inf"),
            ('cad.mate_align("i", "base", "tip", centre, centre, offset=nan)',
             "mate_align(): offset must be a triple (x, y, z), not float nan"),
            ("s = cad.spline2d([centre])", "spline2d(): points must list at least 2 points"),
            ('cad.set_color(post, "#FF8800", finish=nan)', "set_color(): finish must be a text, not float nan"),
            ("w = cad.variable(5, fixed=True)\ncad.radius(rim, w * inf)",
             "expression w * inf: a dimension expression cannot hold inf"),
        ]
        old = b"the 3MF of an earlier run"
        for call, message in cases:
            with self.subTest(message):
                script = POST + call + "\n"
                path, output = os.path.join(self.dir, "design.py"), os.path.join(self.dir, "design.3mf")
                with open(path, "w") as f:
                    f.write(script)
                with open(output, "wb") as f:
                    f.write(old)
                done = subprocess.run([EXECUTABLE, "render", path, "-o", output], cwd=self.dir,
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (
                    1, "Error: Script failed: Execution error: Script line %d: %s\n" % (len(script.splitlines()),
                                                                                        message)))
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), old)

    def test_runaway_sizes_are_refused_before_the_work_starts(self):
        cases = [
            (POST.replace("]), 10)", "]), 10, twist=1e10)"), "post =",
             "extrude(): twist 10000000000 turns the profile more than 64 times; give a twist of at most 23040"),
            # The two posts span 10 x 10 x 15 together, the post alone 10 x
            # 10 x 10: their boxes' diagonals bound the sizes.
            (POST + "base = cad.move(post, dz=-5)\nfused = cad.bool_union(post, base, blend=\"smooth\", radius=1000)\n",
             "fused =", "bool_union(): radius 1000 is larger than the bodies it blends (%.4g mm across); "
                        "give a radius of at most %.4g" % ((math.sqrt(425),) * 2)),
            # 64 turns of a square 1 m across, meshed exactly, would take
            # hundreds of millions of triangles.
            (square_post(1000, 10, 23040), "post =", "extrude(): the twist would mesh into about "),
            # Shelled in by more than its axis lies inside (the radius 5 and
            # half its height 10), nothing of the post is left.
            (POST + "shell = cad.offset(post, distance=-20)\n", "shell =",
             "offset(): distance -20 leaves nothing of the body; give an inward offset of less than 5"),
            (POST + "shell = cad.offset(post, distance=-5.5)\n", "shell =",
             "offset(): distance -5.5 leaves nothing of the body; give an inward offset of less than 5"),
            # A plate 60 mm wide and 5 thick: its middle lies 2.5 mm inside,
            # however wide it is.
            (square_post(60, 5, 0) + "shell = cad.offset(post, distance=-3)\n", "shell =",
             "offset(): distance -3 leaves nothing of the body; give an inward offset of less than 2.5"),
            (POST + "grown = cad.offset(post, distance=999995)\n", "grown =",
             "offset(): the result reaches 1000005 mm from the origin, beyond the working range of ±1000000 mm (1 km)"),
        ]
        for script, line_text, message in cases:
            with self.subTest(message):
                # Refused at once, where the work took minutes: well under
                # the test's own bound.
                self.assertRefused(script, line_text, message, timeout=60)

    def test_an_offset_grows_the_body_as_far_as_asked(self):
        # An extrusion's field is the larger of its profile's distance and
        # its caps': grown by d, the 10 x 20 x 10 block becomes the prism of
        # its outline grown by d (area + perimeter d + pi d²) from d below to
        # d above its caps. 25 is more than the block's 24.49 mm diagonal.
        def grown(d):
            return (200 + 60 * d + math.pi * d * d) * (10 + 2 * d)
        block = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 20)
d = cad.point2d(0, 20)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
block = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 10, export=False)
grown = cad.offset(block, %r)
"""
        # 100 m out, the grid's budget coarsens the cells to about 1.6 m:
        # the part is made all the same, its work bounded by that budget.
        for d, tolerance in ((25, 0.002), (100000, 0.002)):
            with self.subTest(offset=d):
                code, err, objects = self.render(block % d, timeout=120)
                self.assertEqual((code, err), (0, ""))
                [(name, vertices, triangles)] = objects
                self.assertEqual(name, "grown")
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / grown(d), 1, delta=tolerance)

    def test_sizes_within_the_bounds_still_build_the_part(self):
        # A negative distance extrudes the other way, with the volume of its
        # size; an offset of the whole extent and a blend of it are taken.
        for quality in ("preview", "standard", "high"):
            with self.subTest(quality):
                code, err, objects = self.render(POST.replace("]), 10)", "]), -10)"), quality)
                self.assertEqual((code, err), (0, ""))
                (name, vertices, triangles), = objects
                self.assertEqual(name, "post")
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / POST_VOLUME, 1, delta=0.01)
                low, high = mesh3mf.bounds(vertices)
                self.assertAlmostEqual(low[2], -10, delta=1e-3)
                self.assertAlmostEqual(high[2], 0, delta=1e-3)

    def test_the_thinnest_distance_allowed_builds_a_closed_plate(self):
        # 10 x 10 x 0.001: 0.1 mm³, closed once welded as a slicer welds.
        for quality in ("preview", "standard", "high"):
            with self.subTest(quality):
                code, err, objects = self.render(square_post(10, 0.001, 0), quality)
                self.assertEqual((code, err), (0, ""))
                (name, vertices, triangles), = objects
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles), 0.1, delta=1e-3)

    def check_volume(self, script, expected, tolerance, top=None, top_tolerance=1e-3):
        for quality in ("standard", "high"):
            with self.subTest(quality=quality):
                code, err, objects = self.render(script, quality)
                self.assertEqual((code, err), (0, ""))
                [(_, vertices, triangles)] = objects
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected, 1, delta=tolerance)
                low, high = mesh3mf.bounds(vertices)
                self.assertGreaterEqual(low[2], -1e-3)
                if top is not None:
                    self.assertLessEqual(high[2], top + 1e-3)
                    self.assertGreaterEqual(high[2], top - top_tolerance)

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
            (-10, "", "draft -10 closes the profile at 28.36 mm, before the distance 100"),
            (-45, "", "draft -45 closes the profile at 5 mm, before the distance 100"),
            (-80, "", "draft -80 closes the profile at 0.8816 mm, before the distance 100"),
            (-10, ', direction="symmetric"',
             "draft -10 closes the profile at 28.36 mm either side of the middle, before the distance 50 each way"),
        ]
        for draft, extra, message in cases:
            with self.subTest(message):
                self.assertRefused(square(10, 100, ", draft=%r%s" % (draft, extra)), "post =",
                                   "extrude(): " + message + ": give a smaller draft or a shorter distance")

    def check_capped_rounding(self, script, asked, rounded, expected, tolerance):
        """The part at the volume expected; a warning names the radius used
        when it is less than the one asked for, and only then."""
        line = line_of(script, "post =")
        warning = ("Warning: Body 'post' (script line %d): edge_radius %r rounds at %r, 0.4 of the profile's "
                   "narrower side" % (line, asked, rounded))
        for quality in ("standard", "high"):
            with self.subTest(edge_radius=asked, quality=quality):
                code, err, objects = self.render(script, quality)
                self.assertEqual(code, 0, err)
                self.assertEqual(err, warning + "\n" if rounded < asked else "")
                [(_, vertices, triangles)] = objects
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected, 1, delta=tolerance)

    def test_edge_radii_round_at_most_four_tenths_of_the_narrower_side(self):
        # A 10 mm cube takes up to 4; a larger radius rounds at 4, as
        # stored scripts rendered before.
        for asked in (1, 3, 4, 4.5, 5, 20):
            rounded = min(asked, 4)
            self.check_capped_rounding(square(10, 10, ", edge_radius=%r" % asked), asked, rounded,
                                       rounded_cube_volume(10, rounded), 0.004)

    def test_a_block_and_a_plate_round_at_the_cap(self):
        # The 10 x 20 x 10 block with edge radius 4.5 rounds at 4: the box
        # around its 2 x 12 x 2 core grown by 4, 464 + 1024/3 pi = 1536.3
        # mm³. A 10 x 4 plate 5 high with edge radius 3 rounds at 1.6: the
        # box around its 6.8 x 0.8 x 1.8 core.
        def rounded_box(a, b, c, r):
            return a * b * c + 2 * r * (a * b + b * c + c * a) + math.pi * r * r * (a + b + c) + 4 / 3 * math.pi * r ** 3
        block = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, %r)
d = cad.point2d(0, %r)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
post = cad.extrude("xy", region(loop=[ab, bc, cd, da]), %r, edge_radius=%r)
"""
        self.assertAlmostEqual(rounded_box(2, 12, 2, 4), 464 + 1024 / 3 * math.pi)
        self.check_capped_rounding(block % (20, 20, 10, 4.5), 4.5, 4, rounded_box(2, 12, 2, 4), 0.004)
        self.check_capped_rounding(block % (4, 4, 5, 3), 3, 1.6, rounded_box(6.8, 0.8, 1.8, 1.6), 0.01)

    def test_the_most_twist_allowed_still_keeps_the_volume(self):
        # A twist turns every section about its centre: the volume stays
        # that of the straight post, 10 x 10 x 10, less at most the share a
        # twisted mesh may lose at the quality (2 % at preview).
        for quality, loss in (("preview", 0.02),):
            with self.subTest(quality):
                code, err, objects = self.render(square_post(10, 10, 23040), quality)
                self.assertEqual((code, err), (0, ""))
                (name, vertices, triangles), = objects
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
                self.assertLessEqual(mesh3mf.volume(vertices, triangles), 1000 * (1 + 1e-9))
                self.assertGreaterEqual(mesh3mf.volume(vertices, triangles), 1000 * (1 - loss))

    def test_a_named_sketch_plane_takes_its_name(self):
        script = HEADER + """p1 = cad.point(0, 0, 20)
p2 = cad.point(1, 0, 20)
p3 = cad.point(0, 1, 20)
lid_plane = cad.create_sketch_plane(p1, p2, p3, name="top")
cad.with_sketch("top")
c = cad.point2d(0, 0)
r = cad.circle2d(c, 5)
lid = cad.extrude("top", region(loop=[r]), 2)
"""
        code, err, objects = self.render(script)
        self.assertEqual((code, err), (0, ""))
        (name, vertices, triangles), = objects
        self.assertEqual(name, "lid")
        low, high = mesh3mf.bounds(vertices)
        self.assertAlmostEqual(low[2], 20, delta=1e-3)
        self.assertAlmostEqual(high[2], 22, delta=1e-3)
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / (math.pi * 25 * 2), 1, delta=0.01)

        code, err, _ = self.render(script.replace('cad.with_sketch("top")', 'cad.with_sketch("lid_plane")'))
        self.assertEqual(code, 1)
        self.assertIn("Script line 9: Unknown sketch context 'lid_plane'. Planes are xy, yz, zx and the sketch planes: top.",
                      err)

    def test_bodies_take_the_name_of_the_list_dict_or_variable_receiving_them(self):
        script = HEADER + """cad.with_sketch("xy")
def post(x, radius):
    rim = cad.circle2d(cad.point2d(x, 0), radius)
    return cad.extrude("xy", region(loop=[rim]), 10)

pins = []
pins.append(post(0, 1))
pins.append(post(10, 2))
parts = {}
parts["lid"] = post(20, 3)
left, right = post(30, 4), post(40, 5)
[lid, base] = [post(60, 6), post(90, 7)]
first, *others = post(120, 8), post(150, 9), post(180, 10)
cap, (stem, foot) = post(210, 11), (post(240, 12), post(270, 13))
"""
        code, err, objects = self.render(script)
        self.assertEqual((code, err), (0, ""))
        volumes = {name: mesh3mf.volume(vertices, triangles) for name, vertices, triangles in objects}
        named = (("pins", 1), ("pins_2", 2), ("parts", 3), ("left", 4), ("right", 5), ("lid", 6), ("base", 7),
                 ("first", 8), ("others", 9), ("others_2", 10), ("cap", 11), ("stem", 12), ("foot", 13))
        self.assertEqual(sorted(volumes), sorted(name for name, _ in named))
        for name, radius in named:
            self.assertAlmostEqual(volumes[name] / (math.pi * radius ** 2 * 10), 1, delta=0.01, msg=name)

    def test_a_sketch_that_cannot_be_solved_says_so_once(self):
        # A line held horizontal and vertical at once, with a length: the
        # three conflict (any two of them can hold), and the body built on
        # the sketch meets the same conflict again.
        script = HEADER + SQUARE + "cad.horizontal(ab)\ncad.vertical(ab)\ncad.length(ab, 10)\n" + (
            "t = cad.extrude(\"xy\", %s, 5)\n" % SQUARE_REGION)
        code, err, objects = self.render(script)
        self.assertEqual(code, 1)
        self.assertIsNone(objects)
        self.assertEqual(err.count("did not converge"), 1, err)
        self.assertIn("Conflicting constraints at script lines %d, %d, %d." % (
            line_of(script, "cad.horizontal"), line_of(script, "cad.vertical"), line_of(script, "cad.length")), err)

    def test_constraints_that_cannot_all_hold_are_named_once_by_the_lines_that_clash(self):
        # Each sketch, worked out by hand: the lines named are a smallest set
        # that cannot hold together (leave out any one of them and the rest
        # can), whatever the solver's least squares blamed.
        triangle = HEADER + """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(5, 8)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
ca = cad.line2d(c, a)
cad.length(ab, 10)
cad.length(bc, 2)
cad.length(ca, 2)
"""
        triangle_body = 'tri = cad.extrude("xy", region(loop=[ab, bc, ca]), 5)\n'
        # Opposite sides 10 and 30; the right angles at c and d put a and b
        # on the two perpendiculars to cd, 30 apart, so ab cannot be 10. The
        # parallel and the angle at b only repeat that.
        rectangle = HEADER + SQUARE + (
            "cad.length(ab, 10)\ncad.length(cd, 30)\ncad.parallel(ab, cd)\ncad.perpendicular(ab, bc)\n"
            "cad.perpendicular(bc, cd)\ncad.perpendicular(cd, da)\n")
        two_lengths = HEADER + SQUARE + "cad.length(ab, 10)\ncad.length(ab, 25)\n"
        # A point held on the plane's origin and on a fixed point 20 away.
        pinned = HEADER + """cad.with_sketch("xy")
far = cad.point(20, 0, 0)
anchor = cad.project_point(far, "xy")
p = cad.point2d(3, 4)
q = cad.point2d(10, 10)
pq = cad.line2d(p, q)
cad.distance(p, ref("origin_xy"), 0)
cad.distance(p, anchor, 0)
"""
        square_body = 'box = cad.extrude("xy", %s, 5)\n' % SQUARE_REGION
        cases = [
            ("triangle 10 / 2 / 2", triangle, triangle_body, ["length(ab", "length(bc", "length(ca"]),
            ("rectangle 10 by 30", rectangle, square_body,
             ["length(ab", "length(cd", "perpendicular(bc, cd", "perpendicular(cd, da"]),
            ("one line two lengths", two_lengths, square_body, ["length(ab, 10", "length(ab, 25"]),
            ("a point pinned twice", pinned, "", ["origin_xy", "distance(p, anchor"]),
        ]
        for name, sketch, body, clashing in cases:
            lines = sorted(line_of(sketch, text) for text in clashing)
            named = ("Conflicting constraints at script lines %s." % ", ".join(map(str, lines)))
            for tail in ("", body, "cad.ensure_convergence()\n" + body):
                with self.subTest(name, tail=tail):
                    code, err, objects = self.render(sketch + tail)
                    self.assertEqual(code, 1, err)
                    self.assertIsNone(objects)
                    errors = [line for line in err.splitlines() if line.startswith("Error: ")]
                    self.assertEqual(len(errors), 1, err)
                    self.assertIn("did not converge", errors[0])
                    self.assertTrue(errors[0].endswith(named), errors[0])


if __name__ == "__main__":
    unittest.main()

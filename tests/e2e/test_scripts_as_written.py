"""Scripts written as Python users write them (loops, functions, list
comprehensions, calls inside calls) render the model that the same script
written out line by line renders: the same bodies under the names given, at
the same places, with the same meshes."""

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
EXAMPLES = os.path.join(SOURCE, "examples")

HEADER = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"


def square(prefix, x, y, side, plane="xy"):
    """Straight-line code of a square's corners and sides, named prefix_a ... prefix_da."""
    corners = [(x, y), (x + side, y), (x + side, y + side), (x, y + side)]
    text = "".join("%s_%s = cad.point2d(%r, %r)\n" % (prefix, "abcd"[i], cx, cy) for i, (cx, cy) in enumerate(corners))
    for i in range(4):
        a, b = "abcd"[i], "abcd"[(i + 1) % 4]
        text += "%s_%s%s = cad.line2d(%s_%s, %s_%s)\n" % (prefix, a, b, prefix, a, prefix, b)
    return text


def square_loop(prefix):
    return "[%s]" % ", ".join("%s_%s%s" % (prefix, "abcd"[i], "abcd"[(i + 1) % 4]) for i in range(4))


def suffixed(name, index):
    return name if index == 0 else "%s_%d" % (name, index + 1)


POSTS_IN_A_LOOP = """cad.with_sketch("xy")
for i in range(3):
    centre = cad.point2d(20 * i, 0)
    ring = cad.circle2d(centre, 5)
    post = cad.extrude("xy", region(loop=[ring]), 10 + 10 * i)
"""
POSTS_UNROLLED = 'cad.with_sketch("xy")\n' + "".join(
    "{centre} = cad.point2d({x}, 0)\n{ring} = cad.circle2d({centre}, 5)\n"
    "{post} = cad.extrude(\"xy\", region(loop=[{ring}]), {h})\n".format(
        centre=suffixed("centre", i), ring=suffixed("ring", i), post=suffixed("post", i), x=20 * i, h=10 + 10 * i)
    for i in range(3))

# The user's own post_2 comes after the loop: the loop's posts skip its name.
POSTS_AND_A_POST_2 = POSTS_IN_A_LOOP + """far = cad.point2d(0, 40)
far_ring = cad.circle2d(far, 3)
post_2 = cad.extrude("xy", region(loop=[far_ring]), 5)
"""
POSTS_AND_A_POST_2_UNROLLED = 'cad.with_sketch("xy")\n' + "".join(
    "{centre} = cad.point2d({x}, 0)\n{ring} = cad.circle2d({centre}, 5)\n"
    "{post} = cad.extrude(\"xy\", region(loop=[{ring}]), {h})\n".format(
        centre=suffixed("centre", i), ring=suffixed("ring", i), post=["post", "post_3", "post_4"][i], x=20 * i,
        h=10 + 10 * i)
    for i in range(3)) + """far = cad.point2d(0, 40)
far_ring = cad.circle2d(far, 3)
post_2 = cad.extrude("xy", region(loop=[far_ring]), 5)
"""

# A 110 mm square plate with ten by ten holes at a 10 mm pitch.
HOLES_IN_NESTED_LOOPS = 'cad.with_sketch("xy")\n' + square("plate", 0, 0, 110) + """holes = []
for i in range(10):
    for j in range(10):
        holes.append([cad.circle2d(cad.point2d(10 + 10 * i, 10 + 10 * j), 1.5)])
plate = cad.extrude("xy", region(loop=%s, holes=holes), 4)
""" % square_loop("plate")
HOLES_UNROLLED = 'cad.with_sketch("xy")\n' + square("plate", 0, 0, 110) + "".join(
    "centre_%d_%d = cad.point2d(%d, %d)\nhole_%d_%d = cad.circle2d(centre_%d_%d, 1.5)\n"
    % (i, j, 10 + 10 * i, 10 + 10 * j, i, j, i, j) for i in range(10) for j in range(10)) + (
    "plate = cad.extrude(\"xy\", region(loop=%s, holes=[%s]), 4)\n"
    % (square_loop("plate"), ", ".join("[hole_%d_%d]" % (i, j) for i in range(10) for j in range(10))))

BOSS_FUNCTION = """cad.with_sketch("xy")
def boss(x, y):
    centre = cad.point2d(x, y)
    rim = cad.circle2d(centre, 4)
    return cad.extrude("xy", region(loop=[rim]), 6)

bosses = [boss(12 * k, 3 * k) for k in range(4)]
last = boss(60, 0)
"""
BOSS_UNROLLED = 'cad.with_sketch("xy")\n' + "".join(
    "{c} = cad.point2d({x}, {y})\n{r} = cad.circle2d({c}, 4)\n{b} = cad.extrude(\"xy\", region(loop=[{r}]), 6)\n"
    .format(c=suffixed("centre", k), r=suffixed("rim", k), b=name, x=x, y=y)
    for k, (name, x, y) in enumerate([("bosses", 0, 0), ("bosses_2", 12, 3), ("bosses_3", 24, 6),
                                      ("bosses_4", 36, 9), ("last", 60, 0)]))

CIRCLES_FROM_A_COMPREHENSION = """cad.with_sketch("xy")
centres = [cad.point2d(10 * k, 0) for k in range(4)]
circles = [cad.circle2d(c, 1 + k) for k, c in enumerate(centres)]
pins = [cad.extrude("xy", region(loop=[c]), 3) for c in circles]
"""
CIRCLES_UNROLLED = 'cad.with_sketch("xy")\n' + "".join(
    "%s = cad.point2d(%d, 0)\n" % (suffixed("centres", k), 10 * k) for k in range(4)) + "".join(
    "%s = cad.circle2d(%s, %d)\n" % (suffixed("circles", k), suffixed("centres", k), 1 + k) for k in range(4)) + "".join(
    "%s = cad.extrude(\"xy\", region(loop=[%s]), 3)\n" % (suffixed("pins", k), suffixed("circles", k))
    for k in range(4))

# One variable for the corners on two planes, one body each. The script
# writes `cad.point`, so its inline points are named from point_2 on.
POINTS_ON_TWO_PLANES = """cad.with_sketch("xy")
corners = [(0, 0), (10, 0), (10, 10), (0, 10)]
for plane, height in (("xy", 0), ("top", 20)):
    if plane == "top":
        top = cad.create_sketch_plane(cad.point(0, 0, 20), cad.point(1, 0, 20), cad.point(0, 1, 20), name="top")
        cad.with_sketch("top")
    ps = []
    for x, y in corners:
        p = cad.point2d(x + height, y)
        ps.append(p)
    sides = [cad.line2d(ps[i], ps[(i + 1) % 4]) for i in range(4)]
    block = cad.extrude(plane, region(loop=sides), 5)
"""
POINTS_ON_TWO_PLANES_UNROLLED = """cad.with_sketch("xy")
p = cad.point2d(0, 0)
p_2 = cad.point2d(10, 0)
p_3 = cad.point2d(10, 10)
p_4 = cad.point2d(0, 10)
sides = cad.line2d(p, p_2)
sides_2 = cad.line2d(p_2, p_3)
sides_3 = cad.line2d(p_3, p_4)
sides_4 = cad.line2d(p_4, p)
block = cad.extrude("xy", region(loop=[sides, sides_2, sides_3, sides_4]), 5)
point_2 = cad.point(0, 0, 20)
point_3 = cad.point(1, 0, 20)
point_4 = cad.point(0, 1, 20)
top = cad.create_sketch_plane(point_2, point_3, point_4, name="top")
cad.with_sketch("top")
p_5 = cad.point2d(20, 0)
p_6 = cad.point2d(30, 0)
p_7 = cad.point2d(30, 10)
p_8 = cad.point2d(20, 10)
sides_5 = cad.line2d(p_5, p_6)
sides_6 = cad.line2d(p_6, p_7)
sides_7 = cad.line2d(p_7, p_8)
sides_8 = cad.line2d(p_8, p_5)
block_2 = cad.extrude("top", region(loop=[sides_5, sides_6, sides_7, sides_8]), 5)
"""

DODECAGON = """import math
cad.with_sketch("xy")
corners = [cad.point2d(20 * math.cos(k * math.pi / 6), 20 * math.sin(k * math.pi / 6)) for k in range(12)]
edges = [cad.line2d(corners[k], corners[(k + 1) % 12]) for k in range(12)]
dodecagon = cad.extrude("xy", region(loop=edges), 8)
"""
DODECAGON_UNROLLED = 'cad.with_sketch("xy")\n' + "".join(
    "%s = cad.point2d(%r, %r)\n" % (suffixed("corners", k), 20 * math.cos(k * math.pi / 6),
                                     20 * math.sin(k * math.pi / 6)) for k in range(12)) + "".join(
    "%s = cad.line2d(%s, %s)\n" % (suffixed("edges", k), suffixed("corners", k), suffixed("corners", (k + 1) % 12))
    for k in range(12)) + "dodecagon = cad.extrude(\"xy\", region(loop=[%s]), 8)\n" % ", ".join(
    suffixed("edges", k) for k in range(12))

HELPER_RETURNING_LINES = """cad.with_sketch("xy")
def outline(*points):
    return [cad.line2d(a, b) for a, b in zip(points, points[1:] + points[:1])]

a = cad.point2d(0, 0)
b = cad.point2d(30, 0)
c = cad.point2d(30, 10)
d = cad.point2d(0, 20)
wedge = cad.extrude("xy", region(loop=outline(a, b, c, d)), 4)
"""
HELPER_UNROLLED = """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(30, 0)
c = cad.point2d(30, 10)
d = cad.point2d(0, 20)
line = cad.line2d(a, b)
line_2 = cad.line2d(b, c)
line_3 = cad.line2d(c, d)
line_4 = cad.line2d(d, a)
wedge = cad.extrude("xy", region(loop=[line, line_2, line_3, line_4]), 4)
"""

# examples/plate_with_holes.py's sixty holes, made in two loops.
HOLES_OF_THE_EXAMPLE_IN_LOOPS = """plate_holes = []
for row in range(6):
    for column in range(10):
        hole_centre = cad.point2d(5 + 10 * column, 5 + 10 * row)
        plate_holes.append([cad.circle2d(hole_centre, 1.5)])
"""


# A rectangle drawn around a circle: the slab it bounds, or the ring.
AROUND_A_CLOSED_LOOP = """cad.with_sketch("xy")
""" + square("slab", 0, 0, 30) + """centre = cad.point2d(15, 15)
bore = cad.circle2d(centre, 5)
slab = cad.extrude("xy", region(loop=%s, %s), 4)
"""


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class ScriptsAsWrittenTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brenmoor-e2e-")
        self.addCleanup(self.folder.cleanup)
        self.dir = os.path.realpath(self.folder.name)

    def render(self, scripts):
        """Renders {file name: script text} in one call; the objects of each 3MF by file name."""
        for name, text in scripts.items():
            with open(os.path.join(self.dir, name), "w") as handle:
                handle.write(text)
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                        "BRENMOOR_VERBOSE")}
        done = subprocess.run([EXECUTABLE, "render", *scripts], cwd=self.dir, env=environment, capture_output=True,
                              text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        objects = {}
        for name in scripts:
            read = mesh3mf.read_objects(os.path.join(self.dir, name.replace(".py", ".3mf")))
            for _, vertices, triangles in read:
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
            objects[name] = read
        return objects

    def test_loops_functions_and_comprehensions_render_their_unrolled_twins(self):
        cases = [
            ("posts", POSTS_IN_A_LOOP, POSTS_UNROLLED, ["post", "post_2", "post_3"]),
            ("own_post_2", POSTS_AND_A_POST_2, POSTS_AND_A_POST_2_UNROLLED, ["post", "post_3", "post_4", "post_2"]),
            ("holes", HOLES_IN_NESTED_LOOPS, HOLES_UNROLLED, ["plate"]),
            ("boss", BOSS_FUNCTION, BOSS_UNROLLED, ["bosses", "bosses_2", "bosses_3", "bosses_4", "last"]),
            ("circles", CIRCLES_FROM_A_COMPREHENSION, CIRCLES_UNROLLED, ["pins", "pins_2", "pins_3", "pins_4"]),
            ("planes", POINTS_ON_TWO_PLANES, POINTS_ON_TWO_PLANES_UNROLLED, ["block", "block_2"]),
            ("dodecagon", DODECAGON, DODECAGON_UNROLLED, ["dodecagon"]),
            ("helper", HELPER_RETURNING_LINES, HELPER_UNROLLED, ["wedge"]),
        ]
        scripts = {}
        for label, written, unrolled, _ in cases:
            scripts[label + ".py"] = HEADER + written
            scripts[label + "_twin.py"] = HEADER + unrolled
        objects = self.render(scripts)
        for label, _, _, names in cases:
            with self.subTest(label):
                written, twin = objects[label + ".py"], objects[label + "_twin.py"]
                self.assertEqual([name for name, _, _ in written], names)
                # Same bodies, same places, same meshes.
                self.assertEqual(written, twin)
        # And the models are the ones meant.
        (_, vertices, triangles), = objects["holes.py"]
        plate = (110 * 110 - 100 * math.pi * 1.5 ** 2) * 4
        self.assertLess(abs(mesh3mf.volume(vertices, triangles) - plate), 0.005 * plate)
        (_, vertices, triangles), = objects["dodecagon.py"]
        self.assertLess(abs(mesh3mf.volume(vertices, triangles) - 9600), 1e-6 * 9600)  # 3 r^2 h

    def test_the_plate_with_holes_made_in_loops_renders_like_the_example(self):
        with open(os.path.join(EXAMPLES, "plate_with_holes.py")) as handle:
            example = handle.read()
        # The example with its hole lines, from the first hole to the list of
        # them, replaced by the loops.
        first, last = example.index("hole_centre_00 ="), example.index("plate = cad.extrude(")
        looped = example[:first] + HOLES_OF_THE_EXAMPLE_IN_LOOPS + example[last:]
        self.assertNotIn("hole_95", looped)
        objects = self.render({"example.py": example, "looped.py": looped})
        self.assertEqual(objects["looped.py"], objects["example.py"])

    def test_a_loop_drawn_around_a_closed_loop_bounds_the_slab_or_the_ring(self):
        loop = square_loop("slab")
        objects = self.render({"solid.py": HEADER + AROUND_A_CLOSED_LOOP % (loop, "inside=(2, 2)"),
                               "solid_anywhere.py": HEADER + AROUND_A_CLOSED_LOOP % (loop, "inside=(15, 15)"),
                               "ring.py": HEADER + AROUND_A_CLOSED_LOOP % (loop, "holes=[[bore]]")})
        for script, volume in (("solid.py", 30 * 30 * 4), ("solid_anywhere.py", 30 * 30 * 4),
                               ("ring.py", (30 * 30 - 25 * math.pi) * 4)):
            with self.subTest(script):
                (name, vertices, triangles), = objects[script]
                self.assertEqual(name, "slab")
                self.assertLess(abs(mesh3mf.volume(vertices, triangles) - volume), 0.002 * volume)


if __name__ == "__main__":
    unittest.main()

"""`brenmoorcad render` as a user runs it: messages, exit codes and the 3MF
files of the examples."""

import math
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402

EXECUTABLE = os.environ.get("BRENMOOR_EXECUTABLE", "")
SOURCE = os.environ.get("BRENMOOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(SOURCE, "examples")

HEADER = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
# A 20 mm square on "xy", drawn point by point and line by line.
SQUARE = """cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(20, 0)
c = cad.point2d(20, 20)
d = cad.point2d(0, 20)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
"""
SQUARE_REGION = "region(loop=[ab, bc, cd, da])"


def smooth_union_volume(k, columns=4000):
    """The volume inside the smooth union of the 60 x 60 x 5 plate and the
    post of radius 10 standing on it from z = 5 to 35, integrated from the
    fields themselves: near the post both are symmetric about its axis (the
    plate's sides are too far away to blend), so the material the blend adds
    is summed over rings, each ring's height found by bisection on the
    blended field. The fields are those of extruded profiles: the larger of
    the lateral and the cap distance. The blend adds the fillet round the foot
    of the post (about 2 pi (10 + k/5) k^2/6) and also lowers the plate's
    underside beneath the post, whose bottom face is only 5 mm above it."""
    def blended(r, z):
        plate = max(z - 5.0, -z)
        post = max(r - 10.0, z - 35.0, 5.0 - z)
        h = min(max((post - plate) * 0.5 / k + 0.5, 0.0), 1.0)
        return plate * h + post * (1 - h) - k * h * (1 - h)

    def last_inside(r, inside, outside):
        for _ in range(40):
            middle = (inside + outside) / 2
            if blended(r, middle) < 0:
                inside = middle
            else:
                outside = middle
        return inside

    width = 40.0  # rings end on r = 10, where the fillet starts at full height
    step = width / columns
    added = 0.0
    for i in range(columns):
        r = (i + 0.5) * step
        above = last_inside(r, 5.0, 5.0 + 2 * k) - 5.0 if r > 10.0 and blended(r, 5.0) < 0 else 0.0
        below = -last_inside(r, 0.0, -2 * k) if blended(r, 0.0) < 0 else 0.0
        added += 2 * math.pi * r * step * (above + below)
    return 60 * 60 * 5 + math.pi * 10 ** 2 * 30 + added


# Every example with the volume of its part in cubic millimetres.
EXAMPLE_VOLUMES = {
    "plate_with_holes.py": 37200 - 675 * math.pi,
    # pi (20^2 - 10^2) 5 + pi (15^2 - 10^2) 25: a revolution keeps its volume
    # in its angular steps.
    "revolved_ring.py": 4625 * math.pi,
    "block_minus_bore.py": 27000 - 750 * math.pi,
    "constrained_bar.py": 5760,
    # Twisting keeps every section's area: 10 x 10 x 40.
    "twisted_post.py": 4000,
    "smooth_union.py": smooth_union_volume(8),
}
# The examples the end-to-end renders check.
RENDERED_EXAMPLES = ["block_minus_bore.py", "constrained_bar.py", "plate_with_holes.py", "revolved_ring.py",
                     "smooth_union.py", "twisted_post.py"]


def usage():
    return ("\nUsage: brenmoorcad render <script.py | project.bmcad> [options]\n\nOptions:\n"
            "  -o, --output <path.3mf>              Output file path (default: <script>.3mf)\n"
            "      --quality preview|standard|high|ultra   Mesh quality (default: standard)\n\n"
            "Examples:\n  brenmoorcad render gears.py\n  brenmoorcad render gears.py -o output.3mf\n"
            "  brenmoorcad render gears.py --quality high\n  brenmoorcad render a.py b.py\n"
            "  brenmoorcad render gears.bmcad\n\n")


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class RenderTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="brenmoor-e2e-")
        self.addCleanup(self.folder.cleanup)
        self.dir = os.path.realpath(self.folder.name)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    @staticmethod
    def read(path):
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def render(self, *arguments, env=None):
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                        "BRENMOOR_VERBOSE")}
        environment.update(env or {})
        done = subprocess.run([EXECUTABLE, "render", *arguments], cwd=self.dir, env=environment,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout, done.stderr

    def test_refused_arguments_print_the_error_and_the_usage(self):
        self.write("a.py", HEADER)
        cases = [
            ((), "Error: No script files specified.\n"),
            (("a.py", "--quality", "High"), "Error: Invalid quality 'High'. Use: preview, standard, high, ultra.\n"),
            (("a.py", "--verbose"), "Error: Unknown option '--verbose'.\n"),
            (("missing.py",), "Error: File not found: missing.py\n"),
        ]
        for arguments, error in cases:
            with self.subTest(arguments=arguments):
                code, out, err = self.render(*arguments)
                self.assertEqual((code, err), (1, error))
                self.assertEqual(out, usage())
        self.assertEqual(len(usage().encode()), 429)  # the 428-byte text and print's newline
        self.assertFalse(os.path.exists(os.path.join(self.dir, "a.3mf")))

    def test_help_prints_the_usage(self):
        self.assertEqual(self.render("--help"), (0, usage(), ""))

    def test_a_python_error_shows_its_traceback(self):
        path = self.write("bad.py", HEADER[:-1] + 'raise ValueError("boom")\n')
        code, out, err = self.render("bad.py")
        self.assertEqual(code, 1)
        self.assertEqual(out, "Rendering bad.py...\n")
        self.assertEqual(err, "Error: Script failed: Execution error: Traceback (most recent call last):\n"
                              '  File "%s", line 4, in <module>\n'
                              '    raise ValueError("boom")\n'
                              "ValueError: boom\n" % path)

    def test_a_model_error_names_the_script_line(self):
        self.write("model.py", HEADER + "\n\n" + 'l = cad.line2d(ref("nop"), ref("nop2"))\n')
        code, out, err = self.render("model.py")
        self.assertEqual(code, 1)
        self.assertEqual(err, "Error: Script failed: Validation error: Script line 7: Cannot find 2D points nop or nop2\n")

    def test_a_revolve_about_a_line_that_does_not_exist_names_the_script_line(self):
        self.write("ring.py", HEADER + 'cad.with_sketch("xy")\na = cad.point2d(10, 0)\nb = cad.point2d(20, 0)\n'
                   'c = cad.point2d(20, 5)\nab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\nca = cad.line2d(c, a)\n'
                   'ring = cad.revolve("xy", region(loop=[ab, bc, ca]), "ax", 360)\n')
        self.assertEqual(self.render("ring.py"), (
            1, "Rendering ring.py...\n", "Error: Script failed: Validation error: Script line 12: Axis line 'ax' not found\n"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "ring.3mf")))

    def test_empty_scripts_and_broken_bundles_give_their_codes(self):
        self.write("empty.py", HEADER)
        os.makedirs(os.path.join(self.dir, "P.BMCAD"))
        self.assertEqual(self.render("empty.py"), (2, "Rendering empty.py...\n",
                                                   "Error: No bodies produced by empty.py.\n"))
        bundle = "Error: 'P.BMCAD' has no main.py — not a valid ZurizireVEZ project bundle.\n"
        self.assertEqual(self.render("P.BMCAD"), (1, "", bundle))
        code, out, err = self.render("empty.py", "P.BMCAD")
        self.assertEqual(code, 2)
        self.assertEqual(err, "Error: No bodies produced by empty.py.\n" + bundle)

    def test_verbose_mesh_logging_goes_to_standard_error_without_settings(self):
        self.write("empty.py", HEADER)
        config = os.path.join(self.dir, "config")
        code, out, err = self.render("empty.py", env={"BRENMOOR_VERBOSE": "MESH", "XDG_CONFIG_HOME": config})
        self.assertEqual(code, 2)
        lines = err.splitlines()
        self.assertIn("[mesh] Queued 0 mesh job(s) for generation.", lines)
        self.assertEqual([line for line in lines if not line.startswith("[mesh] ")],
                         ["Error: No bodies produced by empty.py."])
        self.assertFalse(os.path.exists(config))
        code, out, err = self.render("empty.py", env={"BRENMOOR_VERBOSE": "1", "XDG_CONFIG_HOME": config})
        self.assertIn("[script] Executing script...", err.splitlines())
        self.assertFalse(os.path.exists(config))

    def test_sigterm_ends_the_python_child_and_writes_nothing(self):
        marker = os.path.join(self.dir, "pid")
        self.write("slow.py", HEADER + "import os, time\nopen(%r, 'w').write(str(os.getpid()))\ntime.sleep(30)\n"
                   % marker)
        environment = {k: v for k, v in os.environ.items() if k != "BRENMOOR_VERBOSE"}
        child = subprocess.Popen([EXECUTABLE, "render", "slow.py"], cwd=self.dir, env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30
        while not self.read(marker) and time.monotonic() < deadline:
            time.sleep(0.02)
        child.send_signal(signal.SIGTERM)
        # A render that let the script sleep on would take its 30 s.
        out, err = child.communicate(timeout=15)
        self.assertEqual((child.returncode, out, err), (143, "Rendering slow.py...\n", ""))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "slow.3mf")))
        python = int(self.read(marker))
        with self.assertRaises(ProcessLookupError):
            os.kill(python, 0)

    def test_an_unwritable_destination_fails_before_python_runs(self):
        marker = os.path.join(self.dir, "python-ran")
        self.write("a.py", HEADER + "open(%r, 'w').close()\n" % marker)
        target = os.path.join(self.dir, "missing", "a.3mf")
        code, out, err = self.render("a.py", "-o", target)
        self.assertEqual((code, out), (1, "Rendering a.py...\n"))
        self.assertEqual(err, 'Error: Export failed: Could not write "%s": No such file or directory\n' % target)
        self.assertFalse(os.path.exists(marker))
        if os.geteuid() != 0:  # root writes anywhere
            locked = os.path.join(self.dir, "locked")
            os.makedirs(locked)
            os.chmod(locked, stat.S_IRUSR | stat.S_IXUSR)
            self.addCleanup(os.chmod, locked, stat.S_IRWXU)
            target = os.path.join(locked, "a.3mf")
            code, out, err = self.render("a.py", "-o", target)
            self.assertEqual(code, 1)
            self.assertEqual(err, 'Error: Export failed: Could not write "%s": Permission denied\n' % target)
            self.assertFalse(os.path.exists(marker))

    def test_examples_render_to_closed_parts_of_the_right_volume(self):
        for example in RENDERED_EXAMPLES:
            with self.subTest(example=example):
                output = os.path.join(self.dir, example.replace(".py", ".3mf"))
                code, out, err = self.render(os.path.join(EXAMPLES, example), "-o", output)
                self.assertEqual(code, 0, err)
                self.assertEqual(out, "Rendering %s...\nExported 1 body(s) → %s\n" % (example, output))
                objects = mesh3mf.read_objects(output)
                self.assertEqual(len(objects), 1)
                name, vertices, triangles = objects[0]
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
                expected = EXAMPLE_VOLUMES[example]
                self.assertLess(abs(mesh3mf.volume(vertices, triangles) - expected), 0.005 * expected)

    @unittest.skipUnless(os.environ.get("BRENMOOR_E2E_OPENCL") == "1", "built without OpenCL")
    def test_examples_forced_onto_a_device_name_their_route_and_give_the_same_parts(self):
        # PoCL drives the processor, so only "force" takes it: the log names
        # where each body was meshed, and the part is the processor's own,
        # triangle for triangle.
        routes = ("exact", "GPU (direct)", "GPU (boolean grid)")
        for example in RENDERED_EXAMPLES:
            with self.subTest(example=example):
                output = os.path.join(self.dir, "device_" + example.replace(".py", ".3mf"))
                code, out, err = self.render(os.path.join(EXAMPLES, example), "-o", output,
                                             env={"BRENMOOR_GPU": "force", "BRENMOOR_VERBOSE": "1"})
                self.assertEqual(code, 0, err)
                meshed = re.findall(r"' meshed on (.*)$", out + err, re.MULTILINE)
                self.assertEqual(len(meshed), 1, out + err)
                self.assertIn(meshed[0], routes)
                [(name, vertices, triangles)] = mesh3mf.read_objects(output)
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
                expected = EXAMPLE_VOLUMES[example]
                self.assertLess(abs(mesh3mf.volume(vertices, triangles) - expected), 0.005 * expected)
                if example == "smooth_union.py":
                    self.assertEqual(meshed[0], "GPU (boolean grid)")
                on_processor = os.path.join(self.dir, "processor_" + example.replace(".py", ".3mf"))
                code, out, err = self.render(os.path.join(EXAMPLES, example), "-o", on_processor,
                                             env={"BRENMOOR_GPU": "off"})
                self.assertEqual(code, 0, err)
                self.assertEqual(mesh3mf.read_objects(output), mesh3mf.read_objects(on_processor))

    def test_a_forced_route_without_a_device_says_why_and_meshes_on_the_processor(self):
        drivers = os.path.join(self.dir, "no_drivers")
        os.mkdir(drivers)
        script = os.path.join(EXAMPLES, "smooth_union.py")
        forced = os.path.join(self.dir, "forced.3mf")
        code, out, err = self.render(script, "-o", forced, env={"BRENMOOR_GPU": "force", "OCL_ICD_VENDORS": drivers})
        self.assertEqual(code, 0, err)
        self.assertRegex(err, r"(?m)^Warning: BRENMOOR_GPU=force, but no OpenCL device can be used: .+; "
                              r"meshing on the processor\.$")
        on_processor = os.path.join(self.dir, "processor.3mf")
        code, out, err = self.render(script, "-o", on_processor, env={"BRENMOOR_GPU": "off"})
        self.assertEqual(code, 0, err)
        self.assertNotIn("Warning", err)
        self.assertEqual(mesh3mf.read_objects(forced), mesh3mf.read_objects(on_processor))

    def test_the_plate_is_meshed_exactly_in_few_triangles(self):
        # A union of two extrusions along one direction: flat faces as a few
        # large triangles, the holes' circles keeping their areas.
        output = os.path.join(self.dir, "plate.3mf")
        code, out, err = self.render(os.path.join(EXAMPLES, "plate_with_holes.py"), "-o", output)
        self.assertEqual(code, 0, err)
        name, vertices, triangles = mesh3mf.read_objects(output)[0]
        self.assertEqual(mesh3mf.edge_problems(triangles), [])
        self.assertLessEqual(len(triangles), 10000)
        expected = EXAMPLE_VOLUMES["plate_with_holes.py"]
        self.assertLess(abs(mesh3mf.volume(vertices, triangles) - expected), 0.0005 * expected)


    def test_a_render_that_may_use_a_graphics_processor_gives_the_same_part(self):
        """With a graphics driver listed, a render may go to a device (in a
        static build, through the program beside the executable that carries
        OpenCL); when no device answers, or that program is missing, it meshes
        on the processor: the same part either way."""
        drivers = os.path.join(self.dir, "vendors")
        os.mkdir(drivers)
        self.write("vendors/graphics.icd", "libbrenmoor-test-no-such-driver.so\n")
        alone = os.path.join(self.dir, "alone")
        os.mkdir(alone)
        shutil.copy(EXECUTABLE, alone)
        os.symlink(os.path.join(os.path.dirname(EXECUTABLE), "python"), os.path.join(alone, "python"))
        script = os.path.join(EXAMPLES, "revolved_ring.py")
        parts = {}
        for case, executable, mode in [("processor", EXECUTABLE, "off"), ("listed driver", EXECUTABLE, None),
                                       ("program missing", os.path.join(alone, "brenmoorcad"), None)]:
            with self.subTest(case=case):
                environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "BRENMOOR_GPU")}
                environment["OCL_ICD_VENDORS"] = drivers
                if mode:
                    environment["BRENMOOR_GPU"] = mode
                output = os.path.join(self.dir, case.replace(" ", "_") + ".3mf")
                done = subprocess.run([executable, "render", script, "-o", output], env=environment,
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr)
                parts[case] = mesh3mf.read_objects(output)
                self.assertEqual(parts[case], parts["processor"])

    def render_part(self, name, text):
        """Renders a script written here and reads back its one object."""
        self.write(name, text)
        code, out, err = self.render(name)
        self.assertEqual(code, 0, err)
        output = os.path.join(self.dir, name.replace(".py", ".3mf"))
        self.assertEqual(out, "Rendering %s...\nExported 1 body(s) → %s\n" % (name, output))
        objects = mesh3mf.read_objects(output)
        self.assertEqual(len(objects), 1)
        object_name, vertices, triangles = objects[0]
        self.assertEqual(mesh3mf.edge_problems(triangles), [])
        return object_name, mesh3mf.volume(vertices, triangles)

    def test_a_square_drawn_and_extruded_in_python_becomes_its_body(self):
        name, volume = self.render_part("square.py", HEADER + SQUARE + 'box = cad.extrude("xy", %s, 7)\n' % SQUARE_REGION)
        self.assertEqual(name, "box")
        self.assertAlmostEqual(volume, 20 * 20 * 7, places=3)

    # A 20 x 10 outline of four lines, each with its own end points, joined
    # corner to corner and held at the sketch origin by merges.
    MERGED_OUTLINE = """cad.with_sketch("xy")
a1 = cad.point2d(0, 0)
b1 = cad.point2d(20, 0)
a2 = cad.point2d(20, 0)
b2 = cad.point2d(20, 10)
a3 = cad.point2d(20, 10)
b3 = cad.point2d(0, 10)
a4 = cad.point2d(0, 10)
b4 = cad.point2d(0, 0)
bottom = cad.line2d(a1, b1)
right = cad.line2d(a2, b2)
top = cad.line2d(a3, b3)
left = cad.line2d(a4, b4)
cad.merge_points(a2, b1)
cad.merge_points(a3, b2)
cad.merge_points(a4, b3)
cad.merge_points(b4, a1)
cad.merge_points(a1, %s)
plate = cad.extrude("xy", region(loop=[bottom, right, top, left]), 5)
"""

    def test_an_outline_joined_by_point_merges_extrudes_from_the_origin(self):
        self.write("outline.py", HEADER + self.MERGED_OUTLINE % '"origin_xy"')
        code, out, err = self.render("outline.py")
        self.assertEqual(code, 0, err)
        [(name, vertices, triangles)] = mesh3mf.read_objects(os.path.join(self.dir, "outline.3mf"))
        self.assertEqual(mesh3mf.edge_problems(triangles), [])
        self.assertLess(abs(mesh3mf.volume(vertices, triangles) - 1000), 1000 * 1e-4)
        self.assertAlmostEqual(min(v[0] for v in vertices), 0, places=6)
        self.assertAlmostEqual(min(v[1] for v in vertices), 0, places=6)

    def test_a_merge_into_an_origin_spelled_in_capitals_names_both_points(self):
        self.write("outline.py", HEADER + self.MERGED_OUTLINE % '"origin_XY"')
        code, out, err = self.render("outline.py", env={"BRENMOOR_VERBOSE": "1"})
        self.assertEqual(code, 1)
        error = "Error: Script failed: Validation error: Script line 22: Cannot find 2D points a1 or origin_XY\n"
        self.assertTrue(err.endswith(error), err[-300:])
        self.assertIn("Merge points failed - source 'a1': ✅ found, target 'origin_XY': ❌ missing", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "outline.3mf")))

    def render_parts(self, name, text, *arguments):
        """Renders a script written here and reads back the volume of each object by name."""
        self.write(name, text)
        code, out, err = self.render(name, *arguments)
        self.assertEqual(code, 0, err)
        output = os.path.join(self.dir, name.replace(".py", ".3mf"))
        return {object_name: (mesh3mf.volume(vertices, triangles), triangles)
                for object_name, vertices, triangles in mesh3mf.read_objects(output)}

    def test_sketches_as_people_draw_them_extrude_to_the_volumes_of_their_areas(self):
        square = ("a = cad.point2d(0, 0)\nb = cad.point2d(10, 0)\nc = cad.point2d(10, 10)\nd = cad.point2d(0, 10)\n"
                  "ab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\ncd = cad.line2d(c, d)\nda = cad.line2d(d, a)\n")

        def rectangle(prefix, x0, y0, x1, y1):
            corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
            text = "".join("%s%d = cad.point2d(%r, %r)\n" % (prefix, i, x, y) for i, (x, y) in enumerate(corners))
            return text + "".join("%s%d%d = cad.line2d(%s%d, %s%d)\n" % (prefix, i, (i + 1) % 4, prefix, i, prefix,
                                                                          (i + 1) % 4) for i in range(4))

        sketches = {
            # A circle touching the bottom side from inside, held there.
            "tangent_circle.py": (
                square + "centre = cad.point2d(5, 2)\nround = cad.circle2d(centre, 2)\n"
                "touch = cad.circletangentline(round, ab)\n"
                'plate = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 5)\n'
                'disc = cad.extrude("xy", region(loop=[round]), 5)\n',
                {"plate": 500, "disc": 20 * math.pi}),
            # A tab on its own lines over a stretch of the square's right side.
            "tab.py": (
                square + rectangle("t", 10, 2, 16, 8) +
                'plate = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 5, export=False)\n'
                'tab = cad.extrude("xy", region(loop=[t01, t12, t23, t30]), 5, export=False)\n'
                "part = cad.bool_union(plate, tab)\n",
                {"part": 136 * 5}),
            # A 4 x 4 square in a corner of the 10 x 10: the L around it.
            "corner_pocket.py": (
                square + rectangle("p", 0, 0, 4, 4) +
                'part = cad.extrude("xy", region(loop=[ab, bc, cd, da, rev(p23), rev(p12)]), 5)\n'
                'pocket = cad.extrude("xy", region(loop=[p01, p12, p23, p30]), 2)\n',
                {"part": 84 * 5, "pocket": 16 * 2}),
        }
        for name, (body, volumes) in sketches.items():
            with self.subTest(sketch=name):
                parts = self.render_parts(name, HEADER + 'cad.with_sketch("xy")\n' + body)
                self.assertEqual(sorted(parts), sorted(volumes))
                for part, expected in volumes.items():
                    volume, triangles = parts[part]
                    self.assertEqual(mesh3mf.edge_problems(triangles), [])
                    # Circles are meshed as polygons within the quality's sagitta.
                    self.assertLess(abs(volume - expected), 0.01 * expected, part)

    def test_a_pocket_split_by_a_line_is_meshed_exactly(self):
        # A 40 x 40 plate with two 10 x 20 holes side by side, sharing x = 20:
        # drawn as two rectangles of their own, or with the middle line shared.
        outer = ("a = cad.point2d(0, 0)\nb = cad.point2d(40, 0)\nc = cad.point2d(40, 40)\nd = cad.point2d(0, 40)\n"
                 "ab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\ncd = cad.line2d(c, d)\nda = cad.line2d(d, a)\n")
        forms = {
            "two_rectangles.py": (
                "def rectangle(x0, y0, x1, y1):\n"
                "    p = [cad.point2d(x0, y0), cad.point2d(x1, y0), cad.point2d(x1, y1), cad.point2d(x0, y1)]\n"
                "    return [cad.line2d(p[i], p[(i + 1) % 4]) for i in range(4)]\n"
                "left = rectangle(10, 10, 20, 30)\nright = rectangle(20, 10, 30, 30)\n"
                'plate = cad.extrude("xy", region(loop=[ab, bc, cd, da], holes=[left, right]), 5)\n'),
            "shared_line.py": (
                "p1 = cad.point2d(10, 10)\np2 = cad.point2d(20, 10)\np3 = cad.point2d(30, 10)\n"
                "p4 = cad.point2d(30, 30)\np5 = cad.point2d(20, 30)\np6 = cad.point2d(10, 30)\n"
                "l12 = cad.line2d(p1, p2)\nmiddle = cad.line2d(p2, p5)\nl56 = cad.line2d(p5, p6)\n"
                "l61 = cad.line2d(p6, p1)\nl23 = cad.line2d(p2, p3)\nl34 = cad.line2d(p3, p4)\n"
                "l45 = cad.line2d(p4, p5)\n"
                'plate = cad.extrude("xy", region(loop=[ab, bc, cd, da], '
                "holes=[[l12, middle, l56, l61], [l23, l34, l45, rev(middle)]]), 5)\n"),
        }
        for name, holes in forms.items():
            with self.subTest(form=name):
                self.write(name, HEADER + 'cad.with_sketch("xy")\n' + outer + holes)
                code, out, err = self.render(name, env={"BRENMOOR_VERBOSE": "MESH"})
                self.assertEqual(code, 0, err)
                self.assertIn("[mesh] Extrude 'plate' meshed on exact", err.splitlines())
                [(_, vertices, triangles)] = mesh3mf.read_objects(os.path.join(self.dir, name.replace(".py", ".3mf")))
                self.assertEqual(mesh3mf.edge_problems(triangles), [])
                self.assertEqual(len(triangles), 32)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles), (1600 - 2 * 200) * 5, places=6)

    def test_a_large_thin_plate_with_a_bore_meshes_at_preview(self):
        plate = (
            'cad.with_sketch("xy")\n'
            "a = cad.point2d(0, 0)\nb = cad.point2d(1000, 0)\nc = cad.point2d(1000, 1000)\nd = cad.point2d(0, 1000)\n"
            "ab = cad.line2d(a, b)\nbc = cad.line2d(b, c)\ncd = cad.line2d(c, d)\nda = cad.line2d(d, a)\n"
            'plate = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 3, export=False)\n'
            "o = cad.point(0, 0, -1)\nx = cad.point(1, 0, -1)\ny = cad.point(0, 1, -1)\n"
            'under = cad.create_sketch_plane(o, x, y, name="under")\n'
            'cad.with_sketch("under")\n'
            "centre = cad.point2d(500, 500)\nbore = cad.circle2d(centre, 100)\n"
            'hole = cad.extrude("under", region(loop=[bore]), 5, export=False)\n'
            "part = cad.bool_difference(plate, hole)\n")
        parts = self.render_parts("thin_plate.py", HEADER + plate, "--quality", "preview")
        volume, triangles = parts["part"]
        expected = (1000 * 1000 - math.pi * 100 ** 2) * 3
        self.assertLess(abs(volume - expected), 0.02 * expected)

    def test_constraints_that_cannot_all_hold_fail_the_render_with_their_lines_and_no_file(self):
        # Lines 14 to 19: the sides held upright, the bottom 20 and the top 30.
        rectangle = HEADER + SQUARE + ("cad.horizontal(ab)\ncad.horizontal(cd)\ncad.vertical(bc)\ncad.vertical(da)\n"
                                       "cad.length(ab, 20)\ncad.length(cd, {top})\n"
                                       'box = cad.extrude("xy", %s, 5)\n' % SQUARE_REGION)
        output = os.path.join(self.dir, "rect.3mf")
        self.write("rect.py", rectangle.format(top=30))
        code, out, err = self.render("rect.py")
        self.assertEqual(code, 1, err)
        self.assertEqual(out, "Rendering rect.py...\n")
        self.assertFalse(os.path.exists(output))
        errors = [line for line in err.splitlines() if line.startswith("Error: ")]
        self.assertTrue(errors, err)
        self.assertIn("did not converge", errors[0])
        named = re.search(r"Conflicting constraints at script lines ([0-9, ]+)\.", errors[0])
        self.assertIsNotNone(named, errors[0])
        lines = {int(n) for n in named.group(1).split(", ")}
        self.assertTrue({18, 19} <= lines <= set(range(14, 20)), lines)
        self.assertEqual(len(err.splitlines()), len(set(err.splitlines())))

        # The same rectangle with a top it can have renders without a word.
        self.write("well.py", rectangle.format(top=20))
        self.assertEqual(self.render("well.py")[0::2], (0, ""))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "well.3mf")))

    def test_a_body_whose_region_no_longer_resolves_is_reported_stale(self):
        # The box is made from the square; later dimensions fold the square
        # onto a line (each side's ends at no distance: a length of 0 is
        # refused), so the box keeps its old shape.
        self.write("stale.py", HEADER + SQUARE + 'box = cad.extrude("xy", %s, 5)\n' % SQUARE_REGION +
                   "cad.distance(b, c, 0)\ncad.distance(d, a, 0)\n")
        code, out, err = self.render("stale.py")
        self.assertEqual(code, 0)
        self.assertIn("Warning: Body 'box' (script line 14): its region no longer resolves — keeping its last "
                      "geometry (stale).", err.splitlines())

    def test_a_profile_moved_across_its_revolve_axis_is_reported_stale_with_that_cause(self):
        # A 10 x 10 square 5 from the axis x = 0; the update (as a point drag
        # writes it) moves its inner side to x = -5, across the axis: the
        # tube r 5..15, 10 high, stays: pi (15² - 5²) 10 = 2000 pi.
        script = HEADER + """cad.with_sketch("xy")
p0 = cad.point2d(5, 0)
p1 = cad.point2d(15, 0)
p2 = cad.point2d(15, 10)
p3 = cad.point2d(5, 10)
l0 = cad.line2d(p0, p1)
l1 = cad.line2d(p1, p2)
l2 = cad.line2d(p2, p3)
l3 = cad.line2d(p3, p0)
ax = cad.line2d(cad.point2d(0, 0), cad.point2d(0, 40), construction=True)
body = cad.revolve("xy", region(loop=[l0, l1, l2, l3]), ax, 360)
cad.update({"p0": {"x": -5}, "p3": {"x": -5}})
"""
        self.write("crossed.py", script)
        code, out, err = self.render("crossed.py")
        self.assertEqual(code, 0, err)
        line = next(i + 1 for i, text in enumerate(script.splitlines()) if text.startswith("body ="))
        self.assertIn("Warning: Body 'body' (script line %d): the profile crosses the revolve axis — keeping its "
                      "last geometry (stale)." % line, err.splitlines())
        [(_, vertices, triangles)] = mesh3mf.read_objects(os.path.join(self.dir, "crossed.3mf"))
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / (2000 * math.pi), 1, delta=0.01)

    def test_a_cell_the_grid_budget_coarsens_is_reported_once_per_body(self):
        # A cube: the budget is 320³ cells, so a flatter body takes finer cells.
        grown = HEADER + SQUARE + 'box = cad.extrude("xy", %s, 20)\n' % SQUARE_REGION + \
            "grown = cad.offset(box, 0.5)\ncad.set_cell_size(grown, {cell})\n"
        coarsened = re.compile(r"^Warning: cell 0\.06 mm coarsened to 0\.0[67][0-9] mm for body 'grown': "
                               r"the grid is capped at 320 cells an axis$")
        for cell, expected in [(0.06, 1), (0.25, 0)]:
            with self.subTest(cell=cell):
                self.write("grown.py", grown.format(cell=cell))
                code, out, err = self.render("grown.py")
                self.assertEqual(code, 0, err)
                self.assertEqual(len([line for line in err.splitlines() if coarsened.match(line)]), expected, err)
                self.assertNotIn("coarsened", err if expected == 0 else "")

    def test_python_runs_once_per_render(self):
        runs = os.path.join(self.dir, "runs")
        self.render_part("counted.py", HEADER + "open(%r, 'a').write('x')\n" % runs + SQUARE +
                         'box = cad.extrude("xy", %s, 7)\n' % SQUARE_REGION)
        self.assertEqual(self.read(runs), "x")

    def test_a_component_never_instanced_builds_its_bodies_where_it_stands(self):
        block = "".join("    " + line + "\n" for line in SQUARE.splitlines())
        name, volume = self.render_part("bracket.py", HEADER + 'with cad.component("bracket"):\n' + block +
                                        '    web = cad.extrude("xy", %s, 4)\n    cad.export(web)\n' % SQUARE_REGION)
        self.assertEqual(name, "web")
        self.assertAlmostEqual(volume, 20 * 20 * 4, places=3)

    def test_a_body_exported_twice_is_one_object_under_the_later_name(self):
        block = "".join("    " + line + "\n" for line in SQUARE.splitlines())
        # Lines 1-4 the header, 5 the block, 6-14 the square, 15 the body.
        self.write("twice.py", HEADER + 'with cad.component("bracket"):\n' + block +
                   '    web = cad.extrude("xy", %s, 4)\n    cad.export(web)\n    cad.export(web, name="shell")\n'
                   'i1 = cad.instance("bracket")\n' % SQUARE_REGION)
        code, out, err = self.render("twice.py")
        self.assertEqual(code, 0, err)
        self.assertIn("Warning: Component 'bracket' exports body 'web' twice (script lines 16 and 17); one object "
                      "is kept, named 'shell'.\n", err)
        # One object, named by its instance.
        [(name, vertices, triangles)] = mesh3mf.read_objects(os.path.join(self.dir, "twice.3mf"))
        self.assertEqual(name, "i1")
        self.assertLess(abs(mesh3mf.volume(vertices, triangles) - 20 * 20 * 4), 1e-3)

    def test_an_instance_of_a_component_that_exports_no_body_is_refused(self):
        self.write("instance.py", HEADER + 'with cad.component("bracket"):\n    cad.with_sketch("xy")\n'
                   '    a = cad.point2d(0, 0)\ni1 = cad.instance("bracket", translate=(10, 0, 0))\n')
        self.assertEqual(self.render("instance.py"), (
            1, "Rendering instance.py...\n",
            "Error: Script failed: Validation error: Script line 8: Component 'bracket' exports no body to "
            "instance.\n"))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "instance.3mf")))

    def render_pegs(self):
        output = os.path.join(self.dir, "pegs.3mf")
        code, out, err = self.render(os.path.join(EXAMPLES, "peg_pair.py"), "-o", output)
        self.assertEqual(code, 0, err)
        # No mesh warning between the two lines.
        self.assertEqual(out, "Rendering peg_pair.py...\nExported 2 body(s) → %s\n" % output)
        return {name: (vertices, triangles) for name, vertices, triangles in mesh3mf.read_objects(output)}

    def test_a_peg_placed_twice_and_mated_renders_as_two_pegs(self):
        objects = self.render_pegs()
        self.assertEqual(sorted(objects), ["a", "b"])
        # a stands at x = 30; b lies along -y, its base on a's tip.
        boxes = {"a": [(30, 40), (0, 10), (0, 20)], "b": [(30, 40), (-15, 5), (15, 25)]}
        for name, box in boxes.items():
            with self.subTest(peg=name):
                vertices, triangles = objects[name]
                self.assertLess(abs(mesh3mf.volume(vertices, triangles) - 2000), 0.005 * 2000)
                for axis, (low, high) in enumerate(box):
                    values = [vertex[axis] for vertex in vertices]
                    self.assertAlmostEqual(min(values), low, delta=0.1)
                    self.assertAlmostEqual(max(values), high, delta=0.1)

    # Instance parts are dual-contoured: the moved peg's corners come out of
    # the projection a float step apart and are joined by the repair.
    def test_both_pegs_mesh_closed(self):
        for name, (vertices, triangles) in self.render_pegs().items():
            self.assertEqual(mesh3mf.edge_problems(triangles), [], name)

    def test_a_negative_distance_extrudes_the_other_way(self):
        # On each standard plane and a raised custom one, a 20 mm square
        # extruded by 5 and by -5: the second body is the first mirrored
        # through the sketch plane, with the same true volume.
        tan = math.tan(math.radians(10))
        variants = {"plain": ("", 2000),
                    "drafted": (", draft=10", 2000 + 1000 * tan + 500 / 3 * tan * tan),
                    "twisted": (", twist=90, twist_center=(10, 10)", 2000)}
        planes = ["xy", "yz", "zx", "raised"]
        text = HEADER + ('raised_o = cad.point(0, 0, 3)\nraised_x = cad.point(1, 0, 3)\n'
                         'raised_y = cad.point(0, 1, 3)\n'
                         'raised = cad.create_sketch_plane(raised_o, raised_x, raised_y, name="raised")\n')
        for plane in planes:
            text += SQUARE.replace('"xy"', '"%s"' % plane)
            for variant, (options, _) in variants.items():
                for name, distance in (("up", 5), ("down", -5)):
                    text += '%s_%s_%s = cad.extrude("%s", %s, %d%s)\n' % (
                        plane, variant, name, plane, SQUARE_REGION, distance, options)
        self.write("negative.py", text)
        code, out, err = self.render("negative.py")
        self.assertEqual(code, 0, err)
        self.assertNotIn("Warning", out)
        objects = {name: (vertices, triangles)
                   for name, vertices, triangles in mesh3mf.read_objects(os.path.join(self.dir, "negative.3mf"))}

        def box(vertices):
            return [(min(v[k] for v in vertices), max(v[k] for v in vertices)) for k in range(3)]

        for plane in planes:
            for variant, (_, expected) in variants.items():
                with self.subTest(plane=plane, variant=variant):
                    up = objects["%s_%s_up" % (plane, variant)]
                    down = objects["%s_%s_down" % (plane, variant)]
                    self.assertEqual(mesh3mf.edge_problems(down[1]), [])
                    self.assertLess(abs(mesh3mf.volume(*down) - expected), 0.005 * expected)
                    # Across the normal the two agree.
                    along = [k for k, (a, b) in enumerate(zip(box(up[0]), box(down[0])))
                             if abs(a[0] - b[0]) > 1e-3 or abs(a[1] - b[1]) > 1e-3]
                    self.assertEqual(len(along), 1)
                    (up_low, up_high), (down_low, down_high) = box(up[0])[along[0]], box(down[0])[along[0]]
                    self.assertAlmostEqual(up_high - up_low, 5, places=3)
                    self.assertAlmostEqual(down_high - down_low, 5, places=3)
                    # Each of these planes faces up its axis: the plane is where the first body starts.
                    self.assertAlmostEqual(down_high, up_low, places=3)

    def test_a_render_meshes_only_the_bodies_it_writes(self):
        # The cube is written; the shell around it is hidden and not meshed.
        script = os.path.join(SOURCE, "bench", "hidden_shell.py")
        output = os.path.join(self.dir, "hidden_shell.3mf")
        code, out, err = self.render(script, "-o", output, env={"BRENMOOR_VERBOSE": "MESH"})
        self.assertEqual(code, 0, err)
        self.assertIn("[mesh] Queued 1 mesh job(s) for generation.", err.splitlines())
        [(name, vertices, triangles)] = mesh3mf.read_objects(output)
        self.assertEqual(name, "cube")
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles), 1000, places=3)

    def test_a_square_lofted_to_a_circle_is_closed_at_the_ruled_volume(self):
        # The 40 x 40 square at z = 0 to the 30 mm circle at z = 50.
        text = HEADER + SQUARE.replace("(0, 0)", "(-20, -20)").replace("(20, 0)", "(20, -20)").replace(
            "(0, 20)", "(-20, 20)") + ("top_o = cad.point(0, 0, 50)\ntop_x = cad.point(1, 0, 50)\n"
                                       "top_y = cad.point(0, 1, 50)\n"
                                       'top = cad.create_sketch_plane(top_o, top_x, top_y, name="top")\n'
                                       "cad.with_sketch(top)\ncentre = cad.point2d(0, 0)\n"
                                       "ring = cad.circle2d(centre, 15)\n"
                                       'blend = cad.loft("xy", %s, top, region(loop=[ring]))\n' % SQUARE_REGION)
        name, volume = self.render_part("loft.py", text)
        self.assertEqual(name, "blend")

        # The ruled loft: both outlines at one arc-length step from their
        # first points, the circle turned to lie nearest the square; every
        # section is the blend of the two, so Simpson's rule is exact.
        n = 360
        square = []
        for k in range(n):
            side, f = divmod(4.0 * k / n, 1.0)
            (x0, y0), (x1, y1) = [((-20, -20), (20, -20), (20, 20), (-20, 20))[(int(side) + j) % 4] for j in (0, 1)]
            square.append((x0 + (x1 - x0) * f, y0 + (y1 - y0) * f))
        circle = [(15 * math.cos(2 * math.pi * k / n), 15 * math.sin(2 * math.pi * k / n)) for k in range(n)]
        turn = min(range(n), key=lambda r: sum((square[k][0] - circle[(k + r) % n][0]) ** 2 +
                                              (square[k][1] - circle[(k + r) % n][1]) ** 2 for k in range(0, n, 6)))
        circle = circle[turn:] + circle[:turn]

        def area(points):
            return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1])) / 2

        middle = [((sx + cx) / 2, (sy + cy) / 2) for (sx, sy), (cx, cy) in zip(square, circle)]
        expected = 50 / 6 * (area(square) + 4 * area(middle) + area(circle))
        self.assertLess(abs(volume - expected), 0.005 * expected)

    def test_without_python_3_the_script_fails_with_the_install_hint(self):
        # Every python3 the program looks for is hidden in a private mount
        # namespace, and the search path holds only the system folders.
        self.write("a.py", HEADER)
        hide = ('for p in /usr/bin/python3 /usr/local/bin/python3; do '
                'if [ -e "$p" ]; then mount --bind /dev/null "$p" || exit 99; fi; done; exec "$0" render a.py')
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                        "BRENMOOR_VERBOSE")}
        environment["PATH"] = "/usr/bin:/bin"
        try:
            done = subprocess.run(["unshare", "-rm", "sh", "-c", hide, EXECUTABLE], cwd=self.dir, env=environment,
                                  capture_output=True, text=True, timeout=120)
        except FileNotFoundError:
            self.skipTest("unshare is not installed")
        if done.returncode == 99 or "unshare:" in done.stderr:
            self.skipTest("no private mount namespace here")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (
            1, "Rendering a.py...\n",
            "Error: Script failed: Execution error: Python 3 not found. Install Python 3 to use Python scripting.\n"))


if __name__ == "__main__":
    unittest.main()

"""`brenmoorcad render` as a user runs it: messages, exit codes and the 3MF
files of the examples."""

import math
import os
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

# Every example with the volume of its part in cubic millimetres.
EXAMPLE_VOLUMES = {
    "plate_with_holes.py": 37200 - 675 * math.pi,
    "revolved_ring.py": 4625 * math.pi,
    "block_minus_bore.py": 27000 - 750 * math.pi,
    "constrained_bar.py": 5760,
    "twisted_post.py": 4000,
    "smooth_union.py": 18000 + 3000 * math.pi + 2 * math.pi * (10 + 8 / 5) * 8 ** 2 / 6,
}
# The examples whose commands the program runs today; the others wait for them.
RENDERED_EXAMPLES = []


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
        out, err = child.communicate(timeout=30)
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


if __name__ == "__main__":
    unittest.main()

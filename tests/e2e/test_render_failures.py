"""`brenmoorcad render` where things go wrong: outputs it must not destroy,
stops that must leave nothing running, and failures that must say why."""

import io
import math
import os
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER, SQUARE, SQUARE_REGION  # noqa: E402

# The render with a writer that stops it at one point of the write (see
# RenderStoppedWhileWriting.cpp).
STOPPED_WRITE = os.environ.get("BRENMOOR_STOPPED_WRITE_EXECUTABLE", "")

BOX = HEADER + SQUARE + 't = cad.extrude("xy", %s, 7)\n' % SQUARE_REGION
# A circle of the given radius on "xy".
TINY = HEADER + 'cad.with_sketch("xy")\nc = cad.circle2d(cad.point2d(0, 0), %r)\n'
# Writes its process id, then ignores SIGTERM for up to 30 s, leaving a mark
# each time it is asked to stop.
STUBBORN = HEADER + """import os, signal, time
signal.signal(signal.SIGTERM, lambda number, frame: open("asked", "w").close())
open("pid", "w").write(str(os.getpid()))
for _ in range(3000):
    time.sleep(0.01)
"""


def wait_until(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def living_members(group):
    """The processes of a group that still run (zombies waiting for a reaper do not)."""
    listed = subprocess.run(["ps", "-o", "stat=", "-g", str(group)], capture_output=True, text=True).stdout
    return [line for line in listed.split() if not line.startswith("Z")]


def environment(extra=None):
    variables = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "BRENMOOR_VERBOSE")}
    variables.update(extra or {})
    return variables


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class RenderFailureTest(unittest.TestCase):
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
    def read(path, mode="r"):
        with open(path, mode) as f:
            return f.read()

    def render(self, *arguments, env=None, timeout=60):
        done = subprocess.run([EXECUTABLE, "render", *arguments], cwd=self.dir, env=environment(env),
                              capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def render_stopped_while_writing(self, when, *arguments):
        if not (STOPPED_WRITE and os.path.exists(STOPPED_WRITE)):
            self.skipTest("BRENMOOR_STOPPED_WRITE_EXECUTABLE is not built")
        done = subprocess.run([STOPPED_WRITE, when, *arguments], cwd=self.dir, env=environment(),
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def test_a_fifo_target_is_written_in_place_for_its_reader(self):
        self.write("box.py", BOX)
        fifo = os.path.join(self.dir, "out.fifo")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(self.read(fifo, "rb")), daemon=True)
        reader.start()
        try:
            code, out, err = self.render("box.py", "-o", fifo)
        finally:
            if reader.is_alive():  # a render that never opened the FIFO: let the reader go
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            reader.join(10)
        self.assertEqual((code, out, err), (0, "Rendering box.py...\nExported 1 body(s) → %s\n" % fifo, ""))
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        [(name, vertices, triangles)] = mesh3mf.read_objects(io.BytesIO(received[0]))
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles), 20 * 20 * 7, places=3)
        self.assertEqual(sorted(os.listdir(self.dir)), ["box.py", "out.fifo"])

    def test_a_full_device_reports_its_error_and_stays_a_device(self):
        # /dev/full of a private mount namespace: a tmpfs over /dev that holds
        # only a bind of the device (and an empty file for the child's input),
        # so that even a faulty render could not replace this machine's device.
        self.write("box.py", BOX)
        setup = ('set -e; touch "$1/device"; mount --bind /dev/full "$1/device"; mount -t tmpfs none /dev; '
                 'touch /dev/full /dev/null; mount --bind "$1/device" /dev/full; '
                 '"$2" render box.py -o /dev/full 2>"$1/err" >"$1/out" || echo "exit $?" >"$1/code"; '
                 'test -c /dev/full && echo device >"$1/kind"')
        try:
            done = subprocess.run(["unshare", "-rm", "sh", "-c", setup, "sh", self.dir,
                                   EXECUTABLE], cwd=self.dir, env=environment(), capture_output=True, text=True,
                                  timeout=60)
        except FileNotFoundError:
            self.skipTest("unshare is not installed")
        if done.returncode != 0:
            self.skipTest("no private mount namespace here: " + done.stderr.strip())
        read = lambda name: self.read(os.path.join(self.dir, name))
        self.assertEqual((read("code"), read("out"), read("err")), (
            "exit 1\n", "Rendering box.py...\n",
            'Error: Export failed: Could not write "/dev/full": No space left on device\n'))
        self.assertEqual(read("kind"), "device\n")

    def test_an_output_that_would_replace_an_input_is_refused_before_python_runs(self):
        marker = os.path.join(self.dir, "python-ran")
        script = HEADER + "open(%r, 'w').close()\n" % marker
        self.write("design.py", script)
        self.write("p.bmcad/main.py", script)
        self.write("p.bmcad/notes.txt", "notes")
        self.write("part.3mf", script)
        os.symlink(".", os.path.join(self.dir, "here"))
        # Paths show as the parser made them: against the current folder.
        at = lambda name: os.path.join(self.dir, name)
        refused = lambda output, input: "Error: The output '%s' would overwrite the input '%s'.\n" % (
            at(output), at(input))
        cases = [
            (("design.py", "-o", "design.py"), refused("design.py", "design.py")),
            (("design.py", "-o", "here/design.py"), refused("here/design.py", "design.py")),
            (("p.bmcad", "-o", "p.bmcad/main.py"), refused("p.bmcad/main.py", "p.bmcad")),
            (("p.bmcad", "-o", "p.bmcad/notes.txt"), refused("p.bmcad/notes.txt", "p.bmcad")),
            (("p.bmcad", "-o", "p.bmcad/new.3mf"), refused("p.bmcad/new.3mf", "p.bmcad")),
            (("part.3mf",), "Error: '%s' is not a Python script or a project bundle.\n" % at("part.3mf")),
        ]
        for arguments, error in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.render(*arguments), (1, "", error))
                self.assertFalse(os.path.exists(marker))
        self.assertEqual(self.read(os.path.join(self.dir, "design.py")), script)
        self.assertEqual(self.read(os.path.join(self.dir, "p.bmcad", "main.py")), script)
        self.assertEqual(self.read(os.path.join(self.dir, "p.bmcad", "notes.txt")), "notes")
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "p.bmcad"))), ["main.py", "notes.txt"])
        self.assertEqual(self.read(os.path.join(self.dir, "part.3mf")), script)

    def test_no_output_reaches_a_file_the_bundle_holds_or_links_to(self):
        # The window's layout: a shared library kept outside the bundle and
        # linked in relatively, beside a folder linked within the bundle.
        marker = os.path.join(self.dir, "python-ran")
        script = HEADER + "from lib.std.part import size\nfrom lib.inner.shape import side\n" + \
            "open(%r, 'w').close()\n" % marker
        read_files = {
            "p.bmcad/main.py": script,
            "p.bmcad/lib/__init__.py": "",
            "p.bmcad/parts/__init__.py": "",
            "p.bmcad/parts/shape.py": "side = 2\n",
            "shared/std/__init__.py": "",
            "shared/std/part.py": "size = 3\n",
        }
        for name, text in read_files.items():
            self.write(name, text)
        os.symlink("../../shared/std", os.path.join(self.dir, "p.bmcad/lib/std"))
        os.symlink("../parts", os.path.join(self.dir, "p.bmcad/lib/inner"))
        os.symlink("p.bmcad/main.py", os.path.join(self.dir, "to-main.3mf"))
        os.link(os.path.join(self.dir, "shared/std/part.py"), os.path.join(self.dir, "hard.3mf"))
        at = lambda name: os.path.join(self.dir, name)
        refused = lambda output: (1, "", "Error: The output '%s' would overwrite the input '%s'.\n" % (
            at(output), at("p.bmcad")))
        outputs = [
            # Every file the bundle reads, by the bundle's own paths...
            "p.bmcad/main.py", "p.bmcad/lib/__init__.py", "p.bmcad/lib/std/__init__.py", "p.bmcad/lib/std/part.py",
            "p.bmcad/lib/inner/shape.py", "p.bmcad/parts/shape.py",
            # ...by the path a link leads to...
            "shared/std/part.py", "shared/std/__init__.py",
            # ...a new file in a folder the bundle reaches...
            "p.bmcad/lib/std/new.3mf", "shared/std/new.3mf", "p.bmcad/lib/inner/new.3mf",
            # ...and names elsewhere that lead onto one of its files.
            "to-main.3mf", "hard.3mf",
        ]
        for output in outputs:
            with self.subTest(output=output):
                self.assertEqual(self.render("p.bmcad", "-o", output), refused(output))
                self.assertFalse(os.path.exists(marker))
        for name, text in read_files.items():
            self.assertEqual(self.read(at(name)), text, name)
        self.assertEqual(sorted(os.listdir(at("shared/std"))), ["__init__.py", "part.py"])
        # Beside the bundle the render goes ahead, its library read through the links.
        self.assertEqual(self.render("p.bmcad", "-o", "p.3mf")[0], 2)
        self.assertTrue(os.path.exists(marker))

    def test_a_failed_script_always_says_why(self):
        tmp = os.path.join(self.dir, "tmp")
        os.makedirs(tmp)
        long_error = "x" * 200000 + "END\n"
        failed = "Error: Script failed: Execution error: "
        cases = [
            ("import sys\nsys.exit(3)\n", failed + "Python exited with code 3.\n"),
            ("import os\nos.kill(os.getpid(), 9)\n", failed + "Python was killed by signal 9 (SIGKILL; out of memory?).\n"),
            # Its own SIGTERM after printing records: nobody here asked it to stop.
            (SQUARE + "import os, sys, signal\nsys.stdout.flush()\nos.kill(os.getpid(), signal.SIGTERM)\n",
             failed + "Python was killed by signal 15 (SIGTERM).\n"),
            ("raise KeyboardInterrupt\n", failed + 'Traceback (most recent call last):\n  File "%s", line 5, in '
             "<module>\n    raise KeyboardInterrupt\nKeyboardInterrupt\n" % os.path.join(self.dir, "s.py")),
            ("import sys\nsys.stderr.write(%r)\nsys.exit(1)\n" % long_error,
             failed + "… (%d bytes omitted)\n" % (len(long_error) - 65536) + long_error[-65536:]),
        ]
        for body, error in cases:
            with self.subTest(script=body[:40]):
                self.write("s.py", HEADER + body)
                self.assertEqual(self.render("s.py", env={"TMPDIR": tmp}), (1, "Rendering s.py...\n", error))
                self.assertEqual(os.listdir(tmp), [])
                self.assertFalse(os.path.exists(os.path.join(self.dir, "s.3mf")))

    def test_degenerate_inputs_are_refused_with_their_line(self):
        peg = BOX + """with cad.component("peg"):
    cad.with_sketch("xy")
    p1 = cad.point2d(0, 0)
    p2 = cad.point2d(3, 0)
    p3 = cad.point2d(0, 3)
    s1 = cad.line2d(p1, p2)
    s2 = cad.line2d(p2, p3)
    s3 = cad.line2d(p3, p1)
    prism = cad.extrude("xy", region(loop=[s1, s2, s3]), 2)
    cad.export(prism)
    cad.export_point("base", cad.point(0, 0, 0))
    cad.export_point("tip", cad.point(0, 0, 2))
q = cad.point(50, 0, 0)
r = cad.point(50, 0, 10)
"""
        cases = [
            ("zero instance axis", peg, 'i = cad.instance("peg", axis=(0, 0, 0), angle=90)',
             r"instance\(\) axis must not be \(0, 0, 0\)"),
            ("zero instance scale", peg, 'i = cad.instance("peg", scale=0)', r"instance\(\) scale must not be 0"),
            ("zero rotation axis", BOX, "turned = cad.rotate(t, axis=(0, 0, 0), angle=90)",
             r"rotate\(\) axis must not be \(0, 0, 0\)"),
            ("zero body scale", BOX, "flat = cad.scale(t, 0)", r"scale\(\): factor must not be 0"),
            ("zero body axis scale", BOX, "flat = cad.scale(t, sx=1, sy=1, sz=0)", r"scale\(\): sz must not be 0"),
            ("align anchors at one place", peg + 'i = cad.instance("peg")\n',
             'cad.mate_align(i, "base", "base", q, r)',
             r"Mate-align anchors 'base' and 'base' of instance 'i' are at the same place"),
            ("align targets at one place", peg + 'i = cad.instance("peg")\n', 'cad.mate_align(i, "base", "tip", q, q)',
             r"Mate-align targets 'q' and 'q' are at the same place"),
            ("section resolution 2", BOX, 's = cad.section(t, "xy", resolution=2)',
             r"section\(\) resolution must be between 3 and 4096, got 2"),
            ("projection resolution 0", BOX, 's = cad.project(t, "xy", resolution=0)',
             r"project\(\) resolution must be between 3 and 4096, got 0"),
            ("no depth samples", BOX, 's = cad.project(t, "xy", depth_samples=0)',
             r"project\(\) depth_samples must be between 1 and 1024, got 0"),
            ("loft onto its own plane", BOX, 'l = cad.loft("xy", %s, "xy", %s)' % (SQUARE_REGION, SQUARE_REGION),
             r"Loft requires two distinct, non-coincident planes"),
            # A loop finer than the program resolves: the cause, on the line
            # that made the body.
            ("circle finer than the program resolves", TINY % 1e-9, 'b = cad.extrude("xy", region(loop=[c]), 1)',
             r"the loop is 2e-09 mm across, smaller than the 0.001 mm the program resolves"),
        ]
        for what, before, line, message in cases:
            with self.subTest(what):
                self.write("s.py", before + line + "\n")
                number = (before + line).count("\n") + 1
                code, _, stderr = self.render("s.py")
                self.assertEqual(code, 1, stderr)
                self.assertRegex(stderr, r"Script line %d: .*%s" % (number, message))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "s.3mf")))

    def test_a_revolve_refuses_an_axis_through_its_profile_and_takes_one_along_its_edge(self):
        # The 20 mm square from x = 0 to 20; an axis at x = 5 would fold the
        # part left of it onto the rest and make a tube of radii 5 to 15.
        axes = 'm1 = cad.point2d(5, -5)\nm2 = cad.point2d(5, 25)\nmid = cad.line2d(m1, m2, construction=True)\n'
        through = 'r = cad.revolve("xy", %s, mid, 360)' % SQUARE_REGION
        self.write("s.py", HEADER + SQUARE + axes + through + "\n")
        code, out, err = self.render("s.py")
        self.assertEqual((code, out, err), (
            1, "Rendering s.py...\n", "Error: Script failed: Execution error: Script line %d: Cannot revolve about "
            "'mid': the profile crosses the revolve axis\n" % ((HEADER + SQUARE + axes).count("\n") + 1)))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "s.3mf")))
        # About its left edge (x = 0) the square turns into a solid cylinder of
        # radius 20 and height 20.
        self.write("s.py", HEADER + SQUARE + axes + 'r = cad.revolve("xy", %s, da, 360)\n' % SQUARE_REGION)
        code, out, err = self.render("s.py")
        self.assertEqual(code, 0, err)
        [(name, vertices, triangles)] = mesh3mf.read_objects(os.path.join(self.dir, "s.3mf"))
        self.assertEqual(mesh3mf.edge_problems(triangles), [])
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / (math.pi * 20 ** 2 * 20), 1, delta=0.01)

    def test_a_relative_temporary_folder_is_taken_from_where_the_program_starts(self):
        # The script lies in another folder, where Python runs: "tmp" there
        # does not exist.
        os.makedirs(os.path.join(self.dir, "tmp"))
        self.write("parts/s.py", BOX)
        code, _, stderr = self.render("parts/s.py", env={"TMPDIR": "tmp"})
        self.assertEqual(code, 0, stderr)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "parts", "s.3mf")))
        self.assertEqual(os.listdir(os.path.join(self.dir, "tmp")), [])

    def start_render(self, *arguments, env=None):
        return subprocess.Popen([EXECUTABLE, "render", *arguments], cwd=self.dir, env=environment(env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_stopping_a_script_that_ignores_sigterm_leaves_nothing_running(self):
        tmp = os.path.join(self.dir, "tmp")
        os.makedirs(tmp)
        pid = os.path.join(self.dir, "pid")
        asked = os.path.join(self.dir, "asked")
        self.write("s.py", STUBBORN)
        cases = [((signal.SIGINT, signal.SIGINT), 130), ((signal.SIGHUP, signal.SIGHUP), 129),
                 ((signal.SIGTERM, signal.SIGHUP), 129)]
        for signals, expected in cases:
            with self.subTest(signals=signals):
                render = self.start_render("s.py", env={"TMPDIR": tmp})
                try:
                    self.assertTrue(wait_until(lambda: os.path.exists(pid) and self.read(pid)))
                    python = int(self.read(pid))
                    render.send_signal(signals[0])
                    # The first asks the script to stop, which it ignores; a
                    # second sent before the first was taken would merge with it.
                    self.assertTrue(wait_until(lambda: os.path.exists(asked)))
                    self.assertIsNone(render.poll())
                    render.send_signal(signals[1])
                    out, err = render.communicate(timeout=15)
                finally:
                    if render.poll() is None:
                        render.kill()
                        render.communicate()
                self.assertEqual((render.returncode, out, err), (expected, "Rendering s.py...\n", ""))
                # A script left running would run on for its 30 s.
                self.assertTrue(wait_until(lambda: not living_members(python), 15), living_members(python))
                self.assertEqual(os.listdir(tmp), [])
                self.assertFalse(os.path.exists(os.path.join(self.dir, "s.3mf")))
                os.remove(pid)
                os.remove(asked)

    def test_a_killed_render_takes_its_script_along_and_the_next_run_removes_its_folder(self):
        tmp = os.path.join(self.dir, "tmp")
        os.makedirs(tmp)
        pid = os.path.join(self.dir, "pid")
        self.write("s.py", STUBBORN)
        render = self.start_render("s.py", env={"TMPDIR": tmp})
        try:
            self.assertTrue(wait_until(lambda: os.path.exists(pid) and self.read(pid)))
        finally:
            render.kill()
            render.communicate()
        python = int(self.read(pid))
        self.assertTrue(wait_until(lambda: not living_members(python), 15), living_members(python))
        self.assertEqual(len(os.listdir(tmp)), 1)  # nobody was left to remove it
        self.write("box.py", BOX)
        self.assertEqual(self.render("box.py", env={"TMPDIR": tmp})[0], 0)
        self.assertEqual(os.listdir(tmp), [])

    def test_a_stop_during_the_write_leaves_no_partial_file(self):
        self.write("box.py", BOX)
        output = os.path.join(self.dir, "box.3mf")
        rendering = "Rendering box.py...\n"
        cases = [("before", rendering, False), ("twice", rendering, False),
                 ("after", rendering + "Exported 1 body(s) → %s\n" % output, True)]
        for when, out, written in cases:
            with self.subTest(when=when):
                self.assertEqual(self.render_stopped_while_writing(when, "box.py"), (143, out, ""))
                self.assertEqual(sorted(os.listdir(self.dir)), ["box.3mf", "box.py"] if written else ["box.py"])
                if written:
                    [(name, vertices, triangles)] = mesh3mf.read_objects(output)
                    self.assertAlmostEqual(mesh3mf.volume(vertices, triangles), 20 * 20 * 7, places=3)

    def test_the_next_render_removes_what_a_render_killed_at_its_rename_left(self):
        self.write("box.py", BOX)
        self.assertEqual(self.render_stopped_while_writing("kill", "box.py")[0], -signal.SIGKILL)
        [leftover] = [name for name in os.listdir(self.dir) if name.startswith(".box.3mf.")]
        self.assertEqual(self.render("box.py")[0], 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["box.3mf", "box.py"])

    def test_a_render_of_another_file_into_the_folder_removes_what_a_killed_render_left(self):
        self.write("box.py", BOX)
        self.write("other.py", BOX)
        self.assertEqual(self.render_stopped_while_writing("kill", "box.py")[0], -signal.SIGKILL)
        self.assertEqual(len([name for name in os.listdir(self.dir) if name.startswith(".box.3mf.")]), 1)
        self.assertEqual(self.render("other.py")[0], 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["box.py", "other.3mf", "other.py"])

    def test_a_temporary_folder_that_does_not_exist_is_named_with_its_variable(self):
        self.write("box.py", BOX)
        missing = os.path.join(self.dir, "gone")
        self.assertEqual(self.render("box.py", env={"TMPDIR": missing}), (
            1, "Rendering box.py...\n",
            "Error: Script failed: The temporary folder TMPDIR names, \"%s\", cannot be used: "
            "No such file or directory\n" % missing))
        self.assertEqual(os.listdir(self.dir), ["box.py"])

    def test_a_detached_grandchild_holding_the_output_does_not_stall_the_render_nor_outlive_it(self):
        pid = os.path.join(self.dir, "daemon")
        self.write("g.py", BOX + "import subprocess\n"
                   "daemon = subprocess.Popen(['sleep', '30'], start_new_session=True)\n"
                   "open(%r, 'w').write(str(daemon.pid))\n" % pid)
        try:
            code, out, err = self.render("g.py", timeout=20)
        finally:
            daemon = int(self.read(pid)) if os.path.exists(pid) else None
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, "Rendering g.py...\nExported 1 body(s) → %s\n" % os.path.join(self.dir, "g.3mf"))
        self.assertIsNotNone(daemon)
        # Ended with the script that started it, and reaped: within half the
        # 30 s it would sleep if left alone.
        self.assertTrue(wait_until(lambda: not os.path.exists("/proc/%d" % daemon), 15))

    def test_names_and_folders_a_user_gives_are_taken_and_shown_as_they_are(self):
        exported = lambda name: (
            0, "Rendering %s...\nExported 1 body(s) → %s\n" % (name, os.path.join(self.dir, name[:-3] + ".3mf")), "")
        longest = "x" * 251 + ".py"
        cases = [
            # An empty TMPDIR means none.
            ("box.py", {"TMPDIR": ""}, exported("box.py")),
            # The longest name a folder allows: the temporary file beside it
            # still fits.
            (longest, None, exported(longest)),
            # Control characters in a name reach the terminal escaped.
            ("a\tb.py", None,
             (0, "Rendering a\\tb.py...\nExported 1 body(s) → %s\n" % os.path.join(self.dir, "a\\tb.3mf"), "")),
            ("\x1b[31mred.py", None,
             (0, "Rendering \\x1b[31mred.py...\nExported 1 body(s) → %s\n" % os.path.join(self.dir, "\\x1b[31mred.3mf"), "")),
        ]
        for name, env, expected in cases:
            with self.subTest(name=repr(name)):
                self.write(name, BOX)
                self.assertEqual(self.render(name, env=env), expected)
                [(_, vertices, triangles)] = mesh3mf.read_objects(os.path.join(self.dir, name[:-3] + ".3mf"))
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles), 20 * 20 * 7, places=3)
        self.assertEqual([entry for entry in os.listdir(self.dir) if entry.startswith(".")], [])

    def test_coordinates_beyond_the_working_range_are_refused_on_their_line(self):
        # Far past the working range, and past what a 3MF reader takes: the
        # move is refused before anything is built.
        self.write("far.py", BOX + "t = cad.move(t, dx=2e9)\n")
        self.assertEqual(self.render("far.py"), (
            1, "Rendering far.py...\n", "Error: Script failed: Validation error: Script line %d: move(): dx "
            "must lie within the working range of ±1000000 mm (1 km), not 2000000000\n" % (BOX.count("\n") + 1)))
        self.assertEqual(sorted(os.listdir(self.dir)), ["far.py"])


if __name__ == "__main__":
    unittest.main()

"""Every end of a run takes its whole process tree down: a render stopped by
one signal, and the window program ended by SIGTERM, SIGINT or SIGHUP while
the script it ran on opening still runs. Each script resists in its own way;
all of them write the ids of their processes to "pids" before they make
"ready". After each end no process of the tree and no run folder remains."""

import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_render import EXECUTABLE, HEADER, SQUARE, SQUARE_REGION  # noqa: E402

HAS_WINDOW = bool(EXECUTABLE) and os.path.exists(os.path.join(os.path.dirname(EXECUTABLE), "brenmoorcad-window"))

NOTE = """import os, signal, subprocess, sys, time
def note(pid):
    with open('pids', 'a') as f:
        f.write('%d\\n' % pid)
"""

SCRIPTS = {
    "cooperating": NOTE + "note(os.getpid())\nopen('ready', 'w').close()\ntime.sleep(60)\n",
    "ignoring SIGTERM": NOTE + """signal.signal(signal.SIGTERM, signal.SIG_IGN)
note(os.getpid())
open('ready', 'w').close()
while True:
    time.sleep(0.01)
""",
    "forking": NOTE + """child = os.fork()
if child == 0:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    time.sleep(60)
    os._exit(0)
note(child)
note(os.getpid())
open('ready', 'w').close()
time.sleep(60)
""",
    # A daemon: a grandchild in a session of its own whose parent is gone.
    "setsid grandchild": NOTE + """ready, told = os.pipe()
middle = os.fork()
if middle == 0:
    os.setsid()
    grandchild = os.fork()
    if grandchild == 0:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        os.write(told, b'x')
        time.sleep(60)
        os._exit(0)
    os.read(ready, 1)
    note(grandchild)
    os._exit(0)
os.waitpid(middle, 0)
note(os.getpid())
open('ready', 'w').close()
time.sleep(60)
""",
    "sleeping forever": NOTE + """sleeper = subprocess.Popen(['sleep', '100000'])
note(sleeper.pid)
note(os.getpid())
open('ready', 'w').close()
sleeper.wait()
""",
}

# The members that sleep do so for a minute: an end that waited for them
# instead of ending them would take that long. A wait for an end, or for the
# members to go, is bounded by half of it, far above the 2 s grace before
# signal 9.
BOUND = 30
# The largest projection takes a minute and a half of a quiet machine's
# processor: a render that ran it to its end would take that long.
PROJECTION_BOUND = 45


def wait_until(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def alive(pid):
    """Whether the process exists and has not ended (an ended one whose
    parent is gone is reaped by init at once)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


class RunEndsTestCase(unittest.TestCase):
    def setUp(self):
        self.folder = os.path.realpath(tempfile.mkdtemp(prefix="brenmoor-ends-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.tmp = os.path.join(self.folder, "tmp")
        os.makedirs(self.tmp)
        self.environment = {k: v for k, v in os.environ.items()
                            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "BRENMOOR_VERBOSE")}
        self.environment["TMPDIR"] = self.tmp

    def script(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(HEADER + text)
        for leftover in ("pids", "ready"):
            if os.path.exists(os.path.join(self.folder, leftover)):
                os.remove(os.path.join(self.folder, leftover))
        return path

    def members(self):
        with open(os.path.join(self.folder, "pids")) as f:
            return [int(line) for line in f.read().split()]

    def assert_members_gone(self, members):
        self.assertTrue(wait_until(lambda: not any(alive(pid) for pid in members), BOUND),
                        [pid for pid in members if alive(pid)])

    def assert_nothing_left(self, members):
        self.assert_members_gone(members)
        self.assertEqual(os.listdir(self.tmp), [])

    def start_render(self, path, verbose=False):
        """The render, and (with verbose) the lines of its standard error as they come."""
        environment = dict(self.environment, BRENMOOR_VERBOSE="1") if verbose else self.environment
        render = subprocess.Popen([EXECUTABLE, "render", path], cwd=self.folder, env=environment,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE if verbose else subprocess.DEVNULL,
                                  text=True)
        lines = []
        if verbose:
            self.addCleanup(render.stderr.close)
            reader = threading.Thread(target=lambda: lines.extend(render.stderr), daemon=True)
            reader.start()
            self.addCleanup(reader.join, BOUND)
        return render, lines

    def reached(self, render, lines, marker, seconds):
        """Whether the render's verbose output came to the marker's line in
        time; a render that did not is ended, so that it writes nothing
        into the cases after it."""
        if wait_until(lambda: any(marker in line for line in lines), seconds):
            return True
        render.kill()
        render.wait()
        return False

    def ready(self, process):
        return wait_until(lambda: os.path.exists(os.path.join(self.folder, "ready")) or process.poll() is not None,
                          60) and process.poll() is None

    def end(self, process, sig, bound=BOUND):
        """One signal; answers the exit code and the seconds it took."""
        started = time.monotonic()
        process.send_signal(sig)
        try:
            code = process.wait(timeout=bound)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return code, time.monotonic() - started


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class RenderEndsTest(RunEndsTestCase):
    def test_one_signal_ends_the_render_and_its_whole_tree(self):
        for name, text in SCRIPTS.items():
            with self.subTest(script=name):
                render, _ = self.start_render(self.script("s.py", text))
                self.assertTrue(self.ready(render))
                members = self.members()
                code, seconds = self.end(render, signal.SIGTERM)
                self.assertEqual(code, 128 + signal.SIGTERM)
                self.assertLess(seconds, BOUND)
                self.assert_nothing_left(members)
                self.assertFalse(os.path.exists(os.path.join(self.folder, "s.3mf")))

    def test_a_killed_render_takes_its_whole_tree_along(self):
        # Signal 9 leaves the program no code to run.
        for name, text in SCRIPTS.items():
            with self.subTest(script=name):
                render, _ = self.start_render(self.script("s.py", text))
                self.assertTrue(self.ready(render))
                members = self.members()
                render.kill()
                render.wait()
                self.assert_members_gone(members)

    def test_one_signal_ends_a_render_during_a_projection_at_the_largest_grid(self):
        # Python notes its id last; once it has gone, the render replays and
        # the projection (minutes at this grid) is under way.
        path = self.script("p.py", """cad.with_sketch("xy")
a = cad.point2d(0, 10)
b = cad.point2d(30, 10)
c = cad.point2d(30, 20)
d = cad.point2d(0, 20)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
s = cad.point2d(0, 0)
e = cad.point2d(30, 0)
axis = cad.line2d(s, e, construction=True)
tube = cad.revolve("xy", region(loop=[ab, bc, cd, da]), axis, 360)
shadow = cad.project(tube, "xy", resolution=4096, depth_samples=1024)
""" + NOTE + "note(os.getpid())\nopen('ready', 'w').close()\n")
        render = subprocess.Popen([EXECUTABLE, "render", path], cwd=self.folder, env=self.environment,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(self.ready(render))
        [python] = self.members()
        self.assertTrue(wait_until(lambda: not alive(python), 20))
        self.assertIsNone(render.poll())
        code, seconds = self.end(render, signal.SIGTERM, PROJECTION_BOUND)
        self.assertEqual(code, 128 + signal.SIGTERM)
        self.assertLess(seconds, PROJECTION_BOUND)
        self.assertEqual(os.listdir(self.tmp), [])


# Scripts whose render spends long in one phase once Python has gone (each
# far beyond PHASE_BOUND on a quiet machine), and the stderr line (with
# BRENMOOR_VERBOSE) from which the render is in that phase, if Python's end
# is not enough.
PHASES = {
    # Region tracing and area detection of one long closed spline.
    "sketch": ("""import math
cad.with_sketch("xy")
n = 20000
points = [cad.point2d(50 * math.cos(2 * math.pi * i / n), 50 * math.sin(2 * math.pi * i / n)) for i in range(n)]
outline = cad.spline2d(points, closed=True)
body = cad.extrude("xy", region(loop=[outline]), 5)
""", None),
    # A large sketch whose constraints contradict each other: the solver
    # runs all its iterations.
    "solve": ("""cad.with_sketch("xy")
points = [cad.point2d(i * 1.1, (i % 3) * 0.2) for i in range(20000)]
for i in range(len(points) - 1):
    line = cad.line2d(points[i], points[i + 1])
    cad.length(line, 1)
    cad.horizontal(line)
    cad.vertical(line)
""", None),
    # Eight smooth unions meshed on a fine grid, one after the other.
    "meshing": ("""cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(60, 0)
c = cad.point2d(60, 60)
d = cad.point2d(0, 60)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
plate = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 5, export=False)
top = cad.create_sketch_plane(cad.point(0, 0, 5), cad.point(1, 0, 5), cad.point(0, 1, 5), name="top")
cad.with_sketch("top")
circle = cad.circle2d(cad.point2d(30, 30), 10)
post = cad.extrude("top", region(loop=[circle]), 30, export=False)
for k in range(8):
    part = cad.bool_union(plate, post, blend="smooth", radius=8 + k * 0.1)
    cad.set_cell_size(part, 0.12)
""", "Queued "),
}
# A stop takes milliseconds; the bound is far above that, far below each phase.
PHASE_BOUND = 5


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class RenderPhaseStopsTest(RunEndsTestCase):
    def test_one_signal_ends_a_render_in_every_phase(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name, phase="python"):
                render, _ = self.start_render(self.script("s.py", SCRIPTS["sleeping forever"]))
                self.assertTrue(self.ready(render))
                members = self.members()
                code, seconds = self.end(render, sig, BOUND)
                self.assertEqual(code, 128 + sig)
                self.assertLess(seconds, PHASE_BOUND)
                self.assert_nothing_left(members)
                self.assertFalse(os.path.exists(os.path.join(self.folder, "s.3mf")))
            for phase, (text, marker) in PHASES.items():
                with self.subTest(signal=sig.name, phase=phase):
                    path = self.script("s.py", text + NOTE + "note(os.getpid())\nopen('ready', 'w').close()\n")
                    render, lines = self.start_render(path, marker is not None)
                    self.assertTrue(self.ready(render))
                    [python] = self.members()
                    self.assertTrue(wait_until(lambda: not alive(python), BOUND))
                    if marker:
                        self.assertTrue(self.reached(render, lines, marker, BOUND * 2))
                    self.assertIsNone(render.poll(), "the phase ended before the signal")
                    code, seconds = self.end(render, sig, BOUND)
                    self.assertEqual(code, 128 + sig)
                    self.assertLess(seconds, PHASE_BOUND)
                    self.assertEqual(os.listdir(self.tmp), [])
                    self.assertFalse(os.path.exists(os.path.join(self.folder, "s.3mf")))


def closed_spline(count):
    """A circle of radius 50 as one closed spline through `count` points,
    extruded. The records are written as the module writes them, in one go:
    through the module, 400,000 points take Python alone many seconds."""
    return """import math, sys
cad.with_sketch("xy")
n = %d
head = 'BMCAD1 {"op": "point2d", "name": "q%%d", "args": {"0": %%r, "1": %%r}, "line": 9}\\n'
sys.stdout.write("".join(head %% (i, 50 * math.cos(2 * math.pi * i / n), 50 * math.sin(2 * math.pi * i / n))
                         for i in range(n)))
sys.stdout.write('BMCAD1 {"op": "spline2d", "name": "outline", "args": {"points": [%%s], "closed": true}, '
                 '"line": 10}\\n' %% ", ".join('"q%%d"' %% i for i in range(n)))
sys.stdout.write('BMCAD1 {"op": "extrude", "name": "body", "args": {"plane": "xy", "region": {"loop": '
                 '["outline"]}, "distance": 5}, "line": 11}\\n')
sys.stdout.flush()
""" % count


# Renders stopped where they once held out against one signal: the sketch
# of a spline through 100,000 and 400,000 points (each point's binding to
# its plane used to walk every binding made after it: minutes of work that
# no check interrupted), and a write into a FIFO that nobody reads (the
# open waited for a reader). Each row: the script, whether "s.3mf" is a FIFO,
# and the stderr line (with BRENMOOR_VERBOSE) from which the render is in
# the phase to stop; the signal goes as soon as Python has gone, or that
# line has come. The long cases are not run to their end.
# The 100,000-point spline comes to its meshing in about ten seconds on a
# quiet machine; a suite running beside a full load takes several times that.
MARKER_BOUND = 120

HELD_STOPS = {
    "100,000-point spline": (closed_spline(100000), False, None),
    "400,000-point spline": (closed_spline(400000), False, None),
    # Its mesh of 3.2 million vertices being made, and at its end that much
    # memory to give back; stopped in later phases at 400,000 points it is
    # a check by hand (bench/RESULTS.md), too long for the suite.
    "100,000-point spline, meshing": (closed_spline(100000), False, "Queued "),
    "FIFO without a reader": (SQUARE + "t = cad.extrude(\"xy\", %s, 7)\n" % SQUARE_REGION, True, "Writing "),
}


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class HeldStopsTest(RunEndsTestCase):
    def test_one_signal_ends_a_render_that_used_to_hold_out(self):
        output = os.path.join(self.folder, "s.3mf")
        for name, (text, fifo, marker) in HELD_STOPS.items():
            for sig in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(case=name, signal=sig.name):
                    path = self.script("s.py", text + NOTE + "note(os.getpid())\nopen('ready', 'w').close()\n")
                    if fifo:
                        os.mkfifo(output)
                        self.addCleanup(lambda: os.path.exists(output) and os.remove(output))
                    render, lines = self.start_render(path, marker is not None)
                    self.assertTrue(self.ready(render))
                    [python] = self.members()
                    self.assertTrue(wait_until(lambda: not alive(python), BOUND))
                    if marker:
                        self.assertTrue(self.reached(render, lines, marker, MARKER_BOUND))
                    self.assertIsNone(render.poll(), "the render ended before the signal")
                    code, seconds = self.end(render, sig, BOUND)
                    self.assertEqual(code, 128 + sig)
                    self.assertLess(seconds, PHASE_BOUND)
                    self.assertEqual(os.listdir(self.tmp), [])
                    left = sorted(entry for entry in os.listdir(self.folder) if entry.startswith("."))
                    self.assertEqual(left, [])
                    if fifo:
                        self.assertTrue(stat.S_ISFIFO(os.lstat(output).st_mode))
                        os.remove(output)
                    self.assertFalse(os.path.exists(output))


@unittest.skipUnless(HAS_WINDOW, "this build has no window")
class WindowEndsTest(RunEndsTestCase):
    def start_window(self, path):
        config = os.path.join(self.folder, "config")
        os.makedirs(os.path.join(config, "brenmoorcad"), exist_ok=True)
        # Approved beforehand: the window runs the script as it opens.
        with open(os.path.join(config, "brenmoorcad", "settings.json"), "w") as f:
            json.dump({"ZurizireVEZ.approvedScriptDocumentPaths": [os.path.realpath(path)]}, f)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        environment = dict(self.environment, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                           QT_QPA_PLATFORM="offscreen")
        return subprocess.Popen([EXECUTABLE, path], cwd=self.folder, env=environment,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_a_signal_to_the_window_ends_its_runs_trees_and_quits(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for name, text in SCRIPTS.items():
                with self.subTest(signal=sig.name, script=name):
                    path = self.script("s.py", text)
                    window = self.start_window(path)
                    self.assertTrue(self.ready(window), "the script did not start")
                    members = self.members()
                    code, seconds = self.end(window, sig)
                    self.assertEqual(code, 128 + sig)
                    self.assertLess(seconds, BOUND)
                    self.assert_nothing_left(members)

    def test_a_killed_window_takes_the_tree_of_its_first_run_along(self):
        # Signal 9 leaves the program no code to run; its first run started
        # before the window existed.
        for name, text in SCRIPTS.items():
            with self.subTest(script=name):
                path = self.script("s.py", text)
                window = self.start_window(path)
                self.assertTrue(self.ready(window), "the script did not start")
                members = self.members()
                window.kill()
                window.wait()
                self.assert_members_gone(members)


if __name__ == "__main__":
    unittest.main()

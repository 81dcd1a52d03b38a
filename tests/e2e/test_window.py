"""`brenmoorcad` with a document: what a person sees of the window, driven
with xdotool on a real X server (the display test runs this under an Xvfb of
its own), and the answers given on the terminal before any window opens."""

import colorsys
import ctypes
import ctypes.util
import json
import os
import resource
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_render import EXECUTABLE  # noqa: E402

SOURCE = os.environ.get("BRENMOOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PLATE = os.path.join(SOURCE, "examples", "plate_with_holes.py")
HAS_WINDOW = os.path.exists(os.path.join(os.path.dirname(EXECUTABLE), "brenmoorcad-window"))
ON_DISPLAY = os.environ.get("BRENMOOR_DISPLAY_TESTS") == "1" and bool(os.environ.get("DISPLAY"))


def xdotool(*arguments, timeout=20):
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=timeout)
    return done.stdout.split()


def find_window(name, seconds=60):
    """The id of a visible window whose title matches, or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", name)
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def window_manager_running():
    """Whether a window manager runs: it announces itself on the root window
    by naming a window of its own, and the announcement outlives a manager
    that ended, so the window named must still be there."""
    done = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                          timeout=20)
    if "window id # " not in done.stdout:
        return False
    check = done.stdout.split("window id # ")[1].split()[0]
    return subprocess.run(["xprop", "-id", check, "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                          timeout=20).returncode == 0


def is_active(window):
    """Whether the window takes the keys now: the active window under a
    window manager, the focused one on a bare X server."""
    try:
        if window_manager_running():
            return xdotool("getactivewindow") == [window]
        return xdotool("getwindowfocus", "-f") == [window]
    except subprocess.TimeoutExpired:
        return False


def activate(window, seconds=60):
    """Makes the window the one that takes the keys and waits until it is: a
    key sent before reaches whatever had them, or nothing. Whether it became
    active."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            if window_manager_running():
                xdotool("windowactivate", "--sync", window)
            else:
                xdotool("windowfocus", "--sync", window)
        except subprocess.TimeoutExpired:
            pass
        settle = time.monotonic() + 2
        while time.monotonic() < settle:
            if is_active(window):
                return True
            time.sleep(0.1)
        if time.monotonic() > deadline:
            return False


def press(window, keys, seconds=60):
    """The keys, once the window takes them."""
    activate(window, seconds)
    xdotool("key", keys)


def wait_until(state, seconds):
    """Whether `state()` became true within the time given."""
    deadline = time.monotonic() + seconds
    while not state():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def until_state(act, state, what, attempts=5, seconds=20):
    """Acts, then waits for the state the act brings; acts again while it
    does not come (a key or click that reached nothing on a busy machine),
    and fails naming what never came."""
    for _ in range(attempts):
        act()
        if wait_until(state, seconds):
            return
    raise AssertionError("%s: not after %d tries" % (what, attempts))


def quit_window(window, process):
    """Quits with Ctrl+Q and returns the program's exit code. As with an
    alert, a key pressed before the program made the window active reaches
    nothing: while the program runs on, press again (what the visible windows
    were is written, to tell a lost key from a quit that hangs)."""
    for attempt in range(5):
        press(window, "ctrl+q")
        try:
            return process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            titles = [" ".join(xdotool("getwindowname", w)) for w in xdotool("search", "--onlyvisible", "--name", ".")]
            print("Ctrl+Q #%d left the program running; windows: %r" % (attempt + 1, titles), file=sys.stderr)
    # Still running: where its threads stand, for whoever reads the failure.
    if shutil.which("gdb"):
        children = subprocess.run(["pgrep", "-P", str(process.pid)], capture_output=True, text=True).stdout.split()
        for pid in [str(process.pid)] + children:
            stacks = subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt", "-p", pid],
                                    capture_output=True, text=True, timeout=120)
            print(stacks.stdout[-20000:], file=sys.stderr)
    return process.wait(timeout=20)


def answer_alert(title, keys, answered):
    """Answers the alert and waits for the state the answer brings: the alert
    gone and `answered()` true (the answer stored, the window behind active
    again…). An alert out of sight is not yet an answer. A key pressed while
    the alert is mapped but before the program has made it its active window
    reaches nothing; the alert then stays, and while it stays it takes the
    keys meant for it (it is modal, so nothing reaches the window behind it):
    press again. Fails when the answer never takes."""
    gone = lambda: not xdotool("search", "--onlyvisible", "--name", title)
    for _ in range(5):
        alert = find_window(title, seconds=10)
        if alert is not None:
            press(alert, keys, seconds=10)
        if wait_until(lambda: gone() and answered(), 20):
            return
    raise AssertionError("the alert %r was not answered with %s: %s" % (
        title, keys, "it still stands" if not gone() else "its answer never took"))


class WindowTestCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brenmoor-window-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.environment = dict(os.environ)
        self.environment["XDG_CONFIG_HOME"] = os.path.join(self.folder, "config")
        runtime = os.path.join(self.folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.environment["XDG_RUNTIME_DIR"] = runtime

    def start(self, *arguments, environment=None):
        """The program, its output going to files of the test's folder: a pipe
        nobody reads stops the program once it is full."""
        count = len([name for name in os.listdir(self.folder) if name.startswith("stderr-")])
        paths = [os.path.join(self.folder, "%s-%d.txt" % (stream, count)) for stream in ("stdout", "stderr")]
        with open(paths[0], "w") as out, open(paths[1], "w") as err:
            process = subprocess.Popen([EXECUTABLE, *arguments], env=environment or self.environment,
                                       stdout=out, stderr=err)
        process.output_paths = paths
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    @staticmethod
    def outputs(process):
        """What the program wrote so far: (standard output, standard error)."""
        texts = []
        for path in process.output_paths:
            with open(path, encoding="utf-8", errors="replace") as file:
                texts.append(file.read())
        return tuple(texts)

    def wait_for_window(self, title, process, seconds=60):
        """The window's id; failing, says whether the program still runs and
        what it wrote to its standard error."""
        window = find_window(title, seconds)
        if window is None:
            state = "still runs" if process.poll() is None else "ended with %s" % process.returncode
            self.fail("no window %r within %d s; the program %s; its standard error:\n%s"
                      % (title, seconds, state, self.outputs(process)[1][-3000:]))
        return window

    @staticmethod
    def keep(shot_path, name):
        """The screenshot beside the build's other outputs, for a person to look at."""
        folder = os.path.join(os.path.dirname(os.path.dirname(EXECUTABLE)), "e2e-screenshots")
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["convert", shot_path, os.path.join(folder, name)], check=False, timeout=30)

    def run_approved(self, script):
        """What answering "Run" to the question before a script's first run
        brings: the script's approval stored."""
        canonical = os.path.realpath(script)
        return lambda: canonical in self.settings().get("ZurizireVEZ.approvedScriptDocumentPaths", [])

    def settings(self):
        path = os.path.join(self.environment["XDG_CONFIG_HOME"], "brenmoorcad", "settings.json")
        try:
            with open(path, encoding="utf-8") as file:
                return json.load(file)
        except (OSError, ValueError):
            return {}


@unittest.skipUnless(HAS_WINDOW, "this build has no window")
class BadInputTest(WindowTestCase):
    def test_each_bad_input_has_its_message_and_code(self):
        no_display = {k: v for k, v in self.environment.items()
                      if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        cases = [
            (["--frobnicate"], None, "Error: Unknown option '--frobnicate'."),
            ([os.path.join(self.folder, "missing.py")], None, "Error: File not found: "),
            ([PLATE], no_display, "Error: No display. Use 'brenmoorcad render <script.py>' to render without a window."),
        ]
        for arguments, environment, message in cases:
            with self.subTest(arguments=arguments):
                process = self.start(*arguments, environment=environment)
                process.wait(timeout=20)
                out, err = self.outputs(process)
                self.assertEqual(process.returncode, 1, err)
                self.assertTrue(err.startswith(message), err)
        process = self.start("--help")
        process.wait(timeout=20)
        out, err = self.outputs(process)
        self.assertEqual(process.returncode, 0)
        self.assertIn("Usage: brenmoorcad [script.py", out)

    def test_an_address_space_too_small_for_the_window_is_named(self):
        """Under "ulimit -v" too small for the window, the program says so and
        ends instead of waiting for threads it cannot make."""
        limit = 384 << 20

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        environment = dict(self.environment, QT_QPA_PLATFORM="offscreen")
        process = subprocess.run([EXECUTABLE, PLATE], env=environment, capture_output=True, text=True, timeout=60,
                                 preexec_fn=limited)
        self.assertEqual(process.returncode, 1, process.stderr)
        self.assertTrue(process.stderr.startswith(
            "Error: Not enough memory for the window: its address space is limited to 384 MiB (ulimit -v), "
            "and it needs at least "), process.stderr)

    def test_a_missing_window_program_is_named(self):
        alone = os.path.join(self.folder, "brenmoorcad")
        shutil.copy(EXECUTABLE, alone)
        environment = dict(self.environment, QT_QPA_PLATFORM="offscreen")
        process = subprocess.run([alone, PLATE], env=environment, capture_output=True, text=True, timeout=20)
        self.assertEqual(process.returncode, 1)
        self.assertTrue(process.stderr.startswith("Error: Cannot load the window: "), process.stderr)
        self.assertIn("brenmoorcad-window", process.stderr)


def screenshot_pixels(path):
    """The screen as (width, height, RGB bytes), through ImageMagick's binary PPM."""
    subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:" + path], check=True, timeout=30)
    with open(path, "rb") as file:
        data = file.read()
    fields, offset = [], 0
    while len(fields) < 4:
        while data[offset:offset + 1].isspace():
            offset += 1
        end = offset
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[offset:end])
        offset = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[offset + 1:]


def pixels_of_hue(shot, box, colour, tolerance=12):
    """How many clearly coloured pixels inside box (x0, y0, x1, y1) have the hue
    of colour: text drawn in it, blended with the background at its edges."""
    width, height, rgb = shot
    hue = colorsys.rgb_to_hsv(*(c / 255 for c in colour))[0] * 360
    x0, y0, x1, y1 = box
    count = 0
    for y in range(max(0, y0), min(height, y1)):
        row = rgb[3 * (y * width + x0):3 * (y * width + min(width, x1))]
        for i in range(0, len(row), 3):
            h, s, v = colorsys.rgb_to_hsv(row[i] / 255, row[i + 1] / 255, row[i + 2] / 255)
            distance = abs(h * 360 - hue)
            if s >= 0.35 and v >= 0.3 and min(distance, 360 - distance) <= tolerance:
                count += 1
    return count


@unittest.skipUnless(HAS_WINDOW and ON_DISPLAY, "needs the window and an X display (the display test)")
class WindowOnDisplayTest(WindowTestCase):
    def test_a_script_asks_once_runs_and_quits(self):
        script = os.path.join(self.folder, "plate_with_holes.py")
        shutil.copy(PLATE, script)
        process = self.start(script)
        self.wait_for_window("^Run Python Script\\?$", process)
        answer_alert("^Run Python Script\\?$", "Return", self.run_approved(script))
        canonical = os.path.realpath(script)
        deadline = time.monotonic() + 20
        while canonical not in self.settings().get("ZurizireVEZ.approvedScriptDocumentPaths", []):
            self.assertLess(time.monotonic(), deadline, "the approval was not stored")
            time.sleep(0.1)
        window = self.wait_for_window("^plate_with_holes.py$", process)
        geometry = xdotool("getwindowgeometry", window)
        self.assertIn("1400x900", geometry)
        shot = os.path.join(self.folder, "window.png")
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
        self.assertGreater(os.path.getsize(shot), 0)
        if os.environ.get("BRENMOOR_SCREENSHOT_DIR"):
            shutil.copy(shot, os.environ["BRENMOOR_SCREENSHOT_DIR"])
        self.assertEqual(quit_window(window, process), 0)

        # Approved: the next start asks nothing.
        again = self.start(script)
        window = self.wait_for_window("^plate_with_holes.py$", again)
        self.assertIsNone(find_window("^Run Python Script\\?$", seconds=2))
        self.assertEqual(quit_window(window, again), 0)

    def test_the_script_pane_colours_the_script_and_shows_a_failed_run(self):
        script = os.path.join(self.folder, "plate_with_holes.py")
        shutil.copy(PLATE, script)
        process = self.start(script)
        self.wait_for_window("^Run Python Script\\?$", process)
        answer_alert("^Run Python Script\\?$", "Return", self.run_approved(script))
        window = self.wait_for_window("^plate_with_holes.py$", process)
        shot = os.path.join(self.folder, "pane.ppm")
        # The window stands at the screen's corner, 1400 x 900: the script pane
        # is its right part, the editor above the console and the footer.
        editor, footer = (730, 30, 1400, 560), (730, 790, 1400, 880)
        # The editor is drawn, coloured, within a second or two of the window.
        deadline = time.monotonic() + 30
        while True:
            pixels = screenshot_pixels(shot)
            keywords = pixels_of_hue(pixels, editor, (0xAF, 0x52, 0xDE))
            numbers = pixels_of_hue(pixels, editor, (0x30, 0xB0, 0xC7))
            if (keywords > 10 and numbers > 10) or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        self.assertGreater(keywords, 10, "no keyword colour")
        self.assertGreater(numbers, 10, "no number colour")
        self.assertLess(pixels_of_hue(pixels, footer, (0xFF, 0x3B, 0x30)), 5)

        # Line 3 raises; Execute (the play symbol at the footer's right end) runs the
        # text as edited and the footer shows the error in red. The typing
        # marks the title; keys that reached nothing leave it as it was.
        title = " ".join(xdotool("getwindowname", window))

        def type_the_raise():
            activate(window)
            xdotool("mousemove", "--window", window, "1100", "300", "click", "1")
            xdotool("key", "ctrl+Home", "Down", "Down")
            xdotool("type", "--delay", "20", 'raise ValueError("boom")\n')

        until_state(type_the_raise, lambda: " ".join(xdotool("getwindowname", window)) == title + "*",
                    "the modified mark after typing")
        # Execute stays disabled while the run the alert approved still goes (a
        # slow or loaded machine), and a click on it then does nothing: press it
        # again until the banner shows.
        deadline = time.monotonic() + 60
        while True:
            xdotool("mousemove", "--window", window, "1379", "862", "click", "1")
            pressed = time.monotonic()
            while time.monotonic() < pressed + 3:
                if pixels_of_hue(screenshot_pixels(shot), footer, (0xFF, 0x3B, 0x30)) >= 10:
                    process.kill()
                    return
                time.sleep(0.5)
            self.assertLess(time.monotonic(), deadline, "no error banner")

    def test_no_document_opens_an_untitled_one(self):
        process = self.start()
        window = self.wait_for_window("^Untitled$", process)
        self.assertIsNone(find_window("^Run Python Script\\?$", seconds=1))
        self.assertEqual(quit_window(window, process), 0)


class FolderEvents:
    """The opening and writing of a folder's files, through inotify: a test
    waits for the program to have read a file, not for time to pass."""

    IN_CLOSE_WRITE, IN_CLOSE_NOWRITE, IN_MOVED_TO = 0x08, 0x10, 0x80

    def __init__(self, folder):
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = self.IN_CLOSE_WRITE | self.IN_CLOSE_NOWRITE | self.IN_MOVED_TO
        if libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, "inotify_add_watch")

    def close(self):
        os.close(self.fd)

    def forget(self):
        """Drops what happened so far."""
        try:
            while os.read(self.fd, 65536):
                pass
        except BlockingIOError:
            pass

    def read_after_write(self, name, seconds=30):
        """Whether `name`, written (or renamed into place) after the last
        forget(), was then opened and closed without writing, as the program's
        file watcher reads it, within the time given."""
        written = False
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            offset = 0
            while offset + 16 <= len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                event_name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode(errors="replace")
                offset += 16 + length
                if event_name != name:
                    continue
                if mask & (self.IN_CLOSE_WRITE | self.IN_MOVED_TO):
                    written = True
                elif mask & self.IN_CLOSE_NOWRITE and written:
                    return True
        return False


@unittest.skipUnless(HAS_WINDOW and ON_DISPLAY and shutil.which("openbox") and shutil.which("xprop"),
                     "needs the window, an X display, openbox and xprop")
class WindowManagerCloseTest(WindowTestCase):
    """The window manager's close (Alt+F4 under openbox sends the window
    WM_DELETE_WINDOW) asks before unsaved edits are lost."""

    @classmethod
    def setUpClass(cls):
        cls.manager = None
        if window_manager_running():
            return
        cls.home = tempfile.mkdtemp(prefix="brenmoor-openbox-")
        environment = dict(os.environ, XDG_CONFIG_HOME=cls.home, HOME=cls.home)
        cls.manager = subprocess.Popen(["openbox", "--sm-disable"], env=environment,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not window_manager_running():
            if cls.manager.poll() is not None or time.monotonic() > deadline:
                raise unittest.SkipTest("openbox did not start")
            time.sleep(0.1)

    @classmethod
    def tearDownClass(cls):
        if cls.manager is not None:
            cls.manager.terminate()
            try:
                cls.manager.wait(timeout=20)
            except subprocess.TimeoutExpired:
                cls.manager.kill()
            shutil.rmtree(cls.home, True)

    def close_by_window_manager(self, window):
        """Alt+F4 (again while it reached nothing) until the question stands."""
        until_state(lambda: press(window, "alt+F4"),
                    lambda: bool(xdotool("search", "--onlyvisible", "--name", "^Unsaved Changes$")),
                    "the question on the close", seconds=30)

    def wait_for_title(self, window, test, what):
        deadline = time.monotonic() + 30
        while True:
            title = " ".join(xdotool("getwindowname", window))
            if test(title):
                return title
            self.assertLess(time.monotonic(), deadline, "%s: the title is %r" % (what, title))
            time.sleep(0.1)

    def test_unsaved_edits_are_asked_about_kept_on_cancel_and_saved_on_save(self):
        script = os.path.join(self.folder, "note.py")
        with open(script, "w") as file:
            file.write("\n")
        process = self.start(script)
        window = self.wait_for_window("^note.py", process)
        self.wait_for_title(window, lambda title: not title.endswith("*"), "unmodified")
        # The script pane is the window's right part: type a comment there
        # (again while the typing reached nothing).
        def type_the_comment():
            activate(window)
            xdotool("mousemove", "--window", window, "1100", "300", "click", "1")
            xdotool("key", "ctrl+End")
            xdotool("type", "--delay", "20", "# kept")

        until_state(type_the_comment, lambda: " ".join(xdotool("getwindowname", window)).endswith("*"),
                    "the modified mark")

        # Cancel keeps the window, its text and the file as it was.
        self.close_by_window_manager(window)
        answer_alert("^Unsaved Changes$", "Escape", lambda: is_active(window))
        self.assertIsNone(process.poll(), "the window closed on Cancel")
        self.assertIsNotNone(find_window("^note.py", seconds=5))
        with open(script) as file:
            self.assertEqual(file.read(), "\n")

        # Save writes the text, then the window closes and the program ends.
        self.close_by_window_manager(window)
        answer_alert("^Unsaved Changes$", "Return", lambda: process.poll() is not None)
        self.assertEqual(process.wait(timeout=60), 0, self.outputs(process)[1][-3000:])
        with open(script) as file:
            saved = file.read()
        self.assertIn("# kept", saved)
        self.assertTrue(saved.endswith("\n") and not saved.endswith("\n\n\n"), repr(saved))

    def shoot(self, name):
        shot = os.path.join(self.folder, "shot.png")
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
        self.keep(shot, name)

    def test_a_saved_model_edit_closes_without_a_question_and_a_change_elsewhere_reloads(self):
        """The walk: open the example, draw a line in its sketch, save with
        Ctrl+S (the mark goes and stays once the program's file watcher has
        read its own save back), change the file with another program (the
        window takes the text without a question), close with Ctrl+W (no
        question: nothing is unsaved). Its screenshots, in the build folder's
        e2e-screenshots: walk-1-opened.png, walk-2-edited.png,
        walk-3-saved.png, walk-4-reloaded.png."""
        name = "plate_with_holes.py"
        script = os.path.join(self.folder, name)
        shutil.copy(PLATE, script)
        with open(PLATE) as file:
            original = file.read()
        process = self.start(script)
        self.wait_for_window("^Run Python Script\\?$", process)
        answer_alert("^Run Python Script\\?$", "Return", self.run_approved(script))
        window = self.wait_for_window("^%s$" % name, process)
        self.shoot("walk-1-opened.png")

        # The XY sketch (Ctrl+1), the line tool (L), two clicks in the
        # sketch's empty part, Escape. The sketch takes no clicks while the
        # first run still goes, and a key pressed before the window was
        # active reached nothing: draw again until the title shows the mark.
        for attempt in range(5):
            press(window, "ctrl+1")
            xdotool("mousemove", "--window", window, "150", "700", "click", "1")
            xdotool("key", "l")
            xdotool("mousemove", "--window", window, "150", "700", "click", "1")
            xdotool("mousemove", "--window", window, "400", "720", "click", "1")
            xdotool("key", "Escape")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and not " ".join(xdotool("getwindowname", window)).endswith("*"):
                time.sleep(0.1)
            if " ".join(xdotool("getwindowname", window)).endswith("*"):
                break
        self.wait_for_title(window, lambda title: title == name + "*", "the modified mark after the edit")
        self.shoot("walk-2-edited.png")

        # Ctrl+S: the mark goes, and stays once the watcher has read the save back.
        events = FolderEvents(self.folder)
        self.addCleanup(events.close)
        events.forget()
        until_state(lambda: press(window, "ctrl+s"), lambda: " ".join(xdotool("getwindowname", window)) == name,
                    "the mark gone after Ctrl+S", seconds=30)
        self.assertTrue(events.read_after_write(name), "the file watcher never read the save")
        with open(script) as file:
            saved = file.read()
        self.assertTrue(saved.startswith(original), "the edit is not appended to the script")
        appended = saved[len(original):]
        # The edit's lines follow the script's last line, and the file ends with its newline.
        self.assertTrue(appended[:1].strip() and appended.endswith(")\n"), repr(appended))
        self.assertIn("cad.line2d(", appended)
        self.assertIsNone(find_window("^Script Changed on Disk$", seconds=2), "its own save asked a question")
        self.wait_for_title(window, lambda title: title == name, "the mark after the watcher read the save")
        self.shoot("walk-3-saved.png")

        # Another program changes the saved file: the window takes it over.
        events.forget()
        theirs = saved + "# changed by another program\n"
        with open(script + ".tmp", "w") as file:
            file.write(theirs)
        os.replace(script + ".tmp", script)
        self.assertTrue(events.read_after_write(name), "the file watcher never read the change")
        self.assertIsNone(find_window("^Script Changed on Disk$", seconds=2), "a change of a saved document asked")
        self.wait_for_title(window, lambda title: title == name, "the title after the change")
        self.shoot("walk-4-reloaded.png")

        # Ctrl+W: nothing is unsaved, so it closes without a question, and
        # the file keeps the other program's text.
        # A key pressed before the window is active reaches nothing: press
        # again while the program runs on and asks nothing.
        for attempt in range(5):
            press(window, "ctrl+w")
            deadline = time.monotonic() + 20
            while process.poll() is None and time.monotonic() < deadline:
                self.assertIsNone(find_window("^Unsaved Changes$", seconds=0.2), "Ctrl+W asked about unsaved changes")
            if process.poll() is not None:
                break
        self.assertEqual(process.wait(timeout=60), 0, self.outputs(process)[1][-3000:])
        with open(script) as file:
            self.assertEqual(file.read(), theirs)


def grey_body_pixels(shot, box):
    """The view's shaded body: grey pixels (channels within 12) darker than the background."""
    width, height, rgb = shot
    x0, y0, x1, y1 = box
    found = []
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = rgb[3 * (y * width + x):3 * (y * width + x) + 3]
            if max(r, g, b) - min(r, g, b) <= 12 and 90 <= g <= 215:
                found.append((x, y))
    return found


def colour_at(shot, x, y):
    width, _, rgb = shot
    return tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])


@unittest.skipUnless(HAS_WINDOW and ON_DISPLAY, "needs the window and an X display (the display test)")
class ViewOnDisplayTest(WindowTestCase):
    # The window at the screen's corner: the 3D view is its left part under the
    # toolbar, the body list over the view's top right corner.
    VIEW = (0, 60, 830, 880)
    # Below the view's hint line and left of the body list.
    DRAWING = (0, 100, 650, 880)
    SKETCHES_EYE_AREA = (780, 85, 840, 115)
    # Where the body list's first rows put their eyes once the run has made bodies.
    BODY_EYES_AREA = (668, 212, 690, 270)
    # Bare view: above the projection toggle at the bottom left, below the hint line.
    BACKGROUND = (20, 500)

    def drawn_pixels(self, shot):
        """How many pixels of the view (left of the body list) differ from its background."""
        x0, y0, _, y1 = self.VIEW
        background = colour_at(shot, *self.BACKGROUND)
        width, _, rgb = shot
        count = 0
        for y in range(y0, y1, 2):
            row = rgb[3 * (y * width + x0):3 * (y * width + 650)]
            for i in range(0, len(row), 6):
                if sum(abs(row[i + k] - background[k]) for k in range(3)) > 8:
                    count += 1
        return count

    @staticmethod
    def dark_pixels(pixels, area):
        width, _, rgb = pixels
        x0, y0, x1, y1 = area
        return [(x, y) for y in range(y0, y1) for x in range(x0, x1)
                if max(rgb[3 * (y * width + x):3 * (y * width + x) + 3]) < 110]

    def test_hide_the_sketches_and_select_the_part(self):
        script = os.path.join(self.folder, "plate_with_holes.py")
        shutil.copy(PLATE, script)
        process = self.start(script)
        self.wait_for_window("^Run Python Script\\?$", process)
        answer_alert("^Run Python Script\\?$", "Return", self.run_approved(script))
        window = self.wait_for_window("^plate_with_holes.py$", process)
        shot = os.path.join(self.folder, "view.ppm")
        deadline = time.monotonic() + 40
        # The planes' overlaps are grey too: the part counts once the list has bodies.
        while True:
            pixels = screenshot_pixels(shot)
            if self.dark_pixels(pixels, self.BODY_EYES_AREA) and len(grey_body_pixels(pixels, self.DRAWING)) >= 500:
                break
            self.assertLess(time.monotonic(), deadline, "the part was not drawn")
            time.sleep(0.5)
        self.keep(shot, "view-1-opened.png")

        # The Sketches header's eye hides every sketch plane: the planes' tint goes.
        opened = screenshot_pixels(shot)
        tinted_before = self.drawn_pixels(opened)
        dark = self.dark_pixels(opened, self.SKETCHES_EYE_AREA)
        self.assertTrue(dark, "no eye in the body list's Sketches row")
        eye = (sum(x for x, _ in dark) // len(dark), sum(y for _, y in dark) // len(dark))
        # The view takes no clicks while the model is busy (its meshes may still
        # be on their way): click again if the planes stay.
        hidden = False
        for attempt in range(5):
            xdotool("mousemove", "--window", window, str(eye[0]), str(eye[1]), "click", "1")
            deadline = time.monotonic() + 20
            while not hidden and time.monotonic() < deadline:
                pixels = screenshot_pixels(shot)
                hidden = self.drawn_pixels(pixels) * 3 < tinted_before
                time.sleep(0.5)
            if hidden:
                break
        self.assertTrue(hidden, "the sketch planes still show")
        self.keep(shot, "view-2-sketches-hidden.png")

        # A click on the middle of the part (the block's top) selects it: blue.
        body = grey_body_pixels(pixels, self.DRAWING)
        self.assertGreater(len(body), 500)
        middle = (sum(x for x, _ in body) // len(body), sum(y for _, y in body) // len(body))
        self.assertTrue(middle in set(body), "the part's middle %s is not grey" % (middle,))
        # On a loaded machine a late release makes a long press of the click: click again then.
        for attempt in range(5):
            xdotool("mousemove", "--window", window, str(middle[0]), str(middle[1]), "click", "1")
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                r, g, b = colour_at(screenshot_pixels(shot), *middle)
                if b > r + 60:
                    break
                time.sleep(0.3)
            if b > r + 60:
                break
            xdotool("key", "Escape")
        self.assertGreater(b, r + 60, "the part was not selected: %s" % ((r, g, b),))
        self.keep(shot, "view-3-part-selected.png")

        process.kill()


if __name__ == "__main__":
    unittest.main()

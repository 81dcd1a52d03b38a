"""`brenmoorcad` with a document: what a person sees of the window, driven
with xdotool on a real X server (the display test runs this under xvfb-run),
and the answers given on the terminal before any window opens."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_render import EXECUTABLE  # noqa: E402

SOURCE = os.environ.get("BRENMOOR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PLATE = os.path.join(SOURCE, "examples", "plate_with_holes.py")
HAS_WINDOW = os.path.exists(os.path.join(os.path.dirname(EXECUTABLE), "brenmoorcad-window.so"))
ON_DISPLAY = os.environ.get("BRENMOOR_DISPLAY_TESTS") == "1" and bool(os.environ.get("DISPLAY"))


def xdotool(*arguments, timeout=20):
    done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=timeout)
    return done.stdout.split()


def find_window(name, seconds=20):
    """The id of a visible window whose title matches, or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", name)
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def press(window, keys):
    xdotool("windowfocus", "--sync", window)
    xdotool("key", keys)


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
        process = subprocess.Popen([EXECUTABLE, *arguments], env=environment or self.environment,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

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
                out, err = process.communicate(timeout=20)
                self.assertEqual(process.returncode, 1, err)
                self.assertTrue(err.startswith(message), err)
        process = self.start("--help")
        out, err = process.communicate(timeout=20)
        self.assertEqual(process.returncode, 0)
        self.assertIn("Usage: brenmoorcad [script.py", out)

    def test_a_missing_window_module_is_named(self):
        alone = os.path.join(self.folder, "brenmoorcad")
        shutil.copy(EXECUTABLE, alone)
        environment = dict(self.environment, QT_QPA_PLATFORM="offscreen")
        process = subprocess.run([alone, PLATE], env=environment, capture_output=True, text=True, timeout=20)
        self.assertEqual(process.returncode, 1)
        self.assertTrue(process.stderr.startswith("Error: Cannot load the window: "), process.stderr)
        self.assertIn("brenmoorcad-window.so", process.stderr)


@unittest.skipUnless(HAS_WINDOW and ON_DISPLAY, "needs the window and an X display (the display test)")
class WindowOnDisplayTest(WindowTestCase):
    def test_a_script_asks_once_runs_and_quits(self):
        script = os.path.join(self.folder, "plate_with_holes.py")
        shutil.copy(PLATE, script)
        process = self.start(script)
        alert = find_window("^Run Python Script\\?$")
        self.assertIsNotNone(alert, "no consent alert")
        press(alert, "Return")
        canonical = os.path.realpath(script)
        deadline = time.monotonic() + 20
        while canonical not in self.settings().get("ZurizireVEZ.approvedScriptDocumentPaths", []):
            self.assertLess(time.monotonic(), deadline, "the approval was not stored")
            time.sleep(0.1)
        window = find_window("^plate_with_holes.py$")
        self.assertIsNotNone(window)
        geometry = xdotool("getwindowgeometry", window)
        self.assertIn("1400x900", geometry)
        shot = os.path.join(self.folder, "window.png")
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
        self.assertGreater(os.path.getsize(shot), 0)
        if os.environ.get("BRENMOOR_SCREENSHOT_DIR"):
            shutil.copy(shot, os.environ["BRENMOOR_SCREENSHOT_DIR"])
        press(window, "ctrl+q")
        self.assertEqual(process.wait(timeout=20), 0)

        # Approved: the next start asks nothing.
        again = self.start(script)
        window = find_window("^plate_with_holes.py$")
        self.assertIsNotNone(window)
        self.assertIsNone(find_window("^Run Python Script\\?$", seconds=2))
        press(window, "ctrl+q")
        self.assertEqual(again.wait(timeout=20), 0)

    def test_no_document_opens_an_untitled_one(self):
        process = self.start()
        window = find_window("^Untitled$")
        self.assertIsNotNone(window)
        self.assertIsNone(find_window("^Run Python Script\\?$", seconds=1))
        press(window, "ctrl+q")
        self.assertEqual(process.wait(timeout=20), 0)


if __name__ == "__main__":
    unittest.main()

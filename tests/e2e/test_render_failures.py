"""`brenmoorcad render` where things go wrong: outputs it must not destroy,
stops that must leave nothing running, and failures that must say why."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_render import EXECUTABLE, HEADER, SQUARE, SQUARE_REGION  # noqa: E402

BOX = HEADER + SQUARE + 't = cad.extrude("xy", %s, 7)\n' % SQUARE_REGION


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

    def render(self, *arguments, env=None, timeout=60):
        done = subprocess.run([EXECUTABLE, "render", *arguments], cwd=self.dir, env=environment(env),
                              capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout, done.stderr

    def test_coordinates_beyond_the_format_limit_are_an_export_error(self):
        self.write("far.py", BOX + "t = cad.move(t, dx=2e9)\n")
        self.assertEqual(self.render("far.py"), (
            1, "Rendering far.py...\n", "Error: Export failed: body 't' has coordinates beyond ±1e9 mm.\n"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["far.py"])


if __name__ == "__main__":
    unittest.main()

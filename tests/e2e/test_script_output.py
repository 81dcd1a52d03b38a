"""Whatever a script writes to its standard output, and however (print,
the descriptor itself, a child process, a C library, another thread), every
call still arrives as a command and the text is shown as the script's
output."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402
from test_render import EXECUTABLE, HEADER, SQUARE_REGION  # noqa: E402

SETUP = """import ctypes, os, subprocess, sys, threading
libc = ctypes.CDLL(None)
"""
# The 20 mm square of test_render, pulled up 7 mm, with a way of writing
# between every two calls.
CALLS = ['cad.with_sketch("xy")', "a = cad.point2d(0, 0)", "b = cad.point2d(20, 0)", "c = cad.point2d(20, 20)",
         "d = cad.point2d(0, 20)", "ab = cad.line2d(a, b)", "bc = cad.line2d(b, c)", "cd = cad.line2d(c, d)",
         "da = cad.line2d(d, a)", 't = cad.extrude("xy", %s, 7)' % SQUARE_REGION]
VOLUME = 20 * 20 * 7

# Per way: the line written between the calls, and the text it writes.
WAYS = {
    "print_without_newline": ('print("working", end="")', "working"),
    "stdout_write": ('sys.stdout.write("x")', "x"),
    "descriptor": ('os.write(1, b"raw")', "raw"),
    "buffer": ('sys.stdout.buffer.write(b"buf")', "buf"),
    "buffer_flushed": ('sys.stdout.buffer.write(b"buf"); sys.stdout.buffer.flush()', "buf"),
    "child_process": ('subprocess.run(["printf", "child"])', "child"),
    "shell": ('os.system("printf shell")', "shell"),
    "c_library_write": ('libc.write(1, b"libc", 4)', "libc"),
    "c_stdio": ('libc.printf(b"stdio"); libc.fflush(None)', "stdio"),
    "newline_first": ('os.write(1, b"\\nlead")', "lead"),
}

# Another thread writes to the descriptor while every call is written, among
# them records longer than a pipe takes at once (splines of 400 points).
THREADED = SETUP + """stop = threading.Event()
def chatter():
    while not stop.is_set():
        os.write(1, b"t" * 100)
talker = threading.Thread(target=chatter)
talker.start()
cad.with_sketch("zx")
for row in range(5):
    cad.spline2d([cad.point2d(100 + i, 10 * row + (i % 3)) for i in range(400)], construction=True)
""" + "\n".join(CALLS) + """
stop.set()
talker.join()
"""


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class ScriptOutputTest(unittest.TestCase):
    def test_every_call_arrives_and_the_text_is_shown_as_output_whatever_way_it_is_written(self):
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-output-")
        self.addCleanup(folder.cleanup)
        scripts = {way: SETUP + ("\n" + line + "\n").join(CALLS) + "\n" for way, (line, _) in WAYS.items()}
        scripts["thread"] = THREADED
        for way, script in scripts.items():
            with open(os.path.join(folder.name, way + ".py"), "w") as f:
                f.write(HEADER + script)
        for way in scripts:
            with self.subTest(way):
                # The output reaches standard error in verbose renders, as
                # the script's own, line by line.
                run = subprocess.run([EXECUTABLE, "render", way + ".py"], cwd=folder.name, capture_output=True,
                                     text=True, timeout=300, env=dict(os.environ, BRENMOOR_VERBOSE="1"))
                self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                [(name, vertices, triangles)] = mesh3mf.read_objects(os.path.join(folder.name, way + ".3mf"))
                self.assertEqual(name, "t")
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / VOLUME, 1, delta=1e-3)
                shown = [line.split("Script output: ", 1)[1] for line in run.stderr.splitlines()
                         if "Script output: " in line]
                self.assertNotIn("BMCAD1", "".join(shown))
                if way == "thread":
                    self.assertEqual(set("".join(shown)), {"t"})
                    self.assertEqual(len("".join(shown)) % 100, 0)
                    self.assertGreater(len(shown), 0)
                else:
                    text = WAYS[way][1]
                    self.assertEqual("".join(shown), text * (len(CALLS) - 1), shown)


if __name__ == "__main__":
    unittest.main()

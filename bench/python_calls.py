#!/usr/bin/env python3
"""Times a design script of 10,000 calls through the scripting module.

    python3 bench/python_calls.py [calls]

Prints the wall time of the whole Python process (start-up included, as the
program runs it) and the time of the calls alone, measured in this process.
"""

import contextlib
import io
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON_DIR = os.path.join(ROOT, "python")


def design_script(calls):
    """A sketch of many squares: points, lines, constraints, bodies, updates."""
    lines = ["from brenmoorcad import *", "cad = ZurizireVEZ()", 'cad.with_sketch("xy")',
             "w = cad.variable(2, fixed=False)"]
    count = 2
    square = 0
    while count < calls:
        s = square
        x = (s % 100) * 12.5
        y = (s // 100) * 12.5
        lines += [
            "p%d_1 = cad.point2d(%r, %r)" % (s, x, y),
            "p%d_2 = cad.point2d(%r, %r)" % (s, x + 10, y),
            "p%d_3 = cad.point2d(%r, %r)" % (s, x + 10, y + 10),
            "p%d_4 = cad.point2d(%r, %r)" % (s, x, y + 10),
            "l%d_1 = cad.line2d(p%d_1, p%d_2)" % (s, s, s),
            "l%d_2 = cad.line2d(p%d_2, p%d_3)" % (s, s, s),
            "l%d_3 = cad.line2d(p%d_3, p%d_4, construction=True)" % (s, s, s),
            "l%d_4 = cad.line2d(p%d_4, p%d_1)" % (s, s, s),
            "cad.horizontal(line=l%d_1)" % s,
            "cad.distance(p0=p%d_1, p1=p%d_2, distance=2 * w + 6)" % (s, s),
            'b%d = cad.extrude("xy", region(loop=[l%d_1, rev(l%d_2), l%d_3, l%d_4], inside=(%r, %r)), 5, '
            'quality="standard")' % (s, s, s, s, s, x + 5, y + 5),
            'cad.update({p%d_3: {"x": %r, "y": %r}})' % (s, x + 10.5, y + 10.25),
        ]
        count += 12
        square += 1
    return "\n".join(lines) + "\n", count


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    source, made = design_script(calls)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "main.py")
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(source)
        environment = dict(os.environ, PYTHONPATH=PYTHON_DIR, PYTHONDONTWRITEBYTECODE="1")
        start = time.perf_counter()
        result = subprocess.run([sys.executable, path], capture_output=True, text=True, env=environment)
        process_seconds = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit(result.stderr)
        empty = os.path.join(folder, "empty.py")
        with open(empty, "w", encoding="utf-8") as handle:
            handle.write("from brenmoorcad import *\ncad = ZurizireVEZ()\n")
        start = time.perf_counter()
        subprocess.run([sys.executable, empty], check=True, env=environment)
        startup_seconds = time.perf_counter() - start
    records = result.stdout.count("BMCAD1 ")

    sys.path.insert(0, PYTHON_DIR)
    from brenmoorcad import _stream
    code = compile(source, "main.py", "exec")
    _stream.reset()
    start = time.perf_counter()
    with contextlib.redirect_stdout(io.StringIO()):
        exec(code, {"__name__": "__main__"})
    calls_seconds = time.perf_counter() - start

    print("calls in script:          %d (%d records printed)" % (made, records))
    print("python3 process, total:   %.3f s" % process_seconds)
    print("python3 start-up alone:   %.3f s" % startup_seconds)
    print("calls alone (in process): %.3f s (%.1f us per call)" % (calls_seconds, calls_seconds / made * 1e6))


if __name__ == "__main__":
    main()

"""Runs design scripts against the scripting module in this process and
returns the command records they print."""

import contextlib
import io
import json
import os
import subprocess
import sys

from brenmoorcad import _stream

PREAMBLE = "from brenmoorcad import *\ncad = ZurizireVEZ()\n"
PYTHON_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "python"))
BOOTSTRAP = os.path.join(PYTHON_DIR, "brenmoorcad", "_bootstrap.py")


def program_command(path):
    """The interpreter's command line for a script file, as the program runs it."""
    return [sys.executable, "-S", BOOTSTRAP, path]


def records_of(output):
    return [json.loads(line[len("BMCAD1 "):]) for line in output.splitlines() if line.startswith("BMCAD1 ")]


def run_output(source, filename="design.py"):
    """Everything the script prints; the script starts with the usual preamble."""
    _stream.reset()
    code = compile(PREAMBLE + source, filename, "exec")
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        exec(code, {"__name__": "__main__"})
    return buffer.getvalue()


def run_output_in_pieces(source, filename="design.py"):
    """The same for a script run as the bootstrap runs it: compiled (or
    written) in pieces when it is long."""
    from brenmoorcad._launch import compiled

    _stream.reset()
    buffer = io.StringIO()
    namespace = {"__name__": "__main__"}
    with contextlib.redirect_stdout(buffer):
        for code in compiled((PREAMBLE + source).encode("utf-8"), filename):
            exec(code, namespace)
    return buffer.getvalue()


def run_to_failure(source, filename="design.py"):
    """What the script prints before it fails, and the exception it fails with."""
    _stream.reset()
    code = compile(PREAMBLE + source, filename, "exec")
    buffer = io.StringIO()
    try:
        with contextlib.redirect_stdout(buffer):
            exec(code, {"__name__": "__main__"})
    except Exception as error:
        return buffer.getvalue(), error
    return buffer.getvalue(), None


def run(source):
    """The records the script prints, in order."""
    return records_of(run_output(source))


def last(source):
    """The record of the script's last call, without its line number."""
    record = run(source)[-1]
    del record["line"]
    return record


def run_process(source, path):
    """Runs a script file with the real interpreter, as the program does."""
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(source)
    environment = dict(os.environ, PYTHONPATH=PYTHON_DIR, PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run(program_command(path), capture_output=True, text=True, env=environment, timeout=60)


def run_process_read_slowly(source, path):
    """The same, its standard output read a page at a time with pauses, as
    a busy program reads it: the pipe fills, and writes larger than it holds
    go in parts.  Answers the output's text."""
    import time

    with open(path, "w", encoding="utf-8") as handle:
        handle.write(source)
    environment = dict(os.environ, PYTHONPATH=PYTHON_DIR, PYTHONDONTWRITEBYTECODE="1")
    with subprocess.Popen(program_command(path), stdout=subprocess.PIPE, env=environment) as process:
        chunks = []
        chunk = process.stdout.read1(4096)
        while chunk:
            chunks.append(chunk)
            time.sleep(0.0005)
            chunk = process.stdout.read1(4096)
        process.wait(60)
    return b"".join(chunks).decode("utf-8")

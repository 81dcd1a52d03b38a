# The window keeps an interpreter ready for a document's next run as
# `python3 -S <this file> <start pipe> <script>` (never imported): the package
# is imported ahead, then the program writes the script and one byte into the
# start pipe, and the script runs as the bootstrap runs it.  The process
# serves that one run and ends with it, so nothing a script leaves behind
# reaches the next one.
import sys
sys.path[0] = sys.argv[2].rpartition("/")[0]
from brenmoorcad._launch import launch, wait_for_start
# Ahead as well: compile()'s first use builds Python's syntax tree classes.
compile("", "", "exec")
wait_for_start(sys.argv.pop(1))
del sys, wait_for_start
try:
    launch()
except BaseException as error:
    error.__traceback__ = error.__traceback__.tb_next
    raise


def end(sys, atexit, gc, posix):
    """Ends the process as the interpreter's exit would for the script (its
    threads, its exit functions, its objects' finalizers, the streams),
    without taking the interpreter apart: the process goes anyway, and that
    took longer than a short script's run."""
    threading = sys.modules.get("threading")
    if threading is not None:
        threading._shutdown()
    atexit._run_exitfuncs()
    sys.modules["__main__"].__dict__.clear()
    gc.collect()
    code = 0
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:
            code = 120
    posix._exit(code)


import atexit, gc, posix, sys  # noqa: E402
end(sys, atexit, gc, posix)

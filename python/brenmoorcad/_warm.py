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

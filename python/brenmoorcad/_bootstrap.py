# The program runs a design script that does not start with the scripting
# package's import as `python3 -S <this file> <script>` (never imported; see
# _launch).  The script's folder replaces this file's first on the search
# path before anything is imported, and a failure's traceback loses this
# file's frame (launch drops its own), so that it reads exactly as it does for
# `python3 <script>`.
import sys
sys.path[0] = sys.argv[1].rpartition("/")[0]
from brenmoorcad._launch import launch
del sys
try:
    launch()
except BaseException as error:
    error.__traceback__ = error.__traceback__.tb_next
    raise

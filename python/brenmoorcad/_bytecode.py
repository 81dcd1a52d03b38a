"""Compiled code of the standard library and of this package, kept in the
program's own bytecode folder.

The program runs a script with bytecode writing off and with a bytecode folder
of its own (PYTHONPYCACHEPREFIX, a private folder named "zurizirevez-nopyc"),
so Python compiled every standard module a script uses, and this package,
anew on each run: most of the time of a short script.  Those modules change
only when Python or the program is installed again, so their compiled code is
written into that folder once, at the end of a run, and Python reads it there
on later runs after checking it against the source's time and size.  A user's
own modules are never written: an edit is always seen, even one that keeps the
file's size within the same second.
"""

import atexit
import sys

# The posix module itself, which os wraps: importing os costs a script that
# needs nothing else from it several milliseconds, and Python starts without
# it when the site module is skipped.
from posix import geteuid, stat

_SEP = "/"

FOLDER_NAME = "zurizirevez-nopyc"
# Third-party packages can sit below the standard library's folder; they are
# the user's, not Python's.
_PACKAGE_FOLDERS = ("site-packages", "dist-packages")


def private_folder():
    """The bytecode folder when it is the program's own: the name it gives,
    the user's, and writable by no one else (as the program requires before it
    hands the folder to Python).  Otherwise nothing is written."""
    prefix = sys.pycache_prefix
    if not sys.dont_write_bytecode or not prefix or prefix.rstrip(_SEP).rpartition(_SEP)[2] != FOLDER_NAME:
        return None
    try:
        folder = stat(prefix)
    except OSError:
        return None
    if folder.st_uid != geteuid() or folder.st_mode & 0o022:
        return None
    return prefix


def _roots():
    standard = getattr(sys, "_stdlib_dir", None)
    if standard is None:
        import os  # interpreters before 3.11

        standard_module = getattr(os, "__file__", None)
        standard = os.path.dirname(standard_module) if standard_module else None
    package = __file__
    if not package.startswith(_SEP):
        import os  # a relative entry of the search path

        package = os.path.abspath(package)
    return (standard.rstrip(_SEP) + _SEP if standard else None), package.rpartition(_SEP)[0] + _SEP


def _is_cached_kind(origin, roots):
    standard, package = roots
    if origin.startswith(package):
        return True
    if standard is None or not origin.startswith(standard):
        return False
    return origin[len(standard):].split(_SEP, 1)[0] not in _PACKAGE_FOLDERS


def _magic_number():
    bootstrap = sys.modules.get("_frozen_importlib_external")
    return getattr(bootstrap, "MAGIC_NUMBER", None)


def _is_fresh(origin, cached, magic):
    """What the import system checks before it uses a compiled file."""
    try:
        with open(cached, "rb") as handle:
            header = handle.read(16)
        source = stat(origin)
    except OSError:
        return False
    if len(header) < 16 or (magic is not None and header[:4] != magic) or header[4:8] != b"\0\0\0\0":
        return False
    return (int.from_bytes(header[8:12], "little") == int(source.st_mtime) & 0xFFFFFFFF
            and int.from_bytes(header[12:16], "little") == source.st_size & 0xFFFFFFFF)


def stale_modules():
    """The loaded standard and package modules whose compiled code is missing
    or out of date in the bytecode folder."""
    roots = _roots()
    magic = _magic_number()
    stale = []
    for module in list(sys.modules.values()):
        spec = getattr(module, "__spec__", None)
        origin = getattr(spec, "origin", None)
        cached = getattr(spec, "cached", None)
        if not isinstance(origin, str) or not origin.endswith(".py") or not cached:
            continue
        if not hasattr(spec.loader, "get_code") or not _is_cached_kind(origin, roots):
            continue
        if not _is_fresh(origin, cached, magic):
            stale.append(spec)
    return stale


def write_stale_modules():
    """Compiles the stale modules into the program's bytecode folder; writing
    stays off for everything the script imports afterwards."""
    if private_folder() is None:
        return
    stale = stale_modules()
    if not stale:
        return
    sys.dont_write_bytecode = False
    try:
        for spec in stale:
            try:
                spec.loader.get_code(spec.name)
            except Exception:  # a module that cannot be compiled again is simply left out
                pass
    finally:
        sys.dont_write_bytecode = True


def install():
    """Writes at the end of the run, so that the standard modules the script
    itself imports are kept as well."""
    if private_folder() is not None:
        atexit.register(write_stale_modules)

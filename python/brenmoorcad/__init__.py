"""BrenmoorCAD's scripting module.

A design script starts with::

    from brenmoorcad import *
    cad = ZurizireVEZ()

and then calls methods of `cad`; each call prints one "BMCAD1 " command record
on standard output, which the program reads to build the design.
"""

from . import _bytecode, _launch
from ._cad import ZurizireVEZ, ref, region, rev
from ._values import CADUsageError, Point, install_refusal_hook

_bytecode.install()
install_refusal_hook()
_launch.prepare()
# Last: nothing of this package is imported from the design's folder.
_launch.add_design_folder()

inf = float("inf")
nan = float("nan")

# The origins of the standard sketch planes: the program binds these names,
# and recorded lines use them (a line from the origin, a constraint on it).
origin_xy = Point("origin_xy")
origin_yz = Point("origin_yz")
origin_zx = Point("origin_zx")

__all__ = ["ZurizireVEZ", "region", "rev", "ref", "inf", "nan", "origin_xy", "origin_yz", "origin_zx"]

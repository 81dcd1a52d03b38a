"""BrenmoorCAD's scripting module.

A design script starts with::

    from brenmoorcad import *
    cad = ZurizireVEZ()

and then calls methods of `cad`; each call prints one "BMCAD1 " command record
on standard output, which the program reads to build the design.
"""

from ._cad import ZurizireVEZ, ref, region, rev
from ._values import CADUsageError

inf = float("inf")
nan = float("nan")

__all__ = ["ZurizireVEZ", "region", "rev", "ref", "inf", "nan"]

"""The scripting module under its other name; the same objects as `brenmoorcad`."""

from brenmoorcad import *  # noqa: F401,F403
from brenmoorcad import CADUsageError, __all__  # noqa: F401

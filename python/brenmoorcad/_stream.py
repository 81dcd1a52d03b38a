"""The command stream: one "BMCAD1 " JSON record per call, and the name of the
variable a call's result is assigned to.

The assignment target is read from the caller's bytecode: the instruction that
follows the running call stores its result.  Decoding the raw code bytes (not
`dis`) keeps this cheap for scripts with many thousands of calls, and the
result is cached per call site.
"""

import dis
import json
import linecache
import re
import sys
from bisect import bisect_right

RECORD_PREFIX = "BMCAD1 "

_OP = dis.opmap
_CACHE = _OP.get("CACHE", -1)
_EXTENDED_ARG = dis.EXTENDED_ARG
_NOP = _OP.get("NOP", -1)
# A walrus or a chained assignment duplicates the value before storing it.
_COPY = _OP.get("COPY", -1)
_DUP_TOP = _OP.get("DUP_TOP", -1)
_STORE_GLOBALISH = {_OP[n] for n in ("STORE_NAME", "STORE_GLOBAL") if n in _OP}
_STORE_FAST = _OP.get("STORE_FAST", -1)
_STORE_DEREF = _OP.get("STORE_DEREF", -1)
# Superinstructions whose first store (oparg >> 4) takes the call's result.
_STORE_FAST_PAIRS = {_OP[n] for n in ("STORE_FAST_LOAD_FAST", "STORE_FAST_STORE_FAST") if n in _OP}
_RETURN_VALUE = _OP.get("RETURN_VALUE", -1)

# Per code object: its raw bytes and its table of line starts.  Both are
# built once: asking a frame for its line scans the line table from the start,
# which is quadratic over a long straight script.  The caches are keyed by the
# code object's id (hashing a code object hashes all its constants), and keep
# the object alive so that its id is not reused.
_code_info = {}
_targets = {}
_NO_TARGET = object()
# The call's result is returned: the caller's assignment names it.
_RETURNED = object()
_RETURN_DEPTH = 16

_ASSIGNMENT_LINE = re.compile(r"\s*([A-Za-z_]\w*)\s*(?::[^=]*)?=(?!=)")


def _local_name(code, index):
    lookup = getattr(code, "_varname_from_oparg", None)
    if lookup is not None:
        return lookup(index)
    return code.co_varnames[index]


def _deref_name(code, index):
    lookup = getattr(code, "_varname_from_oparg", None)
    if lookup is not None:
        return lookup(index)
    return (code.co_cellvars + code.co_freevars)[index]


class _CodeInfo:
    __slots__ = ("code", "raw", "line_starts", "lines")

    def __init__(self, code):
        self.code = code
        self.raw = code.co_code
        if hasattr(code, "co_lines"):
            spans = [(start, line) for start, _end, line in code.co_lines()]
        else:
            spans = list(dis.findlinestarts(code))
        self.line_starts = [start for start, _ in spans]
        self.lines = [line for _, line in spans]


def _info(code):
    info = _code_info.get(id(code))
    if info is None:
        info = _CodeInfo(code)
        _code_info[id(code)] = info
    return info


def call_line(frame):
    """The script line of the call that `frame` is running."""
    info = _info(frame.f_code)
    index = bisect_right(info.line_starts, frame.f_lasti) - 1
    line = info.lines[index] if index >= 0 else None
    return line if line is not None else frame.f_lineno


def _decode_target(code, lasti):
    raw = _info(code).raw
    # lasti is the running call instruction (or its last inline cache entry);
    # the store, if any, is the next real instruction.
    i = lasti + 2
    end = len(raw)
    extended = 0
    while i < end:
        op = raw[i]
        arg = raw[i + 1] | extended
        i += 2
        if op == _CACHE:
            continue
        if op == _EXTENDED_ARG:
            extended = arg << 8
            continue
        extended = 0
        if op == _NOP or op == _DUP_TOP or (op == _COPY and arg == 1):
            continue
        if op in _STORE_GLOBALISH:
            return code.co_names[arg]
        if op == _STORE_FAST:
            return _local_name(code, arg)
        if op in _STORE_FAST_PAIRS:
            return _local_name(code, arg >> 4)
        if op == _STORE_DEREF:
            return _deref_name(code, arg)
        if op == _RETURN_VALUE:
            return _RETURNED
        return None
    return None


def _target_from_source(frame):
    line = linecache.getline(frame.f_code.co_filename, frame.f_lineno)
    match = _ASSIGNMENT_LINE.match(line)
    return match.group(1) if match else None


def assignment_target(frame):
    """The plain variable name the running call's result goes to, or None.

    A helper that returns the result directly (`return cad.point2d(x, y)`)
    passes the question on to its caller: `p1 = corner(0, 0)` names it p1."""
    for _ in range(_RETURN_DEPTH):
        key = (id(frame.f_code), frame.f_lasti)
        found = _targets.get(key)
        if found is None:
            try:
                found = _decode_target(frame.f_code, frame.f_lasti)
            except Exception:  # an interpreter whose bytecode we cannot read
                found = _target_from_source(frame)
            if found is None:
                found = _NO_TARGET
            _targets[key] = found
        if found is not _RETURNED:
            return None if found is _NO_TARGET else found
        frame = frame.f_back
        if frame is None:
            return None
    return None


def _make_encoder():
    """A JSON encoder for records: standard JSON only (no NaN or Infinity),
    ASCII.  The C encoder is made once instead of once per record."""
    encoder = json.JSONEncoder(allow_nan=False, ensure_ascii=True, check_circular=False)
    make = getattr(json.encoder, "c_make_encoder", None)
    if make is None:
        return encoder.encode
    sample = {"a": [1, 2.5, "\u00e9", None, True], "b": {"c": -0.0}}
    try:
        chunks = make(None, encoder.default, json.encoder.encode_basestring_ascii, None, ": ", ", ",
                      False, False, False)
        if "".join(chunks(sample, 0)) != encoder.encode(sample):
            return encoder.encode
    except Exception:
        return encoder.encode
    try:
        chunks(float("nan"), 0)
    except ValueError:
        return lambda value: "".join(chunks(value, 0))
    return encoder.encode


_encode = _make_encoder()


def emit(op, args, frame, name=None):
    """Print one command record; `args` holds JSON-safe values only."""
    record = {"op": op, "name": name, "args": args, "line": call_line(frame)}
    sys.stdout.write(RECORD_PREFIX + _encode(record) + "\n")


class StreamState:
    """What the stream needs to know across calls and `cad` objects: the
    component block that is open, if any (blocks do not nest)."""

    open_component = None


state = StreamState()


def reset():
    state.open_component = None

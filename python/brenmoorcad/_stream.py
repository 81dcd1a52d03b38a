"""The command stream: one "BMCAD1 " JSON record per call, and the names of
the objects calls make: from the variable a call's result is assigned to,
else the nearest name Python gives it, each name given once per run.

The assignment target is read from the caller's bytecode: the instruction that
follows the running call stores its result.  Decoding the raw code bytes (not
`dis`) keeps this cheap for scripts with many thousands of calls, and the
result is cached per call site.

That store names the result only when the caller's call is the one that runs
the function: in `pts = list(map(corner, points))` the store after `list(...)`
would give every point the name "pts".  The expression the caller calls is
read back from the instructions before its call and resolved; a call that
reaches the function only through another callable (`list`, `map`) names
nothing.
"""

import opcode
import sys

from . import _relay
from ._relay import write_lock as _write_lock

try:
    # The bisect module only re-exports these; importing it costs a file lookup.
    from _bisect import bisect_right
except ImportError:
    from bisect import bisect_right

try:
    from _json import encode_basestring_ascii as _c_encode_basestring_ascii
    from _json import make_encoder as _c_make_encoder
except ImportError:
    _c_make_encoder = None

RECORD_PREFIX = "BMCAD1 "

_OP = opcode.opmap
_CACHE = _OP.get("CACHE", -1)
_EXTENDED_ARG = opcode.EXTENDED_ARG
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

_CALLS = {_OP[n] for n in ("CALL", "CALL_KW", "CALL_FUNCTION", "CALL_METHOD", "CALL_FUNCTION_KW",
                           "CALL_FUNCTION_EX") if n in _OP}
# Calls whose last stack entry is the tuple of keyword names.
_CALLS_WITH_NAMES = {_OP[n] for n in ("CALL_KW", "CALL_FUNCTION_KW") if n in _OP}
_CALL_FUNCTION_EX = _OP.get("CALL_FUNCTION_EX", -1)
# A running CALL reports the last of its inline cache entries: how far back
# the instruction itself stands.
_CALL = _OP.get("CALL", -1)
_CALL_CACHE_BYTES = 2 * opcode._inline_cache_entries[_CALL] if _CALL >= 0 and hasattr(
    opcode, "_inline_cache_entries") and isinstance(opcode._inline_cache_entries, list) else 0
# What stands between a call's last argument and the call itself.
_CALL_SCAFFOLD = {_OP[n] for n in ("KW_NAMES", "PRECALL") if n in _OP}
_JUMPS = set(opcode.hasjrel) | set(opcode.hasjabs)
# Loads that start a callee expression, and how their argument indexes names.
_NAME_LOADS = {_OP[n] for n in ("LOAD_NAME",) if n in _OP}
_GLOBAL_LOADS = {_OP[n] for n in ("LOAD_GLOBAL",) if n in _OP}
_FAST_LOADS = {_OP[n] for n in ("LOAD_FAST", "LOAD_FAST_CHECK") if n in _OP}
_DEREF_LOADS = {_OP[n] for n in ("LOAD_DEREF", "LOAD_CLASSDEREF") if n in _OP}
_ATTR_LOADS = {_OP[n] for n in ("LOAD_ATTR",) if n in _OP}
_METHOD_LOADS = {_OP[n] for n in ("LOAD_METHOD",) if n in _OP}
_GLOBAL_SHIFT = 1 if sys.version_info >= (3, 11) else 0
_ATTR_SHIFT = 1 if sys.version_info >= (3, 12) else 0

# Per code object: its raw bytes and its table of line starts.  Both are
# built once: asking a frame for its line scans the line table from the start,
# which is quadratic over a long straight script.  The caches are keyed by the
# code object's id (hashing a code object hashes all its constants), and keep
# the object alive so that its id is not reused.
_code_info = {}
_targets = {}
_NO_TARGET = object()
_TARGET_OR_NONE = {None: _NO_TARGET}
# The call's result is returned: the caller's assignment names it.
_RETURNED = object()
_RETURN_DEPTH = 16
# What `_callee_path` answers when it cannot name the callee, and when the
# function was not run by a call instruction at all.
_UNKNOWN = object()
_IMPLICIT = object()

# Compiled on first use: reading names from source lines is the rare fallback,
# and the regular expression module costs every script's start.
_assignment_line = None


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


_NO_LINE = object()


class _CodeInfo:
    __slots__ = ("code", "raw", "line_starts", "lines")

    def __init__(self, code):
        self.code = code
        self.raw = code.co_code
        if not hasattr(code, "co_lines"):
            import dis  # interpreters before 3.10 only

            spans = list(dis.findlinestarts(code))
            self.line_starts = [start for start, _ in spans]
            self.lines = [line for _, line in spans]
            return
        # One entry where the line changes: co_lines gives one range per few
        # instructions, and keeping them all cost a long script's run more
        # than its calls.
        starts, lines, last = [], [], _NO_LINE
        for start, _end, line in code.co_lines():
            if line != last:
                starts.append(start)
                lines.append(line)
                last = line
        self.line_starts = starts
        self.lines = lines


class _WrittenCalls:
    """Per call of a written piece, by the offset it reports: its target (or
    _NO_TARGET) and the owner and method it calls."""

    __slots__ = ("targets", "owners", "methods")


_written_calls = {}


def note_written(code, written, lines_before):
    """Takes what a piece of simple call lines written as `code` knows of its
    calls (a `_straight.Written`; the piece stands `lines_before` lines down
    in the script): their lines, targets and callees are then known without
    reading the code."""
    key = id(code)
    info = _CodeInfo.__new__(_CodeInfo)
    info.code, info.raw = code, code.co_code
    # The entry point's line first, as co_lines gives it.
    info.line_starts = [0] + written.starts
    info.lines = [next(code.co_lines())[2]] + list(map(lines_before.__add__, written.lines))
    _code_info[key] = info
    calls = _WrittenCalls()
    calls.targets = dict(zip(written.calls, map(_TARGET_OR_NONE.get, written.targets, written.targets)))
    calls.owners = dict(zip(written.calls, written.owners))
    calls.methods = dict(zip(written.calls, written.methods))
    _written_calls[key] = calls


def _info(code):
    info = _code_info.get(id(code))
    if info is None:
        info = _CodeInfo(code)
        _code_info[id(code)] = info
    return info


def _decode_target(code, lasti):
    info = _code_info.get(id(code))
    raw = (info if info is not None else _info(code)).raw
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
    global _assignment_line
    import linecache

    if _assignment_line is None:
        import re

        _assignment_line = re.compile(r"\s*([A-Za-z_]\w*)\s*(?::[^=]*)?=(?!=)")
    line = linecache.getline(frame.f_code.co_filename, frame.f_lineno)
    match = _assignment_line.match(line)
    return match.group(1) if match else None


def _argument(raw, offset):
    """The full argument of the instruction at `offset`, EXTENDED_ARG
    prefixes included."""
    arg, shift, unit = raw[offset + 1], 8, offset - 2
    while unit >= 0 and raw[unit] == _EXTENDED_ARG:
        arg |= raw[unit + 1] << shift
        shift += 8
        unit -= 2
    return arg


def _pushed_arguments(op, arg):
    """How many stack entries a call instruction takes above its callee."""
    if op == _CALL_FUNCTION_EX:
        return 1 + (arg & 1)
    if op in _CALLS_WITH_NAMES:
        return arg + 1
    return arg


def _callee_path(code, lasti):
    """How the call running at `lasti` names what it calls.

    A tuple: a variable ("name"|"global"|"local", name) followed by attribute
    names, for a callee written as `f` or `a.b.f`; _UNKNOWN for any other
    callee expression (or arguments with jumps, which a backward walk cannot
    follow); _IMPLICIT when the instruction is no call at all (an unpacking or
    a loop ran the function).  It runs for every named object a script makes,
    hence the inlined argument reads."""
    info = _code_info.get(id(code))
    raw = (info if info is not None else _info(code)).raw
    at = lasti - _CALL_CACHE_BYTES
    if at < 0 or raw[at] != _CALL:
        at = lasti
        while at > 0 and raw[at] == _CACHE:
            at -= 2
    if raw[at] not in _CALLS:
        return _IMPLICIT
    return _callee_path_at(code, raw, at)


def _callee_path_at(code, raw, at):
    """The same for the call instruction standing at `at`."""
    op = raw[at]
    arg = _argument(raw, at) if at >= 2 and raw[at - 2] == _EXTENDED_ARG else raw[at + 1]
    needed = _pushed_arguments(op, arg)
    # Calls written alike are laid out alike: where the callee's loads stand
    # follows from the operations before the call alone (not their
    # arguments) when every argument's stack effect is fixed, so the walk is
    # done once per such layout.  Kept layouts are relative to the call.
    start = at - _LAYOUT_WINDOW
    key = (raw[start:at + 1:2], needed) if start >= 0 else None
    layout = _layouts.get(key) if key is not None else None
    if layout is None:
        layout, lowest, fixed = _callee_layout(raw, at, needed)
        if layout is _UNKNOWN:
            if key is not None and fixed and lowest >= start:
                _layouts[key] = _UNKNOWN
            return _UNKNOWN
        layout = tuple(offset - at for offset in layout)
        if key is not None and fixed and lowest >= start:
            _layouts[key] = layout
    elif layout is _UNKNOWN:
        return _UNKNOWN
    names = code.co_names
    offset = at + layout[0]
    op = raw[offset]
    arg = _argument(raw, offset) if offset >= 2 and raw[offset - 2] == _EXTENDED_ARG else raw[offset + 1]
    if op in _NAME_LOADS:
        path = [("name", names[arg])]
    elif op in _GLOBAL_LOADS:
        path = [("global", names[arg >> _GLOBAL_SHIFT])]
    elif op in _FAST_LOADS:
        path = [("local", _local_name(code, arg))]
    else:
        path = [("local", _deref_name(code, arg))]
    for relative in layout[1:]:
        offset = at + relative
        arg = _argument(raw, offset) if raw[offset - 2] == _EXTENDED_ARG else raw[offset + 1]
        path.append(names[arg >> _ATTR_SHIFT] if raw[offset] in _ATTR_LOADS else names[arg])
    return tuple(path)


# Bytes before a call that a layout kept for reuse may span, and the layouts.
_LAYOUT_WINDOW = 64
_layouts = {}
# Per operation: whether its stack effect is the same whatever its argument.
_fixed_effects = {}
_VARIABLE_LOADS = _NAME_LOADS | _GLOBAL_LOADS | _FAST_LOADS | _DEREF_LOADS


def _has_fixed_effect(op):
    fixed = _fixed_effects.get(op)
    if fixed is None:
        try:
            fixed = len({opcode.stack_effect(op, arg) for arg in range(256)}) == 1
        except ValueError:
            fixed = False
        _fixed_effects[op] = fixed
    return fixed


def _callee_layout(raw, at, needed):
    """Where the loads of the callee of the call at `at` stand: the offsets
    of its variable load and of its attribute loads in order, or _UNKNOWN.
    Also the lowest offset read, and whether the answer follows from the
    operations alone."""
    # Walk back over the arguments: they push exactly `needed` entries, and
    # the instruction before them ends the callee expression.  Going back from
    # an instruction skips its EXTENDED_ARG prefixes and the inline caches of
    # the one before.
    skipped = (_CACHE, _EXTENDED_ARG)
    offset = at - 2
    while offset >= 0 and (raw[offset] in skipped or raw[offset] in _CALL_SCAFFOLD):
        offset -= 2
    pushed = 0
    fixed = True
    stack_effect, have_argument = opcode.stack_effect, opcode.HAVE_ARGUMENT
    while offset >= 0 and pushed != needed:
        op = raw[offset]
        if op in _JUMPS:
            return _UNKNOWN, offset, fixed
        if op < have_argument:
            pushed += stack_effect(op)
        else:
            if fixed and not _has_fixed_effect(op):
                fixed = False
            if offset >= 2 and raw[offset - 2] == _EXTENDED_ARG:
                pushed += stack_effect(op, _argument(raw, offset))
            else:
                pushed += stack_effect(op, raw[offset + 1])
        offset -= 2
        while offset >= 0 and raw[offset] in skipped:
            offset -= 2
    attributes = []
    while offset >= 0:
        op = raw[offset]
        if op in _ATTR_LOADS or op in _METHOD_LOADS:
            attributes.append(offset)
        elif op in _VARIABLE_LOADS:
            # The lowest byte read: that of a possible EXTENDED_ARG prefix.
            return (offset,) + tuple(reversed(attributes)), offset - 2, fixed
        else:
            return _UNKNOWN, offset, fixed
        offset -= 2
        while offset >= 0 and raw[offset] in skipped:
            offset -= 2
    return _UNKNOWN, offset, fixed


def _resolve(frame, path):
    kind, variable = path[0]
    scopes = (frame.f_locals, frame.f_globals, frame.f_builtins) if kind != "global" else (
        frame.f_globals, frame.f_builtins)
    for scope in scopes:
        if variable in scope:
            value = scope[variable]
            break
    else:
        return _UNKNOWN
    for attribute in path[1:]:
        value = getattr(value, attribute)
    return value


class _Probe:
    def method(self):
        pass


# The kinds of callables, taken from objects at hand: importing the types and
# functools modules cost every script's start several milliseconds.
_FunctionType = type(_Probe.method)
_MethodType = type(_Probe().method)
_BuiltinFunctionType = type(len)


def _runs_directly(value, code):
    """Whether calling `value` runs `code` itself; True where it cannot tell."""
    for _ in range(_RETURN_DEPTH):
        if isinstance(value, _MethodType):
            value = value.__func__
            continue
        if isinstance(value, _FunctionType):
            return value.__code__ is code
        if isinstance(value, (_BuiltinFunctionType, type)):
            return False
        # A functools.partial exists only once the script has imported functools.
        functools = sys.modules.get("functools")
        if functools is None or not isinstance(value, functools.partial):
            return True
        value = value.func
    return True


_calls = {}


def _calls_directly(frame, callee, code, lasti):
    """Whether the call running in `frame` (at `lasti` of `code`) is the one
    that runs `callee`."""
    key = (id(code), lasti, id(callee))
    found = _calls.get(key)
    if found is None:
        written = _written_calls.get(key[0])
        owner = written.owners.get(lasti) if written is not None else None
        if owner is not None:
            # A written call line runs once: its answer is not worth keeping.
            try:
                value = _resolve(frame, (("name", owner), written.methods[lasti]))
            except Exception:  # a lookup that fails
                return True
            return value is _UNKNOWN or _runs_directly(value, callee)
        try:
            path = _callee_path(code, lasti)
            if path is _IMPLICIT:
                direct = False
            elif path is _UNKNOWN:
                direct = True
            else:
                value = _resolve(frame, path)
                direct = value is _UNKNOWN or _runs_directly(value, callee)
        except Exception:  # bytecode we cannot read, or a lookup that fails
            direct = True
        found = (callee, direct)
        _calls[key] = found
    return found[1]


def _callee_code(caller):
    """The code `caller` is running a call into: that of the public method
    of the module that asks for its result's name, two calls up from here."""
    frame = sys._getframe(2)
    while frame is not None and frame.f_back is not caller:
        frame = frame.f_back
    return frame.f_code if frame is not None else None


def assignment_target(frame):
    """The plain variable name the running call's result goes to, or None.

    A helper that returns the result directly (`return cad.point2d(x, y)`)
    passes the question on to its caller: `p1 = corner(0, 0)` names it p1.
    Each caller on that way must call the function itself; through `map` or
    another callable the result is not stored directly, and has no name."""
    return assignment_target_of(frame, _callee_code(frame))


def assignment_target_of(frame, callee):
    """The same for the call in `frame` that runs the code `callee`."""
    for _ in range(_RETURN_DEPTH):
        code, lasti = frame.f_code, frame.f_lasti
        key = (id(code), lasti)
        found = _targets.get(key)
        if found is None:
            written = _written_calls.get(key[0])
            found = written.targets.get(lasti) if written is not None else None
        if found is None:
            try:
                found = _decode_target(code, lasti)
            except Exception:  # an interpreter whose bytecode we cannot read
                found = _target_from_source(frame)
            if found is None:
                found = _NO_TARGET
            _targets[key] = found
        if found is _NO_TARGET:
            return None
        if callee is not None and not _calls_directly(frame, callee, code, lasti):
            return None
        if found is not _RETURNED:
            return found
        callee = frame.f_code
        frame = frame.f_back
        if frame is None:
            return None
    return None


# How instructions met after a call move the stack: (entries taken, entries
# given), or a function of the argument.  Anything else ends the search.
_FLOW = {}


def _flow(names, effect):
    for op_name in names:
        if op_name in _OP:
            _FLOW[_OP[op_name]] = effect


_flow(("NOP", "CACHE", "EXTENDED_ARG", "PRECALL", "KW_NAMES", "RESUME"), (0, 0))
_flow(("LOAD_CONST", "LOAD_NAME", "LOAD_FAST", "LOAD_FAST_CHECK", "LOAD_DEREF", "LOAD_CLOSURE",
       "LOAD_CLASSDEREF", "PUSH_NULL"), (0, 1))
_flow(("LOAD_GLOBAL",), (lambda arg: (0, 1 + (arg & 1))) if sys.version_info >= (3, 11) else (0, 1))
_flow(("LOAD_ATTR",), (lambda arg: (1, 1 + (arg & 1))) if sys.version_info >= (3, 12) else (1, 1))
_flow(("LOAD_METHOD",), (1, 2))
_flow(("CALL",), lambda arg: (arg + 2, 1))
_flow(("CALL_FUNCTION",), lambda arg: (arg + 1, 1))
_flow(("CALL_METHOD",), lambda arg: (arg + 2, 1))
_BUILDS = {_OP[n] for n in ("BUILD_LIST", "BUILD_TUPLE", "BUILD_SET") if n in _OP}
# Displays whose items an unpacking gives back in the order written.
_SEQUENCE_BUILDS = {_OP[n] for n in ("BUILD_LIST", "BUILD_TUPLE") if n in _OP}
_UNPACK_SEQUENCE = _OP.get("UNPACK_SEQUENCE", -1)
_UNPACK_EX = _OP.get("UNPACK_EX", -1)
_BUILD_MAP = _OP.get("BUILD_MAP", -1)
_BUILD_CONST_KEY_MAP = _OP.get("BUILD_CONST_KEY_MAP", -1)
_APPENDS = {_OP[n] for n in ("LIST_APPEND", "SET_ADD") if n in _OP}
_STORE_ATTR = _OP.get("STORE_ATTR", -1)
_STORE_SUBSCR = _OP.get("STORE_SUBSCR", -1)
_POP_TOP = _OP.get("POP_TOP", -1)
_SWAP = _OP.get("SWAP", -1)
_ROT_TWO = _OP.get("ROT_TWO", -1)
_COMPREHENSIONS = frozenset(("<listcomp>", "<setcomp>", "<genexpr>"))
_RETURNED_IN_LIST = object()
# Methods that put their argument into the object they are called on:
# `parts.append(make())` gives the result the name of `parts`.
_FILLING_METHODS = frozenset(("append", "insert", "extend", "add"))


def _build_count(op, arg):
    """How many stack entries a container display takes, or None."""
    if op in _BUILDS:
        return arg
    if op == _BUILD_MAP:
        return 2 * arg
    if op == _BUILD_CONST_KEY_MAP:
        return arg + 1
    return None


def _loaded_name(code, op, arg):
    """The name a variable or attribute load pushes, or None."""
    if op in _NAME_LOADS:
        return code.co_names[arg]
    if op in _GLOBAL_LOADS:
        return code.co_names[arg >> _GLOBAL_SHIFT]
    if op in _FAST_LOADS:
        return _local_name(code, arg)
    if op in _DEREF_LOADS:
        return _deref_name(code, arg)
    if op in _ATTR_LOADS:
        return code.co_names[arg >> _ATTR_SHIFT]
    return None


def _filled_container(code, raw, at):
    """The name of what the call at `at` fills (`parts` of
    `parts.append(...)`), or None."""
    path = _callee_path_at(code, raw, at)
    if not isinstance(path, tuple) or len(path) < 2 or path[-1] not in _FILLING_METHODS:
        return None
    owner = path[-2]
    return owner[1] if isinstance(owner, tuple) else owner


def _decode_holder(code, lasti):
    """Where the result of the call at `lasti` ends up when no plain variable
    receives it: the variable (or attribute) a list or tuple holding it is
    stored to, the variable of a tuple unpacking that takes it (however the
    targets are written: `[a, b] = …`, `a, *rest = …`, `a, (b, c) = …`), the
    list or dict it is appended or assigned into, _RETURNED or _RETURNED_IN_LIST when
    it leaves the function in a return value or a comprehension's list, else
    None.  The stack is followed forward over loads, other calls and
    containers until something takes the value: a call taking it as an
    argument ends the search."""
    raw = _info(code).raw
    i, end, extended = lasti + 2, len(raw), 0
    # The entries above the value, bottom first: the name each load pushed,
    # or None.
    above = []
    # Where the value stands in the displays built around it, outermost
    # first, as (index, length): an unpacking takes it back out of the outer
    # one.  None once a display's order is lost (a set, a dict).
    inside = []
    while i < end:
        op, arg = raw[i], raw[i + 1] | extended
        i += 2
        if op == _EXTENDED_ARG:
            extended = arg << 8
            continue
        extended = 0
        count = _build_count(op, arg)
        if count is not None:
            if len(above) >= count:
                del above[len(above) - count:]
                above.append(None)
            else:
                ordered = op in _SEQUENCE_BUILDS and inside is not None
                inside = [(count - 1 - len(above), count)] + inside if ordered else None
                above = []
            continue
        if op == _UNPACK_SEQUENCE or op == _UNPACK_EX:
            if above:
                above.pop()
                above.extend([None] * (arg if op == _UNPACK_SEQUENCE else (arg & 0xFF) + 1 + (arg >> 8)))
                continue
            if not inside:
                return None
            (index, length), inside = inside[0], inside[1:]
            above, inside = _unpacked(op, arg, index, length, inside)
            if above is None:
                return None
            continue
        if op in _STORE_GLOBALISH or op == _STORE_FAST or op == _STORE_DEREF or op in _STORE_FAST_PAIRS:
            if not above:
                if op in _STORE_GLOBALISH:
                    return code.co_names[arg]
                if op == _STORE_DEREF:
                    return _deref_name(code, arg)
                return _local_name(code, arg >> 4 if op in _STORE_FAST_PAIRS else arg)
            above.pop()
            continue
        if op == _STORE_ATTR:
            return code.co_names[arg] if len(above) == 1 else None
        if op == _STORE_SUBSCR:
            # `container[key] = value`: the container's name, when it is one.
            return above[0] if len(above) == 2 else None
        if op == _RETURN_VALUE:
            return _RETURNED if not above else None
        if op in _APPENDS:
            return _RETURNED_IN_LIST if not above and code.co_name in _COMPREHENSIONS else None
        if (op == _COPY and arg == 1) or op == _DUP_TOP:
            if above:
                above.append(above[-1])
            continue
        if op == _POP_TOP and above:
            above.pop()
            continue
        if op == _SWAP or op == _ROT_TWO:
            # Tuple unpacking reorders the values before storing them.
            depth = arg if op == _SWAP else 2
            if not above:
                above = [None] * (depth - 1)
            elif len(above) == depth - 1:
                above = []
            elif len(above) >= depth:
                above[-depth], above[-1] = above[-1], above[-depth]
            continue
        effect = _FLOW.get(op)
        if effect is None:
            return None
        taken, given = effect(arg) if callable(effect) else effect
        if taken > len(above):
            if op in _CALLS and len(above) < _pushed_arguments(op, arg):
                return _filled_container(code, raw, i - 2)
            return None
        name = _loaded_name(code, op, arg) if given == 1 else None
        if taken:
            del above[len(above) - taken:]
        above.extend([None] * given)
        if name is not None:
            above[-1] = name
    return None


def _unpacked(op, arg, index, length, inside):
    """Where the item `index` of a display of `length` items stands once
    unpacked: the entries above it and the displays it stands in (the
    starred target's list when it falls there); (None, None) when the
    unpacking does not fit the display."""
    if op == _UNPACK_SEQUENCE:
        return ([None] * index, inside) if arg == length else (None, None)
    before, after = arg & 0xFF, arg >> 8
    if before + after > length:
        return None, None
    # The leftmost target is on top, then the starred list, then the rest.
    if index < before:
        return [None] * index, inside
    if index >= length - after:
        return [None] * (before + 1 + index - (length - after)), inside
    return [None] * before, [(index - before, length - before - after)] + inside


_holders = {}


def nearest_name_of(frame, callee):
    """The name Python gives the result of the call in `frame` that runs the
    code `callee` when no plain variable receives it: the variable of the
    list, tuple or comprehension holding it, the attribute it is stored in,
    or that of the caller a function returns it to.  None when there is none
    (an argument of another call, a value thrown away)."""
    for _ in range(_RETURN_DEPTH):
        key = (id(frame.f_code), frame.f_lasti)
        found = _holders.get(key, _NO_TARGET)
        if found is _NO_TARGET:
            try:
                found = _decode_holder(frame.f_code, frame.f_lasti)
            except Exception:  # bytecode we cannot read
                found = None
            _holders[key] = found
        if found is None or (callee is not None and not _calls_directly(frame, callee, frame.f_code, frame.f_lasti)):
            return None
        if found is not _RETURNED and found is not _RETURNED_IN_LIST:
            return found
        callee = frame.f_code
        frame = frame.f_back
        if frame is None:
            return None
        target = assignment_target_of(frame, callee)
        if target is not None:
            return target
    return None


def _refuse_value(value):
    raise TypeError("Object of type %s is not JSON serializable" % type(value).__name__)


# A record's value and what the json module writes for it.
_ENCODER_SAMPLE = ({"a": [1, 2.5, "\u00e9", None, True], "b": {"c": -0.0}},
                   '{"a": [1, 2.5, "\\u00e9", null, true], "b": {"c": -0.0}}')


def _make_encoder():
    """The C encoder for records: standard JSON only (no NaN or Infinity),
    ASCII, made once instead of once per record, and without the json
    module, whose import costs every script's start; None where it is
    missing or writes otherwise (the json module's encoder serves then)."""
    if _c_make_encoder is not None:
        try:
            chunks = _c_make_encoder(None, _refuse_value, _c_encode_basestring_ascii, None, ": ", ", ",
                                     False, False, False)
            written = "".join(chunks(_ENCODER_SAMPLE[0], 0))
        except Exception:
            written = None
        if written == _ENCODER_SAMPLE[1]:
            try:
                chunks(float("nan"), 0)
            except ValueError:
                return chunks
    return None


# The C encoder's chunks of a value, when it writes as the json module does.
_chunks = _make_encoder()
if _chunks is not None:
    def _encode(value):
        return "".join(_chunks(value, 0))
else:
    import json

    _encode = json.JSONEncoder(allow_nan=False, ensure_ascii=True, check_circular=False).encode
# A text as JSON, alone: the record's frame is written around its arguments.
_encode_text = _c_encode_basestring_ascii if _c_make_encoder is not None else _encode
# Per operation, the start of its records up to the name.
_heads = {}


def emit(op, args, frame, name=None):
    """Print one command record; `args` holds JSON-safe values only.  The
    record reads as the JSON of {"op", "name", "args", "line"} in that order."""
    code = frame.f_code
    info = _code_info.get(id(code))
    if info is None:
        info = _info(code)
    index = bisect_right(info.line_starts, frame.f_lasti) - 1
    line = info.lines[index] if index >= 0 else None
    if line is None:
        line = frame.f_lineno
    head = _heads.get(op)
    if head is None:
        head = _heads[op] = '%s{"op": %s, "name": ' % (RECORD_PREFIX, _encode_text(op))
    out = sys.stdout
    watch = out.write
    if type(watch) is not _LineWatch:
        watch = _watch(out, True)
    record = '%s%s, "args": %s, "line": %s}\n' % (
        head, "null" if name is None else _encode_text(name),
        "".join(_chunks(args, 0)) if _chunks is not None else _encode(args),
        line if type(line) is int else _encode(line))
    with _write_lock:
        if watch.mid_line:
            watch.write("\n")
        watch.write(record)
        watch.mid_line = False


class _LineWatch:
    """Stands in for the write method of the stream records go to, and
    remembers whether the script's own output left that stream in the middle
    of a line (`print("working", end="")`): the next record then starts with
    a newline, so that it stays a line of its own whatever the script
    prints."""

    __slots__ = ("write", "mid_line")

    def __init__(self, write, mid_line):
        self.write = write
        self.mid_line = mid_line

    def __call__(self, text):
        with _write_lock:
            written = self.write(text)
            if text and isinstance(text, str):
                self.mid_line = text[-1] not in "\n\r"
        return written


def _watch(stream, unknown):
    """Watches what is written to `stream` from now on.  Whether it already
    stands in a line is read from its text (a StringIO) or its position where
    it has them; else it is `unknown`, which for a stream met only now (the
    script replaced sys.stdout) means "maybe not": an empty line between
    records costs nothing, text glued before a record leaves the program
    to find where the record starts.  A stream whose write cannot be
    replaced gets a newline before every record."""
    try:
        text = stream.getvalue()
        mid_line = bool(text) and text[-1] not in "\n\r"
    except Exception:
        try:
            mid_line = stream.tell() != 0
        except Exception:
            mid_line = unknown
    watch = _LineWatch(stream.write, mid_line)
    try:
        stream.write = watch
    except Exception:
        watch.mid_line = True
    return watch


# The standard output the script starts with is watched from the package's
# import on, before the script prints anything of its own; what reaches the
# descriptor 1 below it is relayed into it.
_relay.install()
if sys.stdout is not None:
    _watch(sys.stdout, False)


class StreamState:
    """What the stream needs to know across calls and `cad` objects: the
    component block that is open, if any (blocks do not nest), and the names
    records have given so far."""

    def __init__(self):
        self.open_component = None
        # Every name a record gave, and per base name the next suffix to try.
        self.given = set()
        self.next_suffix = {}
        # Identifiers the script's code holds (names, attributes, identifier
        # texts), and the code objects read for them.
        self.written = set(_PROGRAM_NAMES)
        self.read_codes = {}


# Names the program binds itself.
_PROGRAM_NAMES = ("xy", "yz", "zx", "origin_xy", "origin_yz", "origin_zx")

state = StreamState()


def reset():
    state.__init__()


def _read_identifiers(code):
    """Adds the identifiers `code` and the code nested in it hold."""
    pending = [code]
    while pending:
        code = pending.pop()
        if id(code) in state.read_codes:
            continue
        state.read_codes[id(code)] = code  # kept alive so that its id is not reused
        written = state.written
        written.update(code.co_names, code.co_varnames, code.co_cellvars, code.co_freevars)
        for constant in code.co_consts:
            if isinstance(constant, str):
                if constant.isidentifier():
                    written.add(constant)
            elif hasattr(constant, "co_code"):
                pending.append(constant)


def _read_script_identifiers(frame):
    """Reads the code of the calls up to the module that runs them: the
    script's code holds every function it defines, and what runs the script
    is none of its own."""
    read = state.read_codes
    while frame is not None:
        code = frame.f_code
        # Most calls come from code read before: the check costs less here
        # than a call does.
        if id(code) not in read:
            _read_identifiers(code)
        if code.co_name == "<module>":
            return
        frame = frame.f_back


def _free(candidate):
    return candidate not in state.given and candidate not in state.written


def give_name(base, frame, own):
    """A name no earlier record of this run gave, from `base`: the base
    itself when it is the script's own variable (`own`) or no identifier of
    the script, else base_2, base_3, ..., skipping every identifier the
    script holds, so that a generated name never meets a variable the
    user wrote (a `post_2` of their own keeps its name)."""
    given = state.given
    if own and base not in given:
        given.add(base)
        return base
    _read_script_identifiers(frame)
    if not own and _free(base):
        given.add(base)
        return base
    written = state.written
    suffix = state.next_suffix.get(base, 2)
    name = "%s_%d" % (base, suffix)
    while name in given or name in written:
        suffix += 1
        name = "%s_%d" % (base, suffix)
    state.next_suffix[base] = suffix + 1
    given.add(name)
    return name


def object_name(frame, kind):
    """The name of the object the call running in `frame` makes: from the
    variable that receives it, else the nearest name Python gives it, else
    its kind."""
    callee = _callee_code(frame)
    target = assignment_target_of(frame, callee)
    if target is None:
        target = nearest_name_of(frame, callee)
        if target is None:
            return give_name(kind, frame, False)
    return give_name(target, frame, True)


def optional_name(frame):
    """The name of a record that needs none: the receiving variable's, made
    unique, or None."""
    target = assignment_target_of(frame, _callee_code(frame))
    return None if target is None else give_name(target, frame, True)

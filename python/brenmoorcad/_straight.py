"""The code of a piece of a long script that holds nothing but simple calls,
one a line, as recorded scripts are written (`a0 = cad.point2d(0, 1.5)`,
`cad.horizontal(s0)`): written directly, byte for byte what Python's
compiler makes of the piece, at a fraction of its cost (the compiler spends
about as long on each such line as the line's call takes to run).

Lines alike in shape give alike code: the names and numbers change, not the
instructions or where they stand.  A line's shape is read from its text with
each letter, digit and underscore masked by its class, so that what makes a
line valid (a number's leading zero, the letter of an exponent) stays in
view; the instructions and locations of a shape are worked out once.

Only for the interpreter whose code layout this module knows, and only once a
sample piece written here equals the compiler's own; any other line or
interpreter gives None, and the compiler runs.
"""

import sys

# Names the compiler reads as something else than a variable.
_RESERVED = frozenset(
    b"False None True and as assert async await break class continue def del elif else except finally for from "
    b"global if import in is lambda nonlocal not or pass raise return try while with yield __debug__".split())
# More arguments than this and the compiler builds a tuple for the call.
_MOST_ARGUMENTS = 20
# Each letter and underscore becomes "a" but the exponent's "e", each digit
# "1"; everything else stays.  (A whole number's leading zero, the one thing
# the mask hides that makes a line invalid, is looked for in each line.)
_MASK = bytes(
    97 if (65 <= c <= 90 or 97 <= c <= 122 or c == 95) and c != 101 else 49 if 48 <= c <= 57 else c
    for c in range(256))
# The brackets, commas and equals sign of a line become spaces.
_SPACED = bytes(32 if c in b"()=," else c for c in range(256))

_SAMPLE = (b"a0 = cad.point2d(0, -1.5)\n\n# a comment\ncad.horizontal(s0)\n\n\n\nb = c.d()\n"
           b"a0 = cad.point2d(19, 1.5e-07)\ncad.length(s0, 20)\ncad.f(a0, -0, 0.0, -0.0, 1, 1.0, 10.50)\n"
           b"long_name_for_a_point_far_along_the_line_to_the_right_of_all_columns = cad.point2d(123456789, "
           b"-98765.4321)\n")

_NAME, _WHOLE, _DECIMAL = 0, 1, 2
_layout = None
# Per masked line and line step, its _Shape (or _NO_SHAPE).
_shapes = {}
_NO_SHAPE = object()


class _Layout:
    """What this interpreter's compiler writes for such lines."""

    def __init__(self, opcode):
        op = opcode.opmap
        caches = opcode._inline_cache_entries
        self.ops = op
        self.caches = {name: b"\0\0" * caches[op[name]] for name in ("LOAD_METHOD", "PRECALL", "CALL")}
        self.empty = compile("", "", "exec", dont_inherit=True)


def _prepare():
    """Whether pieces can be written here: once per process."""
    global _layout
    if _layout is not None:
        return _layout is not False
    _layout = False
    if sys.version_info[:2] != (3, 11):
        return False
    import opcode

    try:
        _layout = _Layout(opcode)
        written = _piece_code(_SAMPLE, "<sample>")
        if written is None or written.code != compile(_SAMPLE, "<sample>", "exec", dont_inherit=True):
            _layout = False
    except Exception:  # an interpreter laid out otherwise
        _layout = False
    _shapes.clear()
    return _layout is not False


def piece(text, path):
    """The code of the piece `text` of the file `path`, or None when the
    compiler has to make it."""
    written = written_piece(text, path)
    return written.code if written is not None else None


def written_piece(text, path):
    """The piece `text` of the file `path` written (a `Written`), or None
    when the compiler has to make it."""
    if not _prepare():
        return None
    try:
        return _piece_code(text, path)
    except (ValueError, OverflowError):  # an index past the 256 one code unit holds
        return None


def call_lines(lines):
    """How many of `lines`, from the first on, a written piece can hold
    (simple call lines, blank lines and comments)."""
    if not _prepare():
        return 0
    count = 0
    for line in lines:
        if line and line[0] != 35:
            key = (line.translate(_MASK), 1)
            shape = _shapes.get(key)
            if shape is None:
                shape = _shapes[key] = _Shape.read(line, 1) or _NO_SHAPE
            if shape is _NO_SHAPE:
                break
        count += 1
    return count


class Written:
    """A written piece's code and what it knows of its call lines, one entry
    a line: where the line's code starts, its line in the piece, the offset
    its running call reports, and the names of its owner, method and target
    (None when the result is not assigned)."""

    __slots__ = ("code", "starts", "lines", "calls", "owners", "methods", "targets")


def _piece_code(text, path):
    # The interpreter's entry point, and its location before the first line.
    formats = [bytes((_layout.ops["RESUME"], 0))]
    locations = [b"\xf0\x03\x01\x01\x01"]
    # Every name and number of the piece, in the order the code uses them.
    words = []
    written = Written()
    starts, lines, calls, owners, methods, targets = [], [], [], [], [], []
    depth, last, before, at = 1, None, 0, 2
    shapes = _shapes
    for number, line in enumerate(text.split(b"\n"), 1):
        if not line or line[0] == 35:  # blank, or a comment
            continue
        key = (line.translate(_MASK), number - before)
        shape = shapes.get(key)
        if shape is None:
            shape = shapes[key] = _Shape.read(line, number - before) or _NO_SHAPE
        if shape is _NO_SHAPE:
            return None
        # A line of a known shape parts into its names and numbers at its
        # brackets, commas and spaces and its first dot (the owner's).
        line_words = line.translate(_SPACED).replace(b".", b" ", 1).split()
        if shape.assigned:
            target = line_words.pop(0)
            line_words.append(target)
        else:
            target = None
        words += line_words
        formats.append(shape.code)
        locations.append(shape.locations)
        starts.append(at)
        lines.append(number)
        calls.append(at + shape.called)
        owners.append(line_words[0])
        methods.append(line_words[1])
        targets.append(target)
        at += shape.size
        if shape.depth > depth:
            depth = shape.depth
        last, before = shape, number
    if last is None:
        return None
    indices, names, constants = {}, {}, {}
    for word in dict.fromkeys(words):
        if word[0] == 45 or 48 <= word[0] <= 57:  # a number
            if word.isdigit() or word[1:].isdigit():
                if (word[0] == 48 or word[:2] == b"-0") and len(word) > 1 + (word[0] == 45):
                    return None  # leading zeros: no number of Python's
                value = int(word)
                found = (int, value)
            else:
                value = float(word)
                found = (float, repr(value))
            # Constants are told apart by type, and -0.0 from 0.0.
            index = constants.get(found)
            if index is None:
                index = constants[found] = (len(constants), value)
            indices[word] = index[0]
        else:
            if word in _RESERVED:
                return None
            indices[word] = names[word] = len(names)
    # The module's implicit `return None`, where its last line's code ends.
    none = constants.setdefault(None, (len(constants), None))[0]
    formats.append(bytes((_layout.ops["LOAD_CONST"], none, _layout.ops["RETURN_VALUE"], 0)))
    locations.append(last.ending)
    co_names = tuple(name.decode("ascii") for name in names)
    written.code = _layout.empty.replace(
        co_code=b"".join(formats) % tuple(map(indices.__getitem__, words)),
        co_consts=tuple(value for _index, value in constants.values()), co_names=co_names,
        co_linetable=b"".join(locations), co_stacksize=depth, co_filename=path)
    text_of = dict(zip(names, co_names))
    written.starts, written.lines, written.calls = starts, lines, calls
    written.owners = list(map(text_of.__getitem__, owners))
    written.methods = list(map(text_of.__getitem__, methods))
    text_of[None] = None
    written.targets = list(map(text_of.__getitem__, targets))
    return written


class _Shape:
    """The code of a line of one shape, its names and numbers left open
    (`slots`, in the order the code first uses them), and its locations."""

    __slots__ = ("slots", "code", "locations", "ending", "depth", "assigned", "size", "called")

    @classmethod
    def read(cls, line, step):
        """The shape of `[target = ]owner.method(arguments)`, spaced as a
        recorded script is, or None."""
        target_end = line.find(b" = ")
        start = target_end + 3 if target_end >= 0 else 0
        opening = line.find(b"(")
        if opening < start or line[-1:] != b")":
            return None
        owner_end = line.find(b".", start, opening)
        listed = line[opening + 1:-1]
        if owner_end < 0 or b"(" in listed or b")" in listed:
            return None
        slots = [(start, owner_end, _NAME), (owner_end + 1, opening, _NAME)]
        column = opening + 1
        arguments = listed.split(b", ") if listed else ()
        if len(arguments) > _MOST_ARGUMENTS:
            return None
        for argument in arguments:
            kind = _kind(argument)
            if kind is None:
                return None
            slots.append((column, column + len(argument), kind))
            column += len(argument) + 2
        if target_end >= 0:
            slots.append((0, target_end, _NAME))
        for begin, end, kind in slots:
            if kind == _NAME and not _is_name(line[begin:end]):
                return None
        return cls(slots, len(arguments), target_end >= 0, len(line), step)

    def __init__(self, slots, count, assigned, end, step):
        ops, caches = _layout.ops, _layout.caches
        self.slots = slots
        self.depth = 2 + count
        self.assigned = assigned
        (start, owner_end, _), (_, opening, _) = slots[:2]
        # (instruction, its argument or None for a slot, its caches, where it stands)
        instructions = [(ops["LOAD_NAME"], None, b"", (start, owner_end)),
                        (ops["LOAD_METHOD"], None, caches["LOAD_METHOD"], (start, opening))]
        for begin, stop, kind in slots[2:2 + count]:
            instructions.append((ops["LOAD_NAME" if kind == _NAME else "LOAD_CONST"], None, b"", (begin, stop)))
        instructions.append((ops["PRECALL"], count, caches["PRECALL"], (start, end)))
        instructions.append((ops["CALL"], count, caches["CALL"], (start, end)))
        if assigned:
            instructions.append((ops["STORE_NAME"], None, b"", (0, slots[-1][1])))
        else:
            instructions.append((ops["POP_TOP"], 0, b"", (start, end)))
        parts, table, size = [], _Locations(step), 0
        for op, argument, cache, (column, stop) in instructions:
            # Written as a format: a slot is "%c", a fixed "%" byte "%%".
            fixed = bytes((op,)) if argument is None else bytes((op, argument))
            parts.append(fixed.replace(b"%", b"%%") + (b"%c" if argument is None else b"") + cache)
            table.add(1 + len(cache) // 2, column, stop)
            if op == ops["CALL"]:
                # A running call reports its last cache entry.
                self.called = size + len(cache)
            size += 2 + len(cache)
        self.size = size
        self.code = b"".join(parts)
        self.locations = bytes(table.out)
        last = instructions[-1][3]
        ending = _Locations(0)
        ending.add(1, *last)
        ending.add(1, *last)
        self.ending = bytes(ending.out)


def _is_name(text):
    return bool(text) and text.isascii() and text.decode("ascii").isidentifier()


def _kind(argument):
    """_NAME, _WHOLE or _DECIMAL for an argument written as a name, a whole
    number (leading zeros are refused line by line) or a decimal number,
    signed or not; None for anything else."""
    if _is_name(argument):
        return _NAME
    digits = argument[1:] if argument[:1] == b"-" else argument
    if digits.isdigit() and digits.isascii():
        return _WHOLE
    mantissa, exponent_mark, exponent = digits.partition(b"e")
    whole, point, fraction = mantissa.partition(b".")
    if not (whole.isdigit() and whole.isascii()) or (point and not (fraction.isdigit() and fraction.isascii())):
        return None
    if exponent_mark:
        exponent = exponent[1:] if exponent[:1] in (b"-", b"+") else exponent
        if not (exponent.isdigit() and exponent.isascii()):
            return None
    return _DECIMAL if point or exponent_mark else None


class _Locations:
    """A line's part of the location table as the compiler writes it: one
    entry per eight code units at most, in the shortest of its forms.  The
    line's first entry steps `step` lines on from the last one written."""

    def __init__(self, step):
        self.out = bytearray()
        self.step = step

    def add(self, units, column, end):
        while units > 8:
            self._entry(8, column, end)
            units -= 8
        self._entry(units, column, end)

    def _entry(self, units, column, end):
        out, delta = self.out, self.step
        if delta == 0 and column < 80 and end - column < 16 and end >= column:
            out.append(0x80 | (column >> 3) << 3 | (units - 1))
            out.append((column & 7) << 4 | (end - column))
            return
        if 0 <= delta < 3 and column < 128 and end < 128:
            out += bytes((0x80 | (10 + delta) << 3 | (units - 1), column, end))
        else:
            out.append(0x80 | 14 << 3 | (units - 1))
            _varint(out, -delta << 1 | 1 if delta < 0 else delta << 1)
            _varint(out, 0)
            _varint(out, column + 1)
            _varint(out, end + 1)
        self.step = 0


def _varint(out, value):
    while value >= 64:
        out.append(0x40 | (value & 63))
        value >>= 6
    out.append(value)

"""Script-side values and their conversion into the JSON values of a record.

Every object a call returns carries its name for the run; passing it to a
later call passes that name.  Conversion helpers check an
argument and raise a refusal (a CADUsageError that is also the TypeError or
ValueError Python would raise) naming the function and the argument; left
uncaught, it prints as the script line that is wrong and that message.
"""

import math
import sys

from . import _stream


class CADUsageError(Exception):
    """A call the scripting API refuses: an argument it cannot take, or a
    call used in a way the program cannot record (an export outside a
    component block, nested component blocks...).  Left uncaught, it ends the
    run with one line naming the script line, as the program's own refusals
    do (see `install_refusal_hook`)."""


# The refusals of a wrong argument are also the built-in errors a script
# would expect from such a call, so that `except ValueError:` still holds.
class CADValueError(CADUsageError, ValueError):
    pass


class CADTypeError(CADUsageError, TypeError):
    pass


class CADZeroDivisionError(CADUsageError, ZeroDivisionError):
    pass


class CADAttributeError(CADUsageError, AttributeError):
    pass


# Where the package's own code lies: its frames are no line of the script.
_PACKAGE_FOLDER = __file__.rpartition("/")[0] + "/"


def refusal_text(error, traceback):
    """The line a refusal left uncaught prints: "Script line N: <message>",
    N the innermost line of the script (the `__main__` file) on the way to
    the refused call, and the place of the call itself when it stood in
    another file.  None without a script line on that way."""
    main_file = getattr(sys.modules.get("__main__"), "__file__", None)
    line, elsewhere = None, None
    while traceback is not None:
        filename = traceback.tb_frame.f_code.co_filename
        if filename == main_file:
            line, elsewhere = traceback.tb_lineno, None
        elif line is not None and not filename.startswith(_PACKAGE_FOLDER):
            elsewhere = "%s, line %d" % (filename, traceback.tb_lineno)
        traceback = traceback.tb_next
    if line is None:
        return None
    message = str(error)
    # The function as the program's refusals name it: "move()", not "cad.move()".
    if message.startswith("cad."):
        message = message[len("cad."):]
    return "Script line %d: %s%s" % (line, message, " (%s)" % elsewhere if elsewhere else "")


def _refusal_hook(kind, error, traceback):
    text = refusal_text(error, traceback) if isinstance(error, CADUsageError) else None
    if text is None:
        _python_hook(kind, error, traceback)
        return
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


_python_hook = sys.__excepthook__


def install_refusal_hook():
    """A refusal the script does not catch prints as one line, without the
    package's frames; any other error, the script's own included, prints its
    traceback as Python does.  A hook the script's host installed stays."""
    global _python_hook
    if sys.excepthook is sys.__excepthook__:
        _python_hook = sys.excepthook
        sys.excepthook = _refusal_hook


class Symbol:
    """A named object of the design: what a call returns, or `ref("name")`.

    Unknown attributes name derived objects the program binds after this one:
    `body3.top_2` is the topology point "body3_top_2", `bracket.top` the
    anchor "bracket_top" of an instance.  So that few such names are taken,
    the public attributes are only `name` (and `set_export` of bodies,
    `value` of variables, `label` of components).
    """

    __slots__ = ("name",)
    _kind = "object"

    def __init__(self, name):
        self.name = name

    def __getattr__(self, attribute):
        if attribute.startswith("_") or attribute == "name":
            raise AttributeError(attribute)
        return Derived(self, attribute)

    def __repr__(self):
        return "<%s %s>" % (self._kind, self.name)

    def __str__(self):
        return self.name


class Point(Symbol):
    __slots__ = ()
    _kind = "point"


class Element(Symbol):
    __slots__ = ()
    _kind = "sketch element"


class Plane(Symbol):
    __slots__ = ()
    _kind = "plane"


class Section(Symbol):
    __slots__ = ()
    _kind = "section"


class _Exportable:
    __slots__ = ()

    def set_export(self, value):
        """Include this body in exports or not: `b1.set_export(False)`."""
        frame = sys._getframe(1)
        fn = "%s.set_export()" % self.name
        _stream.emit("set_export", {"0": self.name, "1": boolean(fn, "value", value)}, frame)


class Body(_Exportable, Symbol):
    __slots__ = ()
    _kind = "body"


class Instance(_Exportable, Symbol):
    __slots__ = ()
    _kind = "instance"


def _is_real(value):
    """isinstance(value, numbers.Real); the built-in numbers are answered
    without importing numbers, whose abstract classes cost every script's
    start a millisecond."""
    if type(value) in (int, float, bool):
        return True
    import numbers

    return isinstance(value, numbers.Real)


def _is_integral(value):
    """isinstance(value, numbers.Integral), in the same way."""
    kind = type(value)
    if kind is int or kind is bool:
        return True
    if kind is float:
        return False
    import numbers

    return isinstance(value, numbers.Integral)


# ---------------------------------------------------------------- expressions

_ADD, _MUL, _UNARY, _ATOM = 1, 2, 3, 4


def _number_text(value, fn):
    if isinstance(value, bool) or not _is_real(value):
        raise CADTypeError("%s: a dimension expression takes numbers and variables, not %s"
                           % (fn, _describe(value)))
    if _is_integral(value):
        text = str(int(value))
    else:
        value = float(value)
        if not math.isfinite(value):
            raise CADValueError("%s: a dimension expression cannot hold %r" % (fn, value))
        text = repr(value)
    return text, (_UNARY if text.startswith("-") else _ATOM)


def _operand(value, fn):
    if isinstance(value, _Linear):
        return value._text, value._precedence
    return _number_text(value, fn)


class _Linear:
    """Arithmetic on variables: builds the text of a linear dimension
    expression such as `2 * w + 5`, refusing what is not linear."""

    __slots__ = ()

    def _binary(self, left, operator, right, reflected=False):
        fn = "expression %s %s %s" % (_label(left), operator, _label(right))
        if operator in "*/" and isinstance(left, _Linear) and isinstance(right, _Linear):
            raise CADValueError("%s: a dimension expression must be linear; it cannot %s two variables"
                                % (fn, "multiply" if operator == "*" else "divide"))
        if operator == "/" and isinstance(right, _Linear):
            raise CADValueError("%s: a dimension expression cannot divide by a variable" % fn)
        if operator == "/" and right == 0:
            raise CADZeroDivisionError("%s: division by zero" % fn)
        left_text, left_precedence = _operand(left, fn)
        right_text, right_precedence = _operand(right, fn)
        precedence = _ADD if operator in "+-" else _MUL
        if left_precedence < precedence:
            left_text = "(" + left_text + ")"
        if (right_precedence < precedence or right_precedence == _UNARY
                or (right_precedence == precedence and operator in "-/")):
            right_text = "(" + right_text + ")"
        return Expression(left_text + " " + operator + " " + right_text, precedence)

    def __add__(self, other):
        return self._binary(self, "+", other)

    def __radd__(self, other):
        return self._binary(other, "+", self)

    def __sub__(self, other):
        return self._binary(self, "-", other)

    def __rsub__(self, other):
        return self._binary(other, "-", self)

    def __mul__(self, other):
        return self._binary(self, "*", other)

    def __rmul__(self, other):
        return self._binary(other, "*", self)

    def __truediv__(self, other):
        return self._binary(self, "/", other)

    def __rtruediv__(self, other):
        return self._binary(other, "/", self)

    def __neg__(self):
        text = self._text if self._precedence >= _UNARY else "(" + self._text + ")"
        return Expression("-" + text, _UNARY)

    def __pos__(self):
        return self

    @property
    def _text(self):
        return self.name

    @property
    def _precedence(self):
        return _ATOM


def _label(value):
    if isinstance(value, Expression):
        return "(" + value.text + ")"
    if isinstance(value, Symbol):
        return value.name
    return repr(value)


class Expression(_Linear):
    """A linear dimension expression over variables, kept as text."""

    __slots__ = ("text", "_prec")

    def __init__(self, text, precedence):
        self.text = text
        self._prec = precedence

    @property
    def _text(self):
        return self.text

    @property
    def _precedence(self):
        return self._prec

    def __repr__(self):
        return "<expression %s>" % self.text

    def __str__(self):
        return self.text


class Variable(_Linear, Symbol):
    """A named dimension variable; usable in dimension expressions."""

    __slots__ = ("value",)
    _kind = "variable"

    def __init__(self, name, value=None):
        Symbol.__init__(self, name)
        self.value = value


class Ref(_Exportable, _Linear, Symbol):
    """An object named by text: `ref("pt_3")` binds a name the script itself
    does not assign (a point a section created, a topology point)."""

    __slots__ = ()
    _kind = "reference"

    def __call__(self, *args, **kwargs):
        raise CADTypeError("ref(%r) names an object; it is not a function" % self.name)


class Derived(Ref):
    """`owner.attribute`: an object the program binds under "owner_attribute"."""

    __slots__ = ("_owner", "_attribute")

    def __init__(self, owner, attribute):
        Ref.__init__(self, owner.name + "_" + attribute)
        self._owner = owner
        self._attribute = attribute

    def __call__(self, *args, **kwargs):
        owner = self._owner
        raise CADTypeError("%s.%s(): %s %s has no function %r"
                           % (owner.name, self._attribute, owner._kind, owner.name, self._attribute))


class Reversed:
    """A loop entry traversed against its own direction: `rev(c2)`."""

    __slots__ = ("entry",)

    def __init__(self, entry):
        self.entry = entry

    def __repr__(self):
        return "rev(%r)" % (self.entry,)


class Region:
    """A region of a sketch plane, as `region(loop=[...], holes=[[...]], inside=(x, y))`
    describes it; passed to extrude, revolve, loft and multi_loft."""

    __slots__ = ("record",)

    def __init__(self, record):
        self.record = record

    def __repr__(self):
        return "region(%r)" % (self.record,)


# ---------------------------------------------------------------- conversions

def _describe(value):
    if isinstance(value, Symbol):
        return "%s %s" % (value._kind, value.name)
    if isinstance(value, Expression):
        return "expression %s" % value.text
    return "%s %r" % (type(value).__name__, value) if isinstance(value, (str, int, float)) else type(value).__name__


_INT64 = 2 ** 63


def number(fn, argument, value):
    """A number; nan and infinities travel as the strings "nan", "inf", "-inf"."""
    kind = type(value)
    if kind is int and -_INT64 <= value < _INT64:
        return value
    if kind is float and value - value == 0:
        return value
    if isinstance(value, bool) or not _is_real(value):
        raise CADTypeError("%s: %s must be a number, not %s" % (fn, argument, _describe(value)))
    if _is_integral(value) and -_INT64 <= value < _INT64:
        return int(value)
    try:
        value = float(value)
    except OverflowError:
        raise CADUsageError("%s: %s is too large for a number (at most about 1.8e308)" % (fn, argument)) from None
    if math.isfinite(value):
        return value
    if math.isnan(value):
        return "nan"
    return "inf" if value > 0 else "-inf"


def finite_number(fn, argument, value):
    result = number(fn, argument, value)
    if isinstance(result, str):
        raise CADValueError("%s: %s must be a finite number, not %s" % (fn, argument, result))
    return result


def integer(fn, argument, value):
    if isinstance(value, bool) or not _is_integral(value):
        raise CADTypeError("%s: %s must be a whole number, not %s" % (fn, argument, _describe(value)))
    return int(value)


def boolean(fn, argument, value):
    if not isinstance(value, bool):
        raise CADTypeError("%s: %s must be True or False, not %s" % (fn, argument, _describe(value)))
    return value


def text(fn, argument, value):
    if not isinstance(value, str):
        raise CADTypeError("%s: %s must be a text, not %s" % (fn, argument, _describe(value)))
    if not value.strip():
        raise CADValueError("%s: %s must not be empty" % (fn, argument))
    return value


def name(fn, argument, value, what="an object"):
    """The script name of an object: a returned object, `ref(...)` or a text."""
    if isinstance(value, Symbol):
        return value.name
    if isinstance(value, str):
        if not value.strip():
            raise CADValueError("%s: %s must not be an empty name" % (fn, argument))
        return value
    raise CADTypeError("%s: %s must be %s (a variable the script assigned, ref(\"name\") or a name), not %s"
                       % (fn, argument, what, _describe(value)))


_LIST_SEPARATORS = frozenset(",()[]\"\\")


def listed_name(fn, argument, value, what="an object"):
    """A name that stands in a list of the stream (a loop, the points of a
    spline): the program splits such lists at commas and brackets, reads
    quotes and backslashes as the start of a text or an escape, and reads a
    leading "-" as a reversed loop entry, so a name holding them would be
    misread as other names."""
    result = name(fn, argument, value, what)
    if (result != result.strip() or result.startswith("-")
            or not _LIST_SEPARATORS.isdisjoint(result)):
        raise CADValueError("%s: %s %r cannot stand in a list: a name there has no commas, brackets, "
                            "parentheses, quotes or backslashes and no leading '-' or blanks" % (fn, argument, result))
    return result


def names(fn, argument, values, what="objects"):
    if isinstance(values, (str, Symbol)) or not isinstance(values, (list, tuple)):
        raise CADTypeError("%s: %s must be a list of %s, not %s" % (fn, argument, what, _describe(values)))
    return [listed_name(fn, "%s[%d]" % (argument, index), value) for index, value in enumerate(values)]


def dimension(fn, argument, value):
    """A dimension value: a number, a variable, a linear expression of
    variables, or the text of a variable name or expression."""
    if isinstance(value, (Variable, Ref)):
        return value.name
    if isinstance(value, Expression):
        return value.text
    if isinstance(value, str):
        if not value.strip():
            raise CADValueError("%s: %s must not be empty" % (fn, argument))
        return value.strip()
    if isinstance(value, bool) or not _is_real(value):
        raise CADTypeError("%s: %s must be a number, a variable or an expression of variables, not %s"
                           % (fn, argument, _describe(value)))
    return number(fn, argument, value)


def _sequence(fn, argument, value, count, shape):
    if isinstance(value, (str, bytes)) or not isinstance(value, (list, tuple)) or len(value) != count:
        raise CADTypeError("%s: %s must be %s, not %s" % (fn, argument, shape, _describe(value)))
    return [number(fn, argument, item) for item in value]


def pair(fn, argument, value):
    return _sequence(fn, argument, value, 2, "a point (x, y)")


def triple(fn, argument, value):
    return _sequence(fn, argument, value, 3, "a triple (x, y, z)")


def _loop_entry(fn, argument, entry):
    if isinstance(entry, Reversed):
        return [listed_name(fn, argument, entry.entry, "a sketch element"), -1]
    return listed_name(fn, argument, entry, "a sketch element")


def loop(fn, argument, entries):
    if not isinstance(entries, (list, tuple)):
        entries = [entries]
        labels = [argument]
    else:
        if not entries:
            raise CADValueError("%s: %s must list at least one element" % (fn, argument))
        labels = ["%s[%d]" % (argument, index) for index in range(len(entries))]
    points = [entry.name for entry in entries if isinstance(entry, Point)]
    if points:
        raise CADTypeError("%s: %s elements %s %s; a loop lists the lines, arcs, circles, ellipses and splines around "
                           "the region" % (fn, argument, ", ".join(points),
                                           "is a point, not a curve" if len(points) == 1 else "are points, not curves"))
    return [_loop_entry(fn, label, entry) for label, entry in zip(labels, entries)]


def region_value(fn, argument, value):
    if not isinstance(value, Region):
        raise CADTypeError("%s: %s must be region(loop=[...]), not %s" % (fn, argument, _describe(value)))
    return value.record


def region_list(fn, argument, value):
    """One region, or a list of regions (one per profile)."""
    if isinstance(value, Region):
        return value.record
    if isinstance(value, (list, tuple)) and value:
        return [region_value(fn, "%s[%d]" % (argument, index), item) for index, item in enumerate(value)]
    if isinstance(value, (list, tuple)):
        raise CADValueError("%s: %s must list at least one region" % (fn, argument))
    raise CADTypeError("%s: %s must be region(...) or a list of regions, not %s" % (fn, argument, _describe(value)))

"""Tells whether a script has the canonical shape of a component, without
running it: the text is only parsed.

The canonical shape is the one the program writes for a component file::

    from brenmoorcad import *
    cad = ZurizireVEZ()

    with cad.component("bracket"):
        ...                       # the component's body
        cad.export(body)          # export lines, and nothing after them
        cad.export_point("top", p4)

Outside the block the script may import, define functions and compute
values, but must not call the scripting object: whatever it builds there
would not belong to the component.  New lines the program inserts go right
before the first export line, so the block needs at least one.

`analyze(path)` returns a mapping that `json.dumps` serialises:

- "canonical": the script has that shape;
- "kind": "component" (a component block was found), "parametric" (the script
  uses `cad.parametric`), "script" (neither) or "invalid" (not readable as
  Python);
- "name": the component's name, or None;
- "insertion_line": the line of the first export line, or None;
- "export_lines": the lines of the export lines, in order;
- "reason": why the script is not canonical, empty when it is (and for a
  plain script, which never pretended to be a component).

Line numbers count from 1.
"""

import ast

_EXPORT_FUNCTIONS = ("export", "export_point")
_TOO_DEEP = "the script nests its expressions too deeply to be analysed"


def _report(canonical=False, kind="script", name=None, insertion_line=None, export_lines=(), reason=""):
    return {
        "canonical": canonical,
        "kind": kind,
        "name": name,
        "insertion_line": insertion_line,
        "export_lines": list(export_lines),
        "reason": reason,
    }


def _scripting_names(tree):
    """Names bound to `ZurizireVEZ()` at the top level, and the usual `cad`."""
    found = {"cad"}
    for statement in tree.body:
        if isinstance(statement, ast.Assign) and _is_constructor_call(statement.value):
            for target in statement.targets:
                if isinstance(target, ast.Name):
                    found.add(target.id)
    return found


def _is_constructor_call(node):
    if not isinstance(node, ast.Call):
        return False
    function = node.func
    if isinstance(function, ast.Name):
        return function.id == "ZurizireVEZ"
    return isinstance(function, ast.Attribute) and function.attr == "ZurizireVEZ"


def _method_call(node, scripting, methods=None):
    """The method name when `node` calls a method of the scripting object."""
    if not isinstance(node, ast.Call) or not isinstance(node.func, ast.Attribute):
        return None
    owner = node.func.value
    if not isinstance(owner, ast.Name) or owner.id not in scripting:
        return None
    if methods is not None and node.func.attr not in methods:
        return None
    return node.func.attr


def _executed_nodes(node):
    """The nodes that run when `node` runs: the body of a function runs only
    when it is called, so only its decorators and defaults are included."""
    if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)):
        parts = list(getattr(node, "decorator_list", ()))
        parts += node.args.defaults + [d for d in node.args.kw_defaults if d is not None]
        for part in parts:
            yield from _executed_nodes(part)
        return
    yield node
    for child in ast.iter_child_nodes(node):
        yield from _executed_nodes(child)


def _first_scripting_use(statement, scripting):
    """The first line on which running `statement` would use the scripting
    object (a method call, or a method taken as a decorator)."""
    lines = [node.lineno for node in _executed_nodes(statement)
             if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name) and node.value.id in scripting]
    return min(lines) if lines else None


def _component_block(statement, scripting):
    """The component call of a top-level `with cad.component(...):` block."""
    if not isinstance(statement, ast.With) or len(statement.items) != 1:
        return None
    call = statement.items[0].context_expr
    return call if _method_call(call, scripting, ("component",)) else None


def _component_name(call):
    value = call.args[0] if call.args else None
    for keyword in call.keywords:
        if keyword.arg == "name":
            value = keyword.value
    if isinstance(value, ast.Constant) and isinstance(value.value, str) and value.value.strip():
        return value.value.strip()
    return None


def _uses_method(tree, scripting, method):
    return any(_method_call(node, scripting, (method,)) for node in ast.walk(tree))


def analyze(path):
    """The shape report of the script in the file at `path` (never executed)."""
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        source = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return _report(kind="invalid", reason="the file is not UTF-8 text")
    try:
        tree = ast.parse(source, filename=path)
    except SyntaxError as error:
        return _report(kind="invalid", reason="syntax error on line %s: %s" % (error.lineno, error.msg))
    except ValueError as error:
        return _report(kind="invalid", reason=str(error))
    except (RecursionError, MemoryError):
        return _report(kind="invalid", reason=_TOO_DEEP)
    # The walk over a statement recurses as deep as its expressions nest.
    try:
        return _analyze_tree(tree)
    except RecursionError:
        return _report(kind="invalid", reason=_TOO_DEEP)


def _analyze_tree(tree):
    scripting = _scripting_names(tree)
    blocks = [(statement, call) for statement in tree.body
              for call in [_component_block(statement, scripting)] if call is not None]

    if not blocks:
        if _uses_method(tree, scripting, "component"):
            return _report(kind="component",
                           reason="the component block must stand at the top level of the script")
        if _uses_method(tree, scripting, "parametric"):
            return _report(kind="parametric",
                           reason="a parametric component is changed through its parameters, not edited as a block")
        return _report()

    if len(blocks) > 1:
        return _report(kind="component", name=_component_name(blocks[0][1]),
                       reason="the script defines %d component blocks; only a script with one can be edited"
                              % len(blocks))

    block, call = blocks[0]
    name = _component_name(call)
    if name is None:
        return _report(kind="component", reason="the component's name must be a plain, non-empty text")

    for statement in tree.body:
        if statement is block:
            continue
        line = _first_scripting_use(statement, scripting)
        if line is not None:
            return _report(kind="component", name=name,
                           reason="line %d uses the scripting object outside the component block" % line)

    export_lines = []
    for statement in block.body:
        is_export = isinstance(statement, ast.Expr) and _method_call(statement.value, scripting, _EXPORT_FUNCTIONS)
        if is_export:
            export_lines.append(statement.lineno)
            continue
        if export_lines:
            return _report(kind="component", name=name, export_lines=export_lines,
                           reason="line %d follows the export lines; exports must end the component block"
                                  % statement.lineno)
        nested = [node.lineno for node in _executed_nodes(statement)
                  if _method_call(node, scripting, _EXPORT_FUNCTIONS)]
        if nested:
            return _report(kind="component", name=name,
                           reason="the export on line %d must stand on its own line at the end of the block"
                                  % min(nested))
    if not export_lines:
        return _report(kind="component", name=name,
                       reason="the component block has no export lines (cad.export or cad.export_point)")
    return _report(canonical=True, kind="component", name=name, insertion_line=export_lines[0],
                   export_lines=export_lines)

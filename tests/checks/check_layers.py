#!/usr/bin/env python3
"""Holds core/ to its layer list: a folder includes only folders below it.

Reads every `#include "..."` of core/ and reports, with file and line, each
include that reaches a higher layer, each header outside the list, and each
cycle of headers. app/ is the top layer: it may include anything of core/
and its own files, nothing else; core/ and cli/ include no Qt header.
Exit status 1 when anything is reported.

The layer list is read from the "Layers" section of docs/ARCHITECTURE.md,
the one place it is written: a table of layer numbers, folders of core/ and
what each holds. A row naming a header file instead of a folder makes that
file a leaf header, usable from the given lower layer.
"""

import os
import re
import sys

ARCHITECTURE = os.path.join("docs", "ARCHITECTURE.md")

# A file belongs to the longest folder listed that contains it, so
# Sketch/Elements and Sketch/AreaDetection sit below the command language
# while the rest of Sketch sits above it, and the scene graph's value types
# (Scene3D/Graph) sit with the design model while the rest of Scene3D builds
# scenes from the model. Folders listed before they exist are checked as
# soon as they appear; a folder missing from the list is reported.
LAYERS = []

# Leaf headers: usable from the given lower layer, and held to that layer's
# includes themselves.
LEAF_HEADERS = {}

SECTION = re.compile(r"^##\s+Layers\s*$")
ROW = re.compile(r"^\|\s*(\d+)\s*\|\s*`core/([^`]+)`\s*\|\s*([^|]*?)\s*\|\s*$")


class LayerListError(Exception):
    pass


def parse_layers(text):
    """The folders and leaf headers of the "Layers" section's table:
    ([(folder, layer, holds)], {header: layer}). Rows of folders outside
    core/ (cli/, app/) are checked apart and skipped here."""
    lines = text.splitlines()
    start = next((i for i, line in enumerate(lines) if SECTION.match(line)), None)
    if start is None:
        raise LayerListError('no "## Layers" section')
    layers, leaves = [], {}
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        match = ROW.match(line)
        if not match:
            continue
        number, path, holds = int(match.group(1)), match.group(2), match.group(3)
        if path.endswith((".hpp", ".h")):
            leaves[path] = number
        else:
            layers.append((path.rstrip("/"), number, holds or path.rstrip("/")))
    if not layers:
        raise LayerListError('its "Layers" section has no table row of a core/ folder')
    folders = [folder for folder, _, _ in layers]
    repeated = sorted({folder for folder in folders if folders.count(folder) > 1})
    if repeated:
        raise LayerListError("folders listed twice: " + ", ".join(repeated))
    return layers, leaves


def load_layers(root):
    """Fills LAYERS and LEAF_HEADERS from the root's architecture document."""
    path = os.path.join(root, ARCHITECTURE)
    try:
        with open(path, encoding="utf-8") as file:
            text = file.read()
    except OSError as error:
        raise LayerListError(f"cannot read it: {error.strerror}")
    layers, leaves = parse_layers(text)
    LAYERS[:] = layers
    LEAF_HEADERS.clear()
    LEAF_HEADERS.update(leaves)


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Q[A-Za-z]\w*(/[^>]*)?|qt\w*/[^>]*)>')


def folder_of(path):
    """The listed folder a path relative to core/ belongs to, or None."""
    best = None
    for entry in LAYERS:
        folder = entry[0]
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best[0])):
            best = entry
    return best


def own_layer(path):
    """The layer of a path relative to core/, or None when the list lacks it."""
    entry = folder_of(path)
    return entry[1] if entry else None


def layer(path):
    """The layer a file is held to: a leaf header's, else its folder's."""
    return LEAF_HEADERS.get(path, own_layer(path))


def describe(path):
    if path in LEAF_HEADERS:
        level = LEAF_HEADERS[path]
        names = ", ".join(name for _, number, name in LAYERS if number == level)
        return f"leaf header usable from layer {level} ({names})"
    _, level, name = folder_of(path)
    return f"layer {level} ({name})"


def source_files(core):
    if not os.path.isdir(core):
        return
    for root, dirs, files in os.walk(core):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".hpp", ".cpp", ".h", ".inl")):
                yield os.path.relpath(os.path.join(root, name), core).replace(os.sep, "/")


def resolve(core, includer, target):
    """The included file relative to core/ (quoted includes look beside the
    includer first), or None when it is no file of core/."""
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), target)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(core, beside)):
        return beside
    if os.path.isfile(os.path.join(core, target)):
        return os.path.normpath(target).replace(os.sep, "/")
    return None


def read_includes(core, path, pattern=INCLUDE):
    with open(os.path.join(core, path), encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            match = pattern.match(line)
            if match:
                yield number, match.group(1)


def check_qt_free(root, folder, problems):
    """Qt headers stay in app/: core/ and cli/ must build without Qt."""
    base = os.path.join(root, folder)
    for path in source_files(base):
        for line, target in read_includes(base, path, QT_INCLUDE):
            problems.append(f"{folder}/{path}:{line}: #include <{target}>: a Qt include outside app/")


def check_app(root, core, problems):
    """app/ includes its own files and core/'s, nothing else."""
    app = os.path.join(root, "app")
    count = 0
    for path in source_files(app):
        for line, target in read_includes(app, path):
            count += 1
            if resolve(app, path, target) is None and resolve(core, path, target) is None:
                problems.append(f'app/{path}:{line}: #include "{target}": no such file under app/ or core/')
    return count


def find_cycles(graph):
    """Strongly connected components of more than one header (or a header
    including itself), each as one cycle through its members."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def connect(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for succ, _ in graph.get(node, ()):
            if succ not in index:
                connect(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            components.append(component)

    sys.setrecursionlimit(max(10000, 4 * len(graph)))
    for node in sorted(graph):
        if node not in index:
            connect(node)

    cycles = []
    for component in components:
        members = set(component)
        start = min(component)
        if len(component) == 1 and not any(s == start for s, _ in graph.get(start, ())):
            continue
        # Walk inside the component from its first header back to it.
        path, seen = [], set()

        def walk(node):
            for succ, line in graph.get(node, ()):
                if succ not in members:
                    continue
                if succ == start:
                    path.append((node, line, succ))
                    return True
                if succ not in seen:
                    seen.add(succ)
                    path.append((node, line, succ))
                    if walk(succ):
                        return True
                    path.pop()
            return False

        walk(start)
        cycles.append(path)
    return cycles


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    core = os.path.join(root, "core")
    try:
        load_layers(root)
    except LayerListError as error:
        print(f"layers: no layer list in {os.path.join(root, ARCHITECTURE)}: {error}")
        return 1
    problems = []
    header_graph = {}
    files = list(source_files(core))
    includes = 0
    if not files:
        print(f"layers: no source files under {core}: nothing was checked")
        return 1

    for path in files:
        if own_layer(path) is None:
            problems.append(f"core/{path}: its folder is not in the layer list (the \"Layers\" table of docs/ARCHITECTURE.md)")
            continue
        for line, target in read_includes(core, path):
            includes += 1
            included = resolve(core, path, target)
            where = f'core/{path}:{line}: #include "{target}"'
            if included is None:
                problems.append(f"{where}: no such file under core/")
                continue
            if own_layer(included) is None:
                continue  # reported as a file of its own
            if path.endswith(".hpp") and included.endswith(".hpp"):
                header_graph.setdefault(path, []).append((included, line))
            if layer(included) > layer(path):
                problems.append(
                    f"{where}: forbidden include: core/{path} is {describe(path)}, "
                    f"core/{included} is {describe(included)}"
                )

    includes += check_app(root, core, problems)
    check_qt_free(root, "core", problems)
    check_qt_free(root, "cli", problems)

    for cycle in find_cycles(header_graph):
        steps = " -> ".join(f"core/{a}:{line}" for a, line, _ in cycle)
        problems.append(f"header cycle: {steps} -> core/{cycle[0][0]}")

    if problems:
        for problem in problems:
            print(problem)
        print(f"\n{len(problems)} layer problem(s). A folder includes only folders below it; "
              "move the code down, forward-declare, or include it from a higher layer.")
        return 1
    print(f"layers: {len(files)} files, {includes} includes, no forbidden edge and no header cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())

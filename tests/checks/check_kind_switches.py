#!/usr/bin/env python3
"""Fails when a switch over a kind has a default.

The project's kinds are closed enumerations (BodyKind, Element2DKind,
ConstraintKind, a command's Case, ...: every enumeration whose name ends in
"Kind" or is "Case"). A switch over one of them lists every kind, so that
-Werror=switch names it when a kind is added; a default would hide that.
Reads core/, cli/ and app/; a switch counts as over a kind when its
condition reads a kind (`switch (body.kind())`, `switch (row.kind)`) or one
of its own case labels names such an enumeration (`case BodyKind::extruded:`).
Exit status 1 when such a switch has a default, with file and line.

Usage: check_kind_switches.py [source root]
"""

import os
import re
import sys

FOLDERS = ("core", "cli", "app")
EXTENSIONS = (".cpp", ".hpp")
KIND_CASE = re.compile(r"\bcase\s+(?:[A-Za-z_]\w*::)*(?:\w*Kind|Case)::\w+\s*:")
KIND_CONDITION = re.compile(r"\b[kK]ind\b")
SWITCH = re.compile(r"\bswitch\s*\(")


def without_comments_and_strings(text):
    """The text with comments, string and character literals blanked, line
    breaks kept, so that positions still give line numbers."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def matching(text, start, opening, closing):
    """The index just after the bracket that closes the one at `start`."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == opening:
            depth += 1
        elif text[index] == closing:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


def own_labels(body):
    """The switch body with the bodies of switches nested in it removed."""
    out = []
    index = 0
    while True:
        found = SWITCH.search(body, index)
        if not found:
            out.append(body[index:])
            return "".join(out)
        after_condition = matching(body, found.end() - 1, "(", ")")
        brace = body.find("{", after_condition)
        out.append(body[index : found.start()])
        index = matching(body, brace, "{", "}") if brace >= 0 else len(body)


def defaults_in_kind_switches(text):
    """Line numbers of the switches over a kind that have a default."""
    found = []
    for switch in SWITCH.finditer(text):
        after_condition = matching(text, switch.end() - 1, "(", ")")
        brace = text.find("{", after_condition)
        if brace < 0:
            continue
        condition = text[switch.end() : after_condition - 1]
        body = own_labels(text[brace + 1 : matching(text, brace, "{", "}") - 1])
        over_kind = KIND_CONDITION.search(condition) or KIND_CASE.search(body)
        if over_kind and re.search(r"\bdefault\s*:", body):
            found.append(text.count("\n", 0, switch.start()) + 1)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    failures = []
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(EXTENSIONS):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8") as source:
                    text = without_comments_and_strings(source.read())
                for line in defaults_in_kind_switches(text):
                    failures.append(f"{os.path.relpath(path, root)}:{line}: a switch over a kind has a default")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

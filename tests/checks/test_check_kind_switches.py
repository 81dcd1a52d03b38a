#!/usr/bin/env python3
"""The kind switch check itself: a default in a switch over a kind is found,
wherever the kind is named; other switches, nested ones and text in comments
or strings are left alone."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_kind_switches  # noqa: E402

CASES = [
    # (what, source, lines reported)
    (
        "a default under a kind's case labels",
        "int f(BodyKind k) {\n  switch (k) {\n    case BodyKind::extruded: return 1;\n    default: return 0;\n  }\n}\n",
        [2],
    ),
    (
        "a condition that reads a kind, labels through an alias",
        "void f() {\n  switch (command.kind()) {\n    case C::point2D: break;\n    default: break;\n  }\n}\n",
        [2],
    ),
    (
        "a command's Case named in the labels",
        "void f(int c) {\n  switch (c) {\n    case CADCommand::Case::trim: break;\n    default: break;\n  }\n}\n",
        [2],
    ),
    (
        "every kind listed, no default",
        "int f(BodyKind k) {\n  switch (k) {\n    case BodyKind::extruded: return 1;\n    case BodyKind::lofted: return 0;\n  }\n}\n",
        [],
    ),
    (
        "a switch over something else keeps its default",
        "int f(char c) {\n  switch (c) {\n    case 'a': return 1;\n    default: return 0;\n  }\n}\n",
        [],
    ),
    (
        "the default of a nested switch belongs to that switch",
        "void f(BodyKind k, char c) {\n  switch (k) {\n    case BodyKind::extruded:\n"
        "      switch (c) { case 'a': break; default: break; }\n      break;\n  }\n}\n",
        [],
    ),
    (
        "a nested switch over a kind is found inside another",
        "void f(char c, BodyKind k) {\n  switch (c) {\n    case 'a':\n"
        "      switch (k) { case BodyKind::extruded: break; default: break; }\n      break;\n  }\n}\n",
        [4],
    ),
    (
        "comments and strings are not code",
        "void f(char c) {\n  // switch (kind) { default: }\n  const char* s = \"switch (kind) { default: }\";\n}\n",
        [],
    ),
]


class KindSwitchCheckTests(unittest.TestCase):
    def test_cases(self):
        for what, source, lines in CASES:
            with self.subTest(what):
                text = check_kind_switches.without_comments_and_strings(source)
                self.assertEqual(check_kind_switches.defaults_in_kind_switches(text), lines)


if __name__ == "__main__":
    unittest.main()

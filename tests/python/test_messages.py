"""Message texts of the scripting module and of the program read as
sentences: no doubled full stop, however they are put together."""

import ast
import glob
import os
import re
import tempfile
import tokenize
import traceback
import unittest

from design_run import PREAMBLE, run_process, run_to_failure
from test_errors import CASES, SETUP

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# Two full stops, or a full stop, blanks and another one; an ellipsis is fine.
DOUBLED = re.compile(r"(?<!\.)\.\.(?!\.)|\.\s+\.")
CPP_LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def python_texts(path):
    with open(path, "rb") as handle:
        for token in tokenize.tokenize(handle.readline):
            if token.type == tokenize.STRING:
                text = ast.literal_eval(token.string)
                yield token.start[0], text if isinstance(text, str) else text.decode("latin-1")


def cpp_texts(path):
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            stripped = line.strip()
            if stripped.startswith(("//", "#include")):
                continue
            for match in CPP_LITERAL.finditer(line):
                if match.group(1) != "..":  # the parent folder
                    yield number, match.group(1)


class DoubledFullStopTest(unittest.TestCase):
    def test_no_text_of_the_sources_holds_one(self):
        sources = [(path, python_texts) for path in glob.glob(os.path.join(SOURCE, "python", "**", "*.py"),
                                                              recursive=True)]
        for folder in ("core", "cli"):
            sources += [(path, cpp_texts) for path in glob.glob(os.path.join(SOURCE, folder, "**", "*.cpp"),
                                                                recursive=True)]
        self.assertTrue(sources)
        found = [(os.path.relpath(path, SOURCE), number, text) for path, texts in sources
                 for number, text in texts(path) if DOUBLED.search(text)]
        self.assertEqual(found, [])

    def test_no_refusal_of_the_module_shows_one(self):
        # The interpreter may append its own suggestion to a message: the
        # text checked is the exception's line as a traceback shows it.
        cases = CASES + [("cad.extrued('xy')", None, None), ("cad.point_on_plane(p1, 'xy')", None, None),
                         ("p1.x()", None, None), ("s = cad.extrude('xy', region(loop=[p1, p2]), 1)", None, None)]
        for source, _, _ in cases:
            with self.subTest(source):
                _, raised = run_to_failure(SETUP + source + "\n")
                self.assertIsNotNone(raised)
                shown = "".join(traceback.format_exception_only(type(raised), raised))
                self.assertNotRegex(shown, DOUBLED)

    def test_a_typo_is_answered_once_with_its_suggestion(self):
        _, raised = run_to_failure(SETUP + "cad.extrued('xy')\n")
        self.assertIsInstance(raised, AttributeError)
        self.assertEqual(str(raised), "ZurizireVEZ has no function 'extrued'. Did you mean: 'extrude'?")
        # Uncaught, as the program runs the script: the interpreter adds no
        # suggestion of its own to the line printed.
        with tempfile.TemporaryDirectory() as folder:
            result = run_process(PREAMBLE + "cad.extrued('xy')\n", os.path.join(folder, "typo.py"))
        self.assertEqual((result.returncode, result.stderr),
                         (1, "Script line 3: ZurizireVEZ has no function 'extrued'. Did you mean: 'extrude'?\n"))


if __name__ == "__main__":
    unittest.main()

"""The component analyser judges a script's shape from its text alone."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

import component_shape
from design_run import PYTHON_DIR

PREAMBLE = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"

BLANK_COMPONENT = PREAMBLE + textwrap.dedent('''\
    with cad.component("My_Part"):
        cad.with_sketch("xy")
        p1 = cad.point2d(0, 0)
        p2 = cad.point2d(10, 0)
        p3 = cad.point2d(10, 10)
        l1 = cad.line2d(p1, p2)
        l2 = cad.line2d(p2, p3)
        l3 = cad.line2d(p3, p1)
        body = cad.extrude("xy", cad.region(loop=[l1, l2, l3], inside=(5, 5)), 10)
        cad.export(body)
    ''')


def analyze_text(text):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "script.py")
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
        return component_shape.analyze(path)


class ComponentShapeTest(unittest.TestCase):
    def test_the_blank_component_file_is_canonical(self):
        self.assertEqual(analyze_text(BLANK_COMPONENT), {
            "canonical": True, "kind": "component", "name": "My_Part", "insertion_line": 14,
            "export_lines": [14], "reason": ""})

    def test_canonical_forms(self):
        cases = [
            (PREAMBLE + '"""A bracket."""\nimport math\nWIDTH = 2 * math.pi\n\ndef helper(cad):\n'
             '    return cad.point2d(0, 0)\n\nwith cad.component(name="bracket", label="Bracket") as part:\n'
             '    p1 = helper(cad)\n\n    b = cad.extrude("xy", region(loop=["l1"]), WIDTH)\n'
             '    cad.export(b, name="main")\n    cad.export_point("top",\n                     p1)\n',
             "bracket", [16, 17]),
            ("from brenmoorcad import *\nmodel = ZurizireVEZ()\nwith model.component('m'):\n"
             "    model.export('b1')\nif __name__ == '__main__':\n    print('built')\n", "m", [4]),
        ]
        for text, name, export_lines in cases:
            with self.subTest(name):
                shape = analyze_text(text)
                self.assertTrue(shape["canonical"], shape["reason"])
                self.assertEqual((shape["name"], shape["export_lines"], shape["insertion_line"]),
                                 (name, export_lines, export_lines[0]))

    def test_broken_component_scripts_say_why(self):
        with_block = PREAMBLE + 'with cad.component("c"):\n'
        cases = [
            (with_block + "    p = cad.point2d(0, 0)\n", "the component block has no export lines"),
            (with_block + "    cad.export('b')\n    p = cad.point2d(0, 0)\n",
             "line 7 follows the export lines; exports must end the component block"),
            (with_block + "    if True:\n        cad.export('b')\n",
             "the export on line 7 must stand on its own line at the end of the block"),
            ('cad.with_sketch("xy")\n' + with_block + "    cad.export('b')\n",
             "line 1 uses the scripting object outside the component block"),
            (with_block + "    cad.export('b')\nb2 = cad.copy('b')\n",
             "line 7 uses the scripting object outside the component block"),
            (with_block + "    cad.export('b')\n@cad.parametric\ndef f(cad):\n    pass\n",
             "line 7 uses the scripting object outside the component block"),
            (with_block + "    cad.export('a')\n" + with_block.replace(PREAMBLE, "") + "    cad.export('b')\n",
             "the script defines 2 component blocks"),
            (PREAMBLE + "NAME = 'x'\nwith cad.component(NAME):\n    cad.export('b')\n",
             "the component's name must be a plain, non-empty text"),
            (PREAMBLE + "def make(cad):\n    with cad.component('x'):\n        cad.export('b')\n",
             "the component block must stand at the top level of the script"),
        ]
        for text, reason in cases:
            with self.subTest(reason):
                shape = analyze_text(text)
                self.assertFalse(shape["canonical"])
                self.assertEqual(shape["kind"], "component")
                self.assertIn(reason, shape["reason"])
                self.assertIsNone(shape["insertion_line"])

    def test_other_kinds_of_script(self):
        cases = [
            (PREAMBLE + 'cad.with_sketch("xy")\np = cad.point2d(0, 0)\n', "script", ""),
            ("", "script", ""),
            (PREAMBLE + "part = cad.parametric(lambda cad: None)\n", "parametric", "parametric component"),
            (PREAMBLE + "with cad.component('x')\n    pass\n", "invalid", "syntax error on line 5"),
        ]
        for text, kind, reason in cases:
            with self.subTest(kind):
                shape = analyze_text(text)
                self.assertEqual((shape["canonical"], shape["kind"], shape["name"], shape["export_lines"]),
                                 (False, kind, None, []))
                self.assertIn(reason, shape["reason"])

    def test_text_that_is_not_utf8_is_reported_not_raised(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "latin.py")
            with open(path, "wb") as handle:
                handle.write(b"x = '\xe9'\n")
            shape = component_shape.analyze(path)
        self.assertEqual((shape["kind"], shape["reason"]), ("invalid", "the file is not UTF-8 text"))

    def test_deeply_nested_text_is_reported_not_raised(self):
        # 1,500 terms parse but nest too deep for the walk; 20,000 do not parse.
        for terms in (1500, 20000):
            with self.subTest(terms):
                sum_line = "x = " + " + ".join(["1"] * terms) + "\n"
                shape = analyze_text(PREAMBLE + sum_line + "with cad.component('a'):\n    cad.export(b)\n")
                self.assertEqual((shape["canonical"], shape["kind"], shape["reason"]),
                                 (False, "invalid", "the script nests its expressions too deeply to be analysed"))

    def test_the_script_is_never_run(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "ran")
            text = "open(%r, 'w').close()\nimport no_such_module_anywhere\n" % marker + BLANK_COMPONENT
            shape = analyze_text(text)
            self.assertFalse(os.path.exists(marker))
        self.assertTrue(shape["canonical"])

    def test_the_programs_driver_prints_the_report_as_its_last_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, 'odd "name" \\ here.py')
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(BLANK_COMPONENT)
            literal = '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'
            driver = "import json, component_shape\nprint(json.dumps(component_shape.analyze(%s)))" % literal
            result = subprocess.run([sys.executable, "-c", driver], capture_output=True, text=True,
                                    env=dict(os.environ, PYTHONPATH=PYTHON_DIR), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout.strip().splitlines()[-1])
        self.assertEqual((report["canonical"], report["name"]), (True, "My_Part"))


if __name__ == "__main__":
    unittest.main()

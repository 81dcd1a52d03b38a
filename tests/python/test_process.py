"""The modules as the program uses them: a script file run by python3 with
the modules' folder on PYTHONPATH."""

import os
import tempfile
import unittest

from design_run import records_of, run_process


class ScriptProcessTest(unittest.TestCase):
    def run_script(self, source):
        with tempfile.TemporaryDirectory() as folder:
            return run_process(source, os.path.join(folder, "main.py"))

    def test_a_script_prints_its_records_and_exits_cleanly(self):
        result = self.run_script(
            '# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n'
            'cad.with_sketch("xy")\np1 = cad.point2d(0, 0)\nprint("note")\np2 = cad.point2d(1e-05, -inf)\n')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[2], "note")
        self.assertEqual([(r["op"], r["name"], r["args"], r["line"]) for r in records_of(result.stdout)], [
            ("with_sketch", None, {"0": "xy"}, 5),
            ("point2d", "p1", {"0": 0, "1": 0}, 6),
            ("point2d", "p2", {"0": 1e-05, "1": "-inf"}, 8),
        ])

    def test_the_star_import_gives_the_scripting_names_under_both_module_names(self):
        probe = ("import math\nfrom {module} import *\n"
                 "names = sorted(n for n in dir() if not n.startswith('_') and n != 'math')\n"
                 "print(names, math.isnan(nan), inf > 1e308, ZurizireVEZ.__module__)\n")
        for module in ("brenmoorcad", "zurizirevez"):
            with self.subTest(module):
                result = self.run_script(probe.format(module=module))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(),
                                 "['ZurizireVEZ', 'inf', 'nan', 'origin_xy', 'origin_yz', 'origin_zx', 'ref', 'region', 'rev'] True True brenmoorcad._cad")

    def test_an_assembly_imports_its_component_module(self):
        component = ('# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n'
                     'with cad.component("bracket"):\n    cad.with_sketch("xy")\n    p1 = cad.point2d(0, 0)\n'
                     '    cad.export_point("top", p1)\n')
        assembly = ('# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\nimport bracket\n'
                    'bracket_1 = cad.instance("bracket")\n')
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "bracket.py"), "w", encoding="utf-8") as handle:
                handle.write(component)
            result = run_process(assembly, os.path.join(folder, "main.py"))
        self.assertEqual(result.returncode, 0, result.stderr)
        # The line of a block's end record is where the interpreter places the block's exit.
        self.assertEqual([(r["op"], r["name"], r["line"] if r["op"] != "component_end" else None)
                          for r in records_of(result.stdout)], [
            ("component_begin", None, 5), ("with_sketch", None, 6), ("point2d", "p1", 7),
            ("component_export_point", None, 8), ("component_end", None, None), ("instance", "bracket_1", 5)])

    def test_both_module_names_share_one_stream(self):
        result = self.run_script(
            "import zurizirevez, brenmoorcad\nassert zurizirevez.ZurizireVEZ is brenmoorcad.ZurizireVEZ\n"
            "cad = zurizirevez.ZurizireVEZ()\nwith cad.component('c'):\n"
            "    other = brenmoorcad.ZurizireVEZ()\n    other.export('b1')\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([r["op"] for r in records_of(result.stdout)],
                         ["component_begin", "component_export", "component_end"])


if __name__ == "__main__":
    unittest.main()

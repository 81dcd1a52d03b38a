"""The standard component library's parts, run against the scripting module
as a project runs them: copied into the project under lib/standard/."""

import ast
import os
import shutil
import sys
import tempfile
import unittest

import design_run

LIBRARY_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "Library"))


def library_factories():
    """(module, factory, parameters) of every factory of the library, read from its source."""
    found = []
    for file_name in sorted(os.listdir(LIBRARY_DIR)):
        if not file_name.endswith(".py") or file_name.startswith("_"):
            continue
        with open(os.path.join(LIBRARY_DIR, file_name), encoding="utf-8") as source:
            tree = ast.parse(source.read())
        for node in tree.body:
            if isinstance(node, ast.FunctionDef) and node.args.args and node.args.args[0].arg == "cad":
                found.append((file_name[:-3], node.name))
    return found


class StandardLibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.project = tempfile.mkdtemp(prefix="brenmoor-library-")
        shutil.copytree(LIBRARY_DIR, os.path.join(cls.project, "lib", "standard"))
        sys.path.insert(0, cls.project)

    @classmethod
    def tearDownClass(cls):
        sys.path.remove(cls.project)
        for name in [m for m in sys.modules if m == "lib" or m.startswith("lib.")]:
            del sys.modules[name]
        shutil.rmtree(cls.project)

    def setUp(self):
        # Each script is a run of its own: its parts start unmade.
        for name in [m for m in sys.modules if m.startswith("lib.")]:
            del sys.modules[name]

    def ops(self, records, op):
        return [r for r in records if r["op"] == op]

    def test_every_factory_with_its_defaults_makes_one_component_that_exports_a_body(self):
        factories = library_factories()
        self.assertGreaterEqual(len(factories), 5)
        for module, factory in factories:
            with self.subTest(factory=factory):
                records = design_run.run("from lib.standard.%s import %s\npart = %s(cad)\ninst = cad.instance(part)\n"
                                         % (module, factory, factory))
                begins = self.ops(records, "component_begin")
                self.assertEqual(len(begins), 1)
                self.assertEqual(len(self.ops(records, "component_end")), 1)
                self.assertGreaterEqual(len(self.ops(records, "component_export")), 1)
                name = begins[0]["args"]["name"]
                self.assertTrue(name.startswith(factory + "_"))
                self.assertEqual(self.ops(records, "instance")[0]["args"], {"component": name})

    def test_equal_arguments_make_one_block_and_the_name_is_the_same_in_every_run(self):
        script = ("from lib.standard.screw_boss import screw_boss\n"
                  "a = screw_boss(cad, height=12)\nb = screw_boss(cad, height=12)\nc = screw_boss(cad, height=15)\n"
                  "i1 = cad.instance(a)\ni2 = cad.instance(b)\ni3 = cad.instance(c)\n")
        records = design_run.run(script)
        names = [r["args"]["name"] for r in self.ops(records, "component_begin")]
        self.assertEqual(names, ["screw_boss_8p0_2p5_12", "screw_boss_8p0_2p5_15"])
        self.assertEqual([r["args"]["component"] for r in self.ops(records, "instance")],
                         [names[0], names[0], names[1]])
        self.setUp()
        self.assertEqual([r["args"]["name"] for r in self.ops(design_run.run(script), "component_begin")], names)

    def test_arguments_that_make_no_part_say_why(self):
        output, error = design_run.run_to_failure(
            "from lib.standard.screw_boss import screw_boss\nscrew_boss(cad, outer_diameter=2, hole_diameter=3)\n")
        self.assertIsInstance(error, ValueError)
        self.assertIn("hole must be narrower", str(error))
        self.assertNotIn("component_begin", output)


if __name__ == "__main__":
    unittest.main()

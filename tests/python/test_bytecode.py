"""Compiled code kept in the program's bytecode folder: the standard modules a
run uses and the scripting package, never a user's own module."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from design_run import PYTHON_DIR, program_command, records_of

# Standard modules imported before and after the scripting module, and one of the user's.
SCRIPT = ("# brenmoorcad-format: 1\nimport colorsys\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\nimport random\n"
          "import helper\ncad.with_sketch('xy')\np1 = cad.point2d(helper.X, 0)\n")


def compiled_sources(folder):
    """The source files (relative to the root) whose compiled code lies in the folder."""
    found = set()
    for parent, _, files in os.walk(folder):
        for file in files:
            if file.endswith(".pyc"):
                source_folder = os.path.relpath(parent, folder)
                found.add(os.path.join("/", source_folder, file.split(".")[0] + ".py"))
    return found


def compiled_header(folder, source):
    """The source time and size a compiled file records."""
    path = os.path.join(folder + os.path.dirname(source), os.path.basename(source)[:-3] + "."
                        + sys.implementation.cache_tag + ".pyc")
    with open(path, "rb") as handle:
        header = handle.read(16)
    return int.from_bytes(header[8:12], "little"), int.from_bytes(header[12:16], "little")


class BytecodeFolderTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.work)
        with open(os.path.join(self.work, "helper.py"), "w", encoding="utf-8") as handle:
            handle.write("X = 4\n")
        self.script = os.path.join(self.work, "main.py")
        with open(self.script, "w", encoding="utf-8") as handle:
            handle.write(SCRIPT)

    def bytecode_folder(self, name="zurizirevez-nopyc", mode=0o700):
        folder = os.path.join(self.root, "cache", name)
        os.makedirs(folder)
        os.chmod(folder, mode)
        return folder

    def run_script(self, prefix, modules=PYTHON_DIR):
        """The script run as the program runs it: writing off, the folder as prefix."""
        environment = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": modules + os.pathsep + self.work,
                       "PYTHONDONTWRITEBYTECODE": "1", "PYTHONPYCACHEPREFIX": prefix}
        result = subprocess.run(program_command(self.script), capture_output=True, text=True, env=environment,
                                cwd=self.work, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([(r["op"], r["name"], r["args"]) for r in records_of(result.stdout)],
                         [("with_sketch", None, {"0": "xy"}), ("point2d", "p1", {"0": 4, "1": 0})])

    def test_the_program_folder_keeps_standard_and_package_modules_only(self):
        folder = self.bytecode_folder()
        self.run_script(folder)
        compiled = compiled_sources(folder)
        standard = os.path.dirname(os.__file__)
        package = os.path.join(os.path.realpath(PYTHON_DIR), "brenmoorcad")
        for expected in (os.path.join(package, "_cad.py"), os.path.join(package, "_stream.py"),
                         os.path.join(standard, "colorsys.py"), os.path.join(standard, "random.py")):
            self.assertIn(expected, compiled)
        for never in (os.path.join(self.work, "helper.py"), self.script):
            self.assertNotIn(os.path.realpath(never), {os.path.realpath(path) for path in compiled})
        self.assertFalse([path for path in compiled if "-packages" + os.sep in path])
        # A second run finds everything fresh and writes nothing more.
        before = {path: compiled_header(folder, path) for path in compiled}
        self.run_script(folder)
        self.assertEqual({path: compiled_header(folder, path) for path in compiled_sources(folder)}, before)

    def test_other_folders_are_left_without_compiled_code(self):
        for name, mode in (("elsewhere", 0o700), ("zurizirevez-nopyc", 0o770), ("zurizirevez-nopyc", 0o707)):
            with self.subTest(name=name, mode=oct(mode)):
                folder = self.bytecode_folder(name, mode)
                self.run_script(folder)
                self.assertEqual(compiled_sources(folder), set())
                shutil.rmtree(os.path.dirname(folder))

    def test_a_changed_package_module_is_compiled_again(self):
        modules = os.path.join(self.root, "modules")
        shutil.copytree(PYTHON_DIR, modules, ignore=shutil.ignore_patterns("__pycache__"))
        folder = self.bytecode_folder()
        self.run_script(folder, modules)
        values = os.path.join(os.path.realpath(modules), "brenmoorcad", "_values.py")
        with open(values, "a", encoding="utf-8") as handle:
            handle.write("\n# changed\n")
        os.utime(values, (0, 1_000_000_000))
        self.run_script(folder, modules)
        self.assertEqual(compiled_header(folder, values), (1_000_000_000, os.stat(values).st_size))


class KeptPiecesTest(unittest.TestCase):
    """A long script's compiled pieces are kept in the program's folder and
    serve a later run only where the text is the same, under its own name."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        self.folder = os.path.join(self.root, "zurizirevez-nopyc")
        os.mkdir(self.folder, 0o700)

    def run_long(self, name, first_x, prefix=True):
        lines = ["from brenmoorcad import *", "cad = ZurizireVEZ()", "cad.with_sketch('xy')",
                 "p = cad.point2d(%d, 0)" % first_x]
        lines += ["q%d = cad.point2d(%d, 1)" % (k, k) for k in range(600)]
        lines += ["def late():", "    return 1 / 0", "late()"]
        path = os.path.join(self.root, name)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write("\n".join(lines) + "\n")
        environment = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": PYTHON_DIR, "PYTHONDONTWRITEBYTECODE": "1"}
        if prefix:
            environment["PYTHONPYCACHEPREFIX"] = self.folder
        result = subprocess.run(program_command(path), capture_output=True, text=True, env=environment, timeout=60)
        return result.returncode, result.stdout, result.stderr

    def kept_files(self):
        return [name for folder in os.listdir(self.folder) if folder.startswith("pieces-")
                for name in os.listdir(os.path.join(self.folder, folder))]

    def test_an_edited_script_under_another_name_runs_as_without_kept_pieces(self):
        first = self.run_long("design.py", 0)
        self.assertEqual(first, self.run_long("design.py", 0, prefix=False))
        kept = self.kept_files()
        self.assertGreater(len(kept), 2)
        edited = self.run_long("other.py", 5)
        self.assertEqual(edited, self.run_long("other.py", 5, prefix=False))
        self.assertIn('File "%s", line 606, in late' % os.path.join(self.root, "other.py"), edited[2])
        self.assertEqual(records_of(edited[1])[1]["args"], {"0": 5, "1": 0})
        # Only the first piece changed.
        self.assertEqual(len(self.kept_files()), len(kept) + 1)


if __name__ == "__main__":
    unittest.main()

"""A script started as the program starts it (without the site module,
through the bootstrap or, when it starts with the package's import, as it
is) behaves as `python3 <script>`: the same output, error text and exit
code, the same main-module globals, and third-party modules found once an
import needs the site setup."""

import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest

from brenmoorcad._launch import compiled
from design_run import PYTHON_DIR, program_command

IMPORT = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n"

# Each script is run both ways; everything it prints and its exit code must agree.
SCRIPTS = {
    "runtime error": "x = 1\ndef f():\n    return 1 / x * {}['missing']\nf()\n",
    "syntax error": "x = 1\ndef f(:\n    pass\n",
    "indentation error": "if True:\nprint(1)\n",
    "chained errors": ("try:\n    import no_such_module_anywhere\nexcept ImportError as e:\n"
                       "    raise ValueError('wrapped') from e\n"),
    "exit code": "import sys\nprint('before')\nsys.exit(3)\n",
    "exit with text": "raise SystemExit('stopped here')\n",
    "exit builtin": "print('x')\nexit(4)\n",
    "quit builtin": "quit()\n",
    "keyboard interrupt": "raise KeyboardInterrupt\n",
    "main globals": ("import sys\nprint(sorted(k for k in globals() if k != '__builtins__'))\n"
                     "print(__name__, __file__ == sys.argv[0], sys.argv[1:], __spec__, __cached__)\n"
                     "print(sys.path[0] == __file__.rpartition('/')[0], type(__loader__).__name__)\n"),
    "main module import": "import __main__\nprint(__main__.__file__ == __file__, __main__.__dict__ is globals())\n",
    "source encoding": "# -*- coding: latin-1 -*-\nprint(repr('\xe9'))\n".encode("latin-1"),
    "future import": "from __future__ import annotations\ndef f(x: undefined_name) -> int: return 1\nprint(f(2))\n",
    "help text": "print(repr(copyright)[:9], type(exit).__name__)\n",
    "scripting module": ("from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch('xy')\n"
                         "p1 = cad.point2d(1, 2)\np2 = cad.point2d('x', 0)\n"),
}



def long_script(ending, lines=900, newline="\n", hazards=True):
    """A design of `lines` lines that the bootstrap compiles in pieces, then
    `ending`.  With `hazards`, what a cut at the left margin could split is
    met all along it (a clause, a decorator, a string, brackets, a
    continuation, a function defined in one piece and called in another)."""
    body = [IMPORT.rstrip("\n"), "cad.with_sketch('xy')", "def corner(x):", "    return cad.point2d(x, 0)"]
    k = 0
    while len(body) < lines:
        body += ["p%d = cad.point2d(%d, 1)" % (k, k), "q%d = corner(%d)" % (k, k)]
        if hazards:
            body += ["if p%d:" % k, "    r%d = 1" % k, "else:", "    r%d = 2" % k,
                     "text%d = \"\"\"" % k, "inside%d = 'not code'" % k, "\"\"\"",
                     "values%d = [" % k, "len(text%d)," % k, "]", "total%d = 1 + \\" % k, "r%d" % k,
                     "@staticmethod", "def helper%d(): return corner(%d)" % (k, k),
                     "try:", "    helper%d.__func__()" % k, "finally:", "    pass"]
        k += 1
    return newline.join(body + [ending]) + newline


# Scripts long enough to be compiled in pieces: the same as a whole compile.
SCRIPTS.update({
    "long design": long_script("def late():\n    return 1 / 0\nprint(corner(1), late.__code__.co_firstlineno)\n"
                               "late()", hazards=False),
    "long design with hazards": long_script("print(len(text0), values1, total2, r3)\nhelper4.__func__().missing"),
    "long design with crlf": long_script("print(q5)\nq5.undefined", newline="\r\n"),
    "long syntax error": long_script("def f(:\n    pass", hazards=False),
    "long warning": long_script("print(1 is 1, 'x' is 'x')", hazards=False),
    "long future import": "from __future__ import annotations\n" + long_script("x: undefined = 1\nprint(x)"),
    # Pieces of simple calls only, as a recorded design is written: a
    # failure deep inside one points at its line and columns.
    "long recorded design": IMPORT + "cad.with_sketch('xy')\n" + "".join(
        "a%d = cad.point2d(%d, -%d.5)\nb%d = cad.point2d(%d, 0.25)\n\ns%d = cad.line2d(a%d, b%d)\n"
        "cad.length(s%d, %s)\n" % (k, k, k, k, k * 40, k, k, k, k, "nowhere" if k == 150 else "20")
        for k in range(200)),
    # Runs of simple calls between lines of other kinds: the setup lines,
    # a call-like text, a last statement that fails.
    "long recorded design ending otherwise": IMPORT + "cad.with_sketch('xy')\n" + "".join(
        "a%d = cad.point2d(%d, 1.5)\ncad.horizontal(a%d)\n" % (k, k, k) for k in range(250))
        + "text = \"\"\"\n" + "".join("t%d = cad.point2d(%d, 0)\n" % (k, k) for k in range(250)) + "\"\"\"\n"
        + "".join("b%d = cad.point2d(%d, 2)\n" % (k, k) for k in range(50))
        + "print(len(text), a3, b4)\nbar = cad.extrude('xy', region(loop=[a0, b0]), nowhere)",
})


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.environment = {"PATH": os.environ.get("PATH", ""), "HOME": self.folder, "LANG": "C.UTF-8",
                            "PYTHONPATH": PYTHON_DIR, "PYTHONDONTWRITEBYTECODE": "1"}

    def script(self, text, name="design.py"):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as handle:
            handle.write(text if isinstance(text, bytes) else text.encode("utf-8"))
        return path

    def run_command(self, command):
        result = subprocess.run(command, capture_output=True, text=True, env=self.environment, cwd=self.folder,
                                timeout=60)
        return result.returncode, result.stdout, result.stderr

    def test_a_script_runs_exactly_as_a_plain_run(self):
        for label, text in SCRIPTS.items():
            with self.subTest(label):
                path = self.script(text)
                self.assertEqual(self.run_command(program_command(path)),
                                 self.run_command([sys.executable, path]))

    def test_a_long_script_is_compiled_in_pieces_that_keep_its_lines(self):
        source = long_script("late = lambda: 1", hazards=False).encode("utf-8")
        pieces = compiled(source, "design.py")
        self.assertGreater(len(pieces), 2)
        lines = [line for code in pieces for _, _, line in code.co_lines() if line is not None]
        whole = compile(source, "design.py", "exec", dont_inherit=True)
        self.assertEqual(sorted(set(lines)), sorted({line for _, _, line in whole.co_lines() if line is not None}))
        lambda_code = next(c for c in pieces[-1].co_consts if hasattr(c, "co_firstlineno"))
        self.assertEqual(lambda_code.co_firstlineno, source.count(b"\n"))

    def test_a_script_that_starts_with_the_package_import_runs_as_it_is(self):
        # The program runs it as `python3 -S <script>`: the package's import prepares.
        for label, text in (("after the import", IMPORT + "exit(5)\n"),
                            ("site builtins", IMPORT + "print(type(exit).__name__, repr(license)[:7])\n"),
                            ("runtime error", IMPORT + "p = cad.point2d(1, 2)\nq = cad.point2d('x', 0)\n"),
                            ("third-party import", IMPORT + "import third_party_probe\nprint(third_party_probe.NAME)\n")):
            with self.subTest(label):
                self.install_probe()
                path = self.script(text)
                self.assertEqual(self.run_command([sys.executable, "-S", path]),
                                 self.run_command([sys.executable, path]))

    def install_probe(self, name="third_party_probe"):
        """A module in the user's own site folder, under this test's home."""
        site_folder = sysconfig.get_path("purelib", "posix_user", vars={"userbase": os.path.join(self.folder, ".local")})
        os.makedirs(site_folder, exist_ok=True)
        with open(os.path.join(site_folder, name + ".py"), "w", encoding="utf-8") as handle:
            handle.write("NAME = 'probe'\n")

    def test_threads_that_need_the_site_setup_at_once_all_find_their_modules(self):
        names = ["probe_%d" % i for i in range(8)]
        for name in names:
            self.install_probe(name)
        path = self.script(IMPORT + "import importlib, threading\nbarrier = threading.Barrier(%d)\nfound = []\n"
                           "def load(name):\n    barrier.wait()\n    found.append(importlib.import_module(name).NAME)\n"
                           "threads = [threading.Thread(target=load, args=(n,)) for n in %r]\n"
                           "for t in threads: t.start()\nfor t in threads: t.join()\nprint(len(found))\n"
                           % (len(names), names))
        self.assertEqual(self.run_command([sys.executable, "-S", path]), (0, "8\n", ""))

    def test_site_packages_are_found_when_an_import_needs_them(self):
        self.install_probe()
        path = self.script("import sys\nprint('site' in sys.modules)\nimport third_party_probe\n"
                           "print(third_party_probe.NAME, 'site' in sys.modules)\n")
        # The site setup waits for the import that needs it; a plain run does it at start.
        self.assertEqual(self.run_command(program_command(path)), (0, "False\nprobe True\n", ""))
        self.assertEqual(self.run_command([sys.executable, path]), (0, "True\nprobe True\n", ""))

    def test_a_module_found_nowhere_fails_as_in_a_plain_run_and_leaves_the_site_setup_done(self):
        path = self.script("import sys\ntry:\n    import no_such_module_anywhere\nexcept ImportError as e:\n"
                           "    print(e)\nprint(sys.path == sorted(set(sys.path), key=sys.path.index))\n"
                           "import no_such_module_anywhere\n")
        self.assertEqual(self.run_command(program_command(path)), self.run_command([sys.executable, path]))


if __name__ == "__main__":
    unittest.main()

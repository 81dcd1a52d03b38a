#!/usr/bin/env python3
"""The OpenMP symbol check itself, on small programs built here: it must
fail a program that defines a runtime entry point or calls a runtime setter,
and pass one that only uses the runtime.

Usage: test_check_openmp_symbols.py CXX NM"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_openmp_symbols.py")
CXX = sys.argv[1] if len(sys.argv) > 1 else "c++"
NM = sys.argv[2] if len(sys.argv) > 2 else "nm"

USES_RUNTIME = """
#include <omp.h>
#include <cstdio>
int main() {
    int threads = 0;
#pragma omp parallel num_threads(2)
    if (omp_get_thread_num() == 0) threads = omp_get_num_threads();
    std::printf("%d\\n", threads);
}
"""

# Exported as a program's definition is when a library it links refers to it.
REPLACES_ENTRY = """
extern "C" void GOMP_parallel(void (*body)(void*), void* data, unsigned, unsigned) { body(data); }
extern "C" int omp_get_thread_num() { return 0; }
int main() {}
"""

SETS_NESTING = USES_RUNTIME.replace("int main() {", "int main() {\n    omp_set_max_active_levels(0);")


class OpenMPSymbolCheckTest(unittest.TestCase):
    def build(self, folder, name, source, flags):
        path = os.path.join(folder, name)
        with open(path + ".cpp", "w", encoding="utf-8") as out:
            out.write(source)
        subprocess.run([CXX, "-fopenmp", path + ".cpp", "-o", path] + flags, check=True)
        return path

    def check(self, *arguments):
        done = subprocess.run([sys.executable, CHECK, "--nm", NM, *arguments], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            uses = self.build(folder, "uses", USES_RUNTIME, [])
            replaces = self.build(folder, "replaces", REPLACES_ENTRY, ["-rdynamic"])
            sets = self.build(folder, "sets", SETS_NESTING, [])
            missing = os.path.join(folder, "missing")
            cases = [
                ("a program using the runtime", [uses], 0, ["1 programs checked, 0 problems"]),
                ("a program replacing entry points", [replaces], 1,
                 ["defines the OpenMP runtime's GOMP_parallel", "defines the OpenMP runtime's omp_get_thread_num"]),
                ("a program setting the nesting level", [uses, sets], 1,
                 ["sets: calls the OpenMP runtime's setter omp_set_max_active_levels"]),
                ("a program that is missing", [uses, missing], 1, ["missing: missing"]),
                ("a benchmark not built", [uses, "--if-built", missing], 0, ["1 programs checked, 0 problems"]),
                ("a benchmark built", [uses, "--if-built", replaces], 1, ["GOMP_parallel"]),
                ("nothing to check", [], 1, ["no programs to check"]),
            ]
            for name, arguments, status, expected in cases:
                with self.subTest(name):
                    code, output = self.check(*arguments)
                    self.assertEqual(code, status, output)
                    for text in expected:
                        self.assertIn(text, output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

#!/usr/bin/env python3
"""Checks that no program takes over or re-tunes the OpenMP runtime.

Libraries the programs load (CHOLMOD, and libb2 through Qt) run OpenMP
regions whose results depend on the runtime doing what it documents: libb2's
BLAKE2bp, for one, hashes a quarter of its input on each of four threads
numbered by the runtime. A program that defines one of the runtime's own
symbols (GOMP_parallel, omp_get_thread_num, ...) replaces it for every
library in the process; one that calls a runtime setter (the nesting level,
the count of threads) changes what every later region in the process gets.

Usage: check_openmp_symbols.py [--nm NM] PROGRAM... [--if-built PROGRAM...]
Programs after --if-built are checked only where they exist (the benchmarks,
which are built by hand). Reports each such symbol with its program and
exits with status 1 when there is any, or when a program is missing.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

# The entry points of GCC's runtime (GOMP_, GOACC_, omp_, ompd_) and of
# LLVM's and Intel's (__kmpc_, kmp_, ompt_).
RUNTIME_SYMBOL = re.compile(r"^(GOMP_|GOACC_|omp_|ompd_|ompt_|__kmpc_|kmp_)")
# The runtime's setters: what they set holds for the whole process (the
# nesting level) or for regions other libraries start on the calling thread.
RUNTIME_SETTER = re.compile(r"^(omp_set_|kmp_set_)")


# nm's letters for a symbol the program takes from elsewhere.
UNDEFINED_TYPES = {"U", "w", "v"}


def symbols(nm, program):
    """The program's dynamic symbols, without their version suffixes: those
    it defines and those it takes from the libraries it loads."""
    done = subprocess.run([nm, "-D", "--format=posix", program], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip() or "nm failed")
    defined, undefined = [], []
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) >= 2:
            (undefined if fields[1] in UNDEFINED_TYPES else defined).append(fields[0].split("@")[0])
    return defined, undefined


def findings(nm, program):
    """What the program defines of the runtime and which setters it calls."""
    defined, undefined = symbols(nm, program)
    found = [f"defines the OpenMP runtime's {name}" for name in defined if RUNTIME_SYMBOL.match(name)]
    found += [f"calls the OpenMP runtime's setter {name}" for name in undefined if RUNTIME_SETTER.match(name)]
    return found


def check(nm, program):
    """The problems of one program."""
    if not os.path.exists(program):
        return [f"{program}: missing"]
    try:
        return [f"{program}: {finding}" for finding in findings(nm, program)]
    except RuntimeError as failure:
        return [f"{program}: {failure}"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("programs", nargs="*")
    parser.add_argument("--if-built", nargs="*", default=[])
    arguments = parser.parse_args()
    if not arguments.programs:
        print("no programs to check")
        return 1
    programs = arguments.programs + [p for p in arguments.if_built if os.path.exists(p)]
    # Each nm run mostly waits for the disk: a few at a time.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        problems = [problem for found in pool.map(lambda p: check(arguments.nm, p), programs) for problem in found]
    checked = sum(1 for p in programs if os.path.exists(p))
    for problem in problems:
        print(problem)
    print(f"{checked} programs checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when a C++ file under core/, cli/, tests/ or bench/ differs from the
repository's .clang-format style, naming each such file.

Usage: check_format.py [source root] [clang-format program]
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

FOLDERS = ("core", "cli", "tests", "bench")
EXTENSIONS = (".cpp", ".hpp", ".h", ".cc", ".inl")
DIAGNOSTIC = re.compile(r"^(.+?):\d+:\d+: (?:error|warning):")


def sources(root):
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.relpath(os.path.join(base, name), root)


def unformatted(program, root, files):
    """The files of this batch clang-format would change."""
    result = subprocess.run(
        [program, "--dry-run", "-Werror", "--ferror-limit=1", *files],
        cwd=root,
        capture_output=True,
        text=True,
    )
    found = set()
    for line in result.stderr.splitlines():
        match = DIAGNOSTIC.match(line)
        if match:
            found.add(os.path.normpath(match.group(1)))
    if result.returncode != 0 and not found:
        raise RuntimeError(result.stderr.strip() or f"{program} failed with status {result.returncode}")
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    wanted = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else "clang-format"
    program = shutil.which(wanted)
    if not program:
        print(f"{wanted} was not found: the format check needs it (tools/install-deps installs it).")
        return 1

    files = list(sources(root))
    jobs = max(1, os.cpu_count() or 1)
    size = max(1, -(-len(files) // jobs))
    batches = [files[i : i + size] for i in range(0, len(files), size)]
    bad = set()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for found in pool.map(lambda batch: unformatted(program, root, batch), batches):
            bad |= found

    if bad:
        for path in sorted(bad):
            print(f"{path}: not formatted")
        print(f"\n{len(bad)} file(s) differ from .clang-format. Format them with: clang-format -i <file>...")
        return 1
    print(f"format: {len(files)} files match .clang-format")
    return 0


if __name__ == "__main__":
    sys.exit(main())

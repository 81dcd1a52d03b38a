#!/usr/bin/python3
"""Side-by-side timing of ear clipping: mapbox earcut (C++, through Debian's
python3-mapbox-earcut) on the same profiles as bench_EarClipTriangulation.

    /usr/bin/python3 bench/earcut_peer.py [path/to/bench_EarClipTriangulation]

Builds each profile exactly as the benchmark does (the same formulas on the
same libm, so the same doubles), times earcut on it, and, when the benchmark
program is given, runs it in the same session and prints both side by side.
"""
import json
import math
import subprocess
import sys
import time

import numpy
import mapbox_earcut

SIZES = (10000, 20000, 40000)


def profile(total, hole_grid, hole_vertices):
    hole_count = hole_grid * hole_grid
    outer_count = total - hole_count * hole_vertices
    rings = []
    outer = []
    for k in range(outer_count):
        a = 2 * math.pi * k / outer_count
        r = 1000 + 40 * math.sin(40 * a)
        outer.append((r * math.cos(a), r * math.sin(a)))
    rings.append(outer)
    if hole_grid:
        spacing = 1100.0 / hole_grid
        for i in range(hole_grid):
            for j in range(hole_grid):
                cx = -550 + spacing * (i + 0.5)
                cy = -550 + spacing * (j + 0.5)
                hole = []
                for k in range(hole_vertices):
                    a = 2 * math.pi * k / hole_vertices
                    s = 0.3 * spacing
                    hole.append((cx + s * math.cos(a), cy + s * math.sin(a)))
                rings.append(hole)
    return rings


def time_earcut(rings, repeats):
    vertices = numpy.array([p for ring in rings for p in ring], dtype=numpy.float64)
    ends = numpy.cumsum([len(ring) for ring in rings]).astype(numpy.uint32)
    best = math.inf
    triangles = 0
    for _ in range(repeats):
        start = time.thread_time()
        indices = mapbox_earcut.triangulate_float64(vertices, ends)
        best = min(best, time.thread_time() - start)
        triangles = len(indices) // 3
    return best * 1000, triangles


def run_benchmark(program):
    # The best of several repetitions, as earcut's figure is its best run.
    out = subprocess.run(
        [program, "--benchmark_filter=BM_Triangulate", "--benchmark_format=json",
         "--benchmark_repetitions=10"],
        check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        name, size = b["name"].split("/")[:2]
        unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        key = (name, int(size))
        ms = b["cpu_time"] * unit
        if key not in results or ms < results[key][0]:
            results[key] = (ms, int(b.get("triangles", 0)))
    return results


def main():
    ours = run_benchmark(sys.argv[1]) if len(sys.argv) > 1 else {}
    print("%-24s %7s %10s %7s %10s %7s %10s %7s" %
          ("profile", "points", "earcut ms", "growth", "ours ms", "growth", "triangles", "ratio"))
    for name, grid, hole_points in (("BM_TriangulateWithHoles", 10, 20), ("BM_TriangulatePlain", 0, 0)):
        previous = None
        for size in SIZES:
            ms, triangles = time_earcut(profile(size, grid, hole_points), 20)
            mine = ours.get((name, size))
            growth = "" if previous is None else "x%.2f" % (ms / previous[0])
            if mine:
                if mine[1] != triangles:
                    print("triangle counts differ: %d (earcut) and %d" % (triangles, mine[1]))
                own_growth = "" if previous is None else "x%.2f" % (mine[0] / previous[1])
                print("%-24s %7d %10.2f %7s %10.2f %7s %10d %7.2f" %
                      (name, size, ms, growth, mine[0], own_growth, triangles, mine[0] / ms))
                previous = (ms, mine[0])
            else:
                print("%-24s %7d %10.2f %7s %10s %7s %10d" % (name, size, ms, growth, "", "", triangles))
                previous = (ms, math.nan)


if __name__ == "__main__":
    main()

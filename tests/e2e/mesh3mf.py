"""Reads the meshes of a 3MF package and checks them as a slicer would:
closed and consistently wound by vertex index and once positions within
1e-5 mm are welded, with the enclosed volume."""

import xml.etree.ElementTree as ElementTree
import zipfile
from collections import Counter

CORE = "{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}"
# Slicers take positions this close for one.
SLICER_WELD = 1e-5


def read_objects(path):
    """[(name, vertices, triangles)] of every object in the package. Every
    mesh the program writes must be closed and manifold by vertex index and
    after welding at SLICER_WELD: an object that is not fails the read with
    its name and its faults."""
    with zipfile.ZipFile(path) as package:
        root = ElementTree.fromstring(package.read("3D/3dmodel.model"))
    objects = []
    for obj in root.iter(CORE + "object"):
        mesh = obj.find(CORE + "mesh")
        vertices = [(float(v.get("x")), float(v.get("y")), float(v.get("z")))
                    for v in mesh.find(CORE + "vertices")]
        triangles = [(int(t.get("v1")), int(t.get("v2")), int(t.get("v3")))
                     for t in mesh.find(CORE + "triangles")]
        objects.append((obj.get("name"), vertices, triangles))
    for name, vertices, triangles in objects:
        by_index = len(edge_problems(triangles))
        by_weld = len(edge_problems(welded(vertices, triangles, SLICER_WELD)))
        if by_index or by_weld:
            raise AssertionError("%s in %s: %d directed edges open or folded by index, %d once welded at %g"
                                 % (name, path, by_index, by_weld, SLICER_WELD))
    return objects


def edge_problems(triangles):
    """Directed edges that are not used exactly once, or whose reverse is not:
    no welding, vertices are told apart by index alone."""
    directed = Counter()
    for a, b, c in triangles:
        directed.update([(a, b), (b, c), (c, a)])
    return [edge for edge, count in directed.items()
            if count != 1 or directed.get((edge[1], edge[0]), 0) != 1]


def volume(vertices, triangles):
    total = 0.0
    for a, b, c in triangles:
        (ax, ay, az), (bx, by, bz), (cx, cy, cz) = vertices[a], vertices[b], vertices[c]
        total += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)
    return total / 6.0


def welded(vertices, triangles, tolerance):
    """The triangles with vertices closer than the tolerance made one, as a
    slicer welds them; a triangle folded by the weld keeps its repeated
    corner, so that edge_problems reports it."""
    cells = {}
    first = []
    for index, point in enumerate(vertices):
        cell = tuple(int(c // tolerance) for c in point)
        near = None
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for other in cells.get((cell[0] + dx, cell[1] + dy, cell[2] + dz), ()):
                        if near is None and sum((p - q) ** 2 for p, q in zip(point, vertices[other])) <= tolerance ** 2:
                            near = other
                            break
        if near is None:
            cells.setdefault(cell, []).append(index)
            near = index
        first.append(near)
    return [(first[a], first[b], first[c]) for a, b, c in triangles]


def triangle_area(vertices, triangle):
    (ax, ay, az), (bx, by, bz), (cx, cy, cz) = (vertices[i] for i in triangle)
    ux, uy, uz, vx, vy, vz = bx - ax, by - ay, bz - az, cx - ax, cy - ay, cz - az
    return 0.5 * ((uy * vz - uz * vy) ** 2 + (uz * vx - ux * vz) ** 2 + (ux * vy - uy * vx) ** 2) ** 0.5


def bounds(vertices):
    """(lowest corner, highest corner) of the vertices."""
    return tuple(min(v[k] for v in vertices) for k in range(3)), tuple(max(v[k] for v in vertices) for k in range(3))

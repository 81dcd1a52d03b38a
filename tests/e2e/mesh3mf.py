"""Reads the meshes of a 3MF package and checks them as a slicer would:
closed and consistently wound by vertex index, with the enclosed volume."""

import xml.etree.ElementTree as ElementTree
import zipfile
from collections import Counter

CORE = "{http://schemas.microsoft.com/3dmanufacturing/core/2015/02}"


def read_objects(path):
    """[(name, vertices, triangles)] of every object in the package."""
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
    """The triangles with vertices closer than `tolerance` made one, as
    slicers and mesh checkers weld them; triangles that collapse are left out."""
    cell = {}
    index = list(range(len(vertices)))

    def key(p):
        return tuple(int(c // tolerance) for c in p)

    for i, p in enumerate(vertices):
        k = key(p)
        found = None
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for j in cell.get((k[0] + dx, k[1] + dy, k[2] + dz), ()):
                        if max(abs(a - b) for a, b in zip(p, vertices[j])) <= tolerance:
                            found = j
                            break
                    if found is not None:
                        break
                if found is not None:
                    break
            if found is not None:
                break
        if found is None:
            cell.setdefault(k, []).append(i)
        else:
            index[i] = found
    result = []
    for a, b, c in triangles:
        a, b, c = index[a], index[b], index[c]
        if a != b and b != c and c != a:
            result.append((a, b, c))
    return result

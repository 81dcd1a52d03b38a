"""Hexagonal standoffs with a through hole."""

import math

from ._shapes import circle, keep_part, made_part, part_name, polygon, regular_polygon_corners, require, sketch_plane

__library_version__ = "1.0"

# Across-flats sizes of common standoffs.
PARAM_CHOICES = {
    "hex_standoff": {"across_flats": [4.0, 5.0, 5.5, 7.0]},
}


def hex_standoff(cad, across_flats=5.5, length=10.0, hole_diameter=3.0):
    """A hexagonal standoff along z with a round hole through it."""
    circumradius = across_flats / math.sqrt(3)
    require(0 < hole_diameter < across_flats, "hex_standoff: the hole must be narrower than the flats")
    require(length > 0, "hex_standoff: the length must be positive")
    name = part_name("hex_standoff", across_flats, length, hole_diameter)
    if made_part(name):
        return made_part(name)
    with cad.component(name) as standoff:
        plane = sketch_plane(cad, name + "_base")
        outline = polygon(cad, regular_polygon_corners(6, circumradius))
        hole = circle(cad, (0, 0), hole_diameter / 2)
        body = cad.extrude(plane, cad.region(loop=outline, holes=[hole]), length, export=False)
        cad.export(body)
    return keep_part(name, standoff)

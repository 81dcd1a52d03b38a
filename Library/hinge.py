"""Hinge leaves: a flat leaf with a knuckle bored for the pin."""

from ._shapes import circle, keep_part, made_part, part_name, polygon, require, sketch_plane

__library_version__ = "1.0"

PARAM_CHOICES = {
    "hinge": {"pin_diameter": [1.5, 2.0, 2.5, 3.0]},
}


def hinge(cad, length=30.0, leaf_width=15.0, thickness=2.0, knuckle_diameter=6.0, pin_diameter=2.5):
    """One hinge leaf: the leaf lies on the xy plane, the knuckle runs along x
    on its edge at y = 0, bored through for a pin."""
    require(length > 0 and leaf_width > 0, "hinge: the leaf needs a length and a width")
    require(0 < thickness < knuckle_diameter, "hinge: the knuckle must be thicker than the leaf")
    require(0 < pin_diameter < knuckle_diameter - thickness, "hinge: the pin hole must leave a wall round it")
    name = part_name("hinge", length, leaf_width, thickness, knuckle_diameter, pin_diameter)
    if made_part(name):
        return made_part(name)
    radius = knuckle_diameter / 2
    # The knuckle's axis lies half a radius off the leaf's edge, at the leaf's
    # mid-plane: the two overlap, and the pin hole stays clear of the leaf.
    axis = (-radius / 2, thickness / 2)
    with cad.component(name) as leaf_part:
        leaf_plane = sketch_plane(cad, name + "_leaf")
        leaf_outline = polygon(cad, [(0, 0), (length, 0), (length, leaf_width), (0, leaf_width)])
        leaf = cad.extrude(leaf_plane, cad.region(loop=leaf_outline), thickness, export=False)
        knuckle_plane = sketch_plane(cad, name + "_knuckle", u=(0, 1, 0), v=(0, 0, 1))
        knuckle_outline = circle(cad, axis, radius)
        pin_hole = circle(cad, axis, pin_diameter / 2)
        knuckle = cad.extrude(knuckle_plane, cad.region(loop=knuckle_outline, holes=[pin_hole]), length,
                              export=False)
        body = cad.bool_union(leaf, knuckle, export=False)
        cad.export(body)
    return keep_part(name, leaf_part)

"""Screw bosses: round posts with a hole for a screw."""

from ._shapes import circle, keep_part, made_part, part_name, require, sketch_plane

__library_version__ = "1.0"

# Hole diameters for self-tapping screws M2, M2.5, M3 and M4 in plastic.
PARAM_CHOICES = {
    "screw_boss": {"hole_diameter": [1.6, 2.0, 2.5, 3.2]},
}


def screw_boss(cad, outer_diameter=8.0, hole_diameter=2.5, height=10.0):
    """A round boss with a hole through its whole height.

    Standing on the xy plane, centred on the origin."""
    require(outer_diameter > hole_diameter > 0, "screw_boss: the hole must be narrower than the boss")
    require(height > 0, "screw_boss: the height must be positive")
    name = part_name("screw_boss", outer_diameter, hole_diameter, height)
    if made_part(name):
        return made_part(name)
    with cad.component(name) as boss:
        plane = sketch_plane(cad, name + "_base")
        outline = circle(cad, (0, 0), outer_diameter / 2)
        hole = circle(cad, (0, 0), hole_diameter / 2)
        post = cad.extrude(plane, cad.region(loop=outline, holes=[hole]), height, export=False)
        cad.export(post)
    return keep_part(name, boss)

"""Spur gears with straight-flanked teeth, sized by module and tooth count."""

import math

from ._shapes import circle, keep_part, made_part, part_name, polygon, require, sketch_plane

__library_version__ = "1.0"

PARAM_CHOICES = {
    "spur_gear": {"module": [0.5, 1.0, 1.5, 2.0, 2.5, 3.0]},
}


def tooth_outline(teeth, module):
    """The gear's outline: per tooth two corners on the root circle and two on
    the tip circle, half a pitch wide at the root and a quarter at the tip."""
    pitch_radius = module * teeth / 2
    tip = pitch_radius + module
    root = pitch_radius - 1.25 * module
    pitch = 2 * math.pi / teeth
    corners = []
    for i in range(teeth):
        middle = i * pitch
        for radius, offset in ((root, -pitch / 4), (tip, -pitch / 8), (tip, pitch / 8), (root, pitch / 4)):
            corners.append((radius * math.cos(middle + offset), radius * math.sin(middle + offset)))
    return corners


def spur_gear(cad, teeth=12, module=2.0, thickness=5.0, bore=5.0):
    """A spur gear on the xy plane, centred on the origin, with a round bore."""
    require(isinstance(teeth, int) and teeth >= 6, "spur_gear: a gear needs at least 6 teeth")
    require(module > 0 and thickness > 0, "spur_gear: the module and the thickness must be positive")
    require(0 < bore < module * teeth - 2.5 * module - module, "spur_gear: the bore must leave a rim")
    name = part_name("spur_gear", teeth, module, thickness, bore)
    if made_part(name):
        return made_part(name)
    with cad.component(name) as gear:
        plane = sketch_plane(cad, name + "_face")
        outline = polygon(cad, tooth_outline(teeth, module))
        hole = circle(cad, (0, 0), bore / 2)
        body = cad.extrude(plane, cad.region(loop=outline, holes=[hole]), thickness, export=False)
        cad.export(body)
    return keep_part(name, gear)

"""Angle brackets."""

from ._shapes import keep_part, made_part, part_name, polygon, require, sketch_plane

__library_version__ = "1.0"

PARAM_CHOICES = {
    "l_bracket": {"thickness": [2.0, 3.0, 4.0]},
}


def l_bracket(cad, width=20.0, base_length=30.0, upright_height=20.0, thickness=3.0):
    """An L-shaped bracket: a base along y and an upright along z, width along x."""
    require(width > 0, "l_bracket: the width must be positive")
    require(0 < thickness < min(base_length, upright_height), "l_bracket: the legs must be longer than thick")
    name = part_name("l_bracket", width, base_length, upright_height, thickness)
    if made_part(name):
        return made_part(name)
    with cad.component(name) as bracket:
        plane = sketch_plane(cad, name + "_profile", u=(0, 1, 0), v=(0, 0, 1))
        outline = polygon(cad, [(0, 0), (base_length, 0), (base_length, thickness), (thickness, thickness),
                                (thickness, upright_height), (0, upright_height)])
        body = cad.extrude(plane, cad.region(loop=outline), width, export=False)
        cad.export(body)
    return keep_part(name, bracket)

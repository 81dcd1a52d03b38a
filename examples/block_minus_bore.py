# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

# A 30 mm cube with a bore of 10 mm diameter straight through it.

cad.with_sketch("xy")
cube_a = cad.point2d(0, 0)
cube_b = cad.point2d(30, 0)
cube_c = cad.point2d(30, 30)
cube_d = cad.point2d(0, 30)
cube_ab = cad.line2d(cube_a, cube_b)
cube_bc = cad.line2d(cube_b, cube_c)
cube_cd = cad.line2d(cube_c, cube_d)
cube_da = cad.line2d(cube_d, cube_a)

cube = cad.extrude("xy", region(loop=[cube_ab, cube_bc, cube_cd, cube_da]), 30, export=False)

# The bore is drawn on a sketch of its own: a circle inside the square on one
# sketch would make the square's face a ring.
bore_origin = cad.point(0, 0, 15)
bore_x = cad.point(1, 0, 15)
bore_y = cad.point(0, 1, 15)
mid = cad.create_sketch_plane(bore_origin, bore_x, bore_y, name="mid")
cad.with_sketch("mid")
bore_centre = cad.point2d(15, 15)
bore_circle = cad.circle2d(bore_centre, 5)
# Longer than the cube both ways, so that it cuts clean through.
bore = cad.extrude("mid", region(loop=[bore_circle]), 80, direction="symmetric", export=False)

block = cad.bool_difference(cube, bore)

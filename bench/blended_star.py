# brenmoorcad-format: 1
import math
from brenmoorcad import *
cad = ZurizireVEZ()

# A star of 400 points (200 tips, radii 14 and 20) standing 10 mm on a
# 100 x 100 x 5 mm plate, joined by a smooth union with a 3 mm blend. The
# star's outline is long enough for a distance grid, and most of the plate
# lies beyond that grid: there the blend reads the star's distance as how
# near the star is.

cad.with_sketch("xy")
plate_a = cad.point2d(-50, -50)
plate_b = cad.point2d(50, -50)
plate_c = cad.point2d(50, 50)
plate_d = cad.point2d(-50, 50)
plate_ab = cad.line2d(plate_a, plate_b)
plate_bc = cad.line2d(plate_b, plate_c)
plate_cd = cad.line2d(plate_c, plate_d)
plate_da = cad.line2d(plate_d, plate_a)
plate = cad.extrude("xy", region(loop=[plate_ab, plate_bc, plate_cd, plate_da]), 5, export=False)

top_origin = cad.point(0, 0, 5)
top_x = cad.point(1, 0, 5)
top_y = cad.point(0, 1, 5)
top = cad.create_sketch_plane(top_origin, top_x, top_y, name="top")
cad.with_sketch("top")
n = 400
def at(k):
    angle = 2 * math.pi * k / n
    radius = 20 if k % 2 == 0 else 14
    return radius * math.cos(angle), radius * math.sin(angle)
points = [cad.point2d(*at(k)) for k in range(n)]
sides = [cad.line2d(points[k], points[(k + 1) % n]) for k in range(n)]
star = cad.extrude("top", region(loop=sides), 10, export=False)

part = cad.bool_union(plate, star, blend="smooth", radius=3)

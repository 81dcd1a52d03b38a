# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

# A 60 x 60 x 5 mm plate and a post of 20 mm diameter, 30 mm tall, joined
# by a smooth union that blends an 8 mm fillet round the foot of the post.

cad.with_sketch("xy")
plate_a = cad.point2d(0, 0)
plate_b = cad.point2d(60, 0)
plate_c = cad.point2d(60, 60)
plate_d = cad.point2d(0, 60)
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
post_centre = cad.point2d(30, 30)
post_circle = cad.circle2d(post_centre, 10)
post = cad.extrude("top", region(loop=[post_circle]), 30, export=False)

part = cad.bool_union(plate, post, blend="smooth", radius=8)

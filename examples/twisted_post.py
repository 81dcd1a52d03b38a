# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

# A 10 x 10 mm post, 40 mm tall, turned a quarter turn from bottom to top.

cad.with_sketch("xy")
post_a = cad.point2d(-5, -5)
post_b = cad.point2d(5, -5)
post_c = cad.point2d(5, 5)
post_d = cad.point2d(-5, 5)
post_ab = cad.line2d(post_a, post_b)
post_bc = cad.line2d(post_b, post_c)
post_cd = cad.line2d(post_c, post_d)
post_da = cad.line2d(post_d, post_a)

post = cad.extrude("xy", region(loop=[post_ab, post_bc, post_cd, post_da]), 40, twist=90, twist_center=(0, 0))

# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

# An L-shaped profile turned a full turn about the y axis: a ring with a
# collar.

cad.with_sketch("xy")
p0 = cad.point2d(10, 0)
p1 = cad.point2d(20, 0)
p2 = cad.point2d(20, 5)
p3 = cad.point2d(15, 5)
p4 = cad.point2d(15, 30)
p5 = cad.point2d(10, 30)
l0 = cad.line2d(p0, p1)
l1 = cad.line2d(p1, p2)
l2 = cad.line2d(p2, p3)
l3 = cad.line2d(p3, p4)
l4 = cad.line2d(p4, p5)
l5 = cad.line2d(p5, p0)
axis_start = cad.point2d(0, 0)
axis_end = cad.point2d(0, 40)
axis = cad.line2d(axis_start, axis_end, construction=True)

ring = cad.revolve("xy", region(loop=[l0, l1, l2, l3, l4, l5]), axis, 360)

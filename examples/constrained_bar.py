# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

# A bar sketched roughly, then held horizontal, vertical and 80 x 12 mm by
# constraints before it is extruded 6 mm.

cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(77, 2)
c = cad.point2d(79, 14)
d = cad.point2d(1, 11)
bottom = cad.line2d(a, b)
right = cad.line2d(b, c)
top = cad.line2d(c, d)
left = cad.line2d(d, a)

cad.horizontal(bottom)
cad.horizontal(top)
cad.vertical(left)
cad.vertical(right)
cad.length(bottom, 80)
cad.length(left, 12)

bar = cad.extrude("xy", region(loop=[bottom, right, top, left]), 6)

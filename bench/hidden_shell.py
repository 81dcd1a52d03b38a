# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

# A 10 mm cube, exported, beside a hidden 2 mm offset shell around it that
# nothing exports: a render writes the cube alone and meshes nothing else.

cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 10)
d = cad.point2d(0, 10)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
cube = cad.extrude("xy", region(loop=[ab, bc, cd, da]), 10)
grown = cad.offset(cube, 2)
cad.set_export(grown, False)
shell = cad.bool_difference(grown, cube, export=False)

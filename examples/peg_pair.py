# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()

# A peg defined once and placed twice: a 10 x 10 mm square post, 20 mm tall,
# with an anchor at the middle of its base and one at the middle of its tip.
# Peg a stands at x = 30; peg b lies on its side and is mated base to a's tip.

with cad.component("peg"):
    cad.with_sketch("xy")
    peg_a = cad.point2d(0, 0)
    peg_b = cad.point2d(10, 0)
    peg_c = cad.point2d(10, 10)
    peg_d = cad.point2d(0, 10)
    peg_ab = cad.line2d(peg_a, peg_b)
    peg_bc = cad.line2d(peg_b, peg_c)
    peg_cd = cad.line2d(peg_c, peg_d)
    peg_da = cad.line2d(peg_d, peg_a)
    peg = cad.extrude("xy", region(loop=[peg_ab, peg_bc, peg_cd, peg_da]), 20)
    base = cad.point(5, 5, 0)
    tip = cad.point(5, 5, 20)
    cad.export(peg)
    cad.export_point("base", base)
    cad.export_point("tip", tip)

a = cad.instance("peg", translate=(30, 0, 0))
b = cad.instance("peg", axis=(1, 0, 0), angle=90)
cad.mate_coincident(b, "base", "a.tip")

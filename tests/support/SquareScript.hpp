#pragma once

// A script drawing a 10 × 10 square of four named lines, ab, bc, cd and da,
// on the xy sketch; the region of `squareLoop` fills it.
constexpr const char* squareScript = R"(# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()
cad.with_sketch("xy")
a = cad.point2d(0, 0)
b = cad.point2d(10, 0)
c = cad.point2d(10, 10)
d = cad.point2d(0, 10)
ab = cad.line2d(a, b)
bc = cad.line2d(b, c)
cd = cad.line2d(c, d)
da = cad.line2d(d, a)
)";
constexpr const char* squareLoop = "region(loop=[ab, bc, cd, da])";

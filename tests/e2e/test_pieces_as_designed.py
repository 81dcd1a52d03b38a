"""Bodies rendered through the executable come out in the pieces their
field has, closed by vertex index and once a slicer welds positions: a
blend of two separate solids combined with itself or cut, and walls as thin
as the preview's cell (a lofted funnel, a turned cup), and lofts between
polygons with their corners. Volumes are worked out by hand: boxes, Pappus
for the turned and chamfered parts, frusta and prismatoids for the lofts."""

import math
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import mesh3mf  # noqa: E402

EXECUTABLE = os.environ.get("BRENMOOR_EXECUTABLE", "")

HEADER = '''# brenmoorcad-format: 1
from brenmoorcad import *
cad = ZurizireVEZ()
planes = {}
def plane_at(z):
    if z == 0:
        return "xy"
    name = "z%s" % str(z).replace(".", "_").replace("-", "m")
    if name not in planes:
        cad.create_sketch_plane(cad.point(0, 0, z), cad.point(1, 0, z), cad.point(0, 1, z), name=name)
        planes[name] = True
    return name
def rect(plane, x0, y0, w, d):
    cad.with_sketch(plane)
    a = cad.point2d(x0, y0); b = cad.point2d(x0 + w, y0)
    c = cad.point2d(x0 + w, y0 + d); e = cad.point2d(x0, y0 + d)
    return region(loop=[cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, e), cad.line2d(e, a)])
def box(x0, y0, z0, w, d, h):
    p = plane_at(z0)
    return cad.extrude(p, rect(p, x0, y0, w, d), h, export=False)
def disc(plane, cx, cy, r):
    cad.with_sketch(plane)
    return region(loop=[cad.circle2d(cad.point2d(cx, cy), r)])
def polygon(plane, pts):
    cad.with_sketch(plane)
    ps = [cad.point2d(x, y) for x, y in pts]
    return region(loop=[cad.line2d(ps[i], ps[(i + 1) % len(ps)]) for i in range(len(ps))])
def profile(pts):
    return polygon("xy", pts)
def turned(pts):
    cad.with_sketch("xy")
    axis = cad.line2d(cad.point2d(0, -5), cad.point2d(0, 40), construction=True)
    return cad.revolve("xy", profile(pts), axis, 360, export=False)
'''
# Two 10 mm cubes 16 mm apart: a smooth radius of 4 changes neither.
BLEND = '''blend = cad.bool_union(box(0, 0, 0, 10, 10, 10), box(26, 0, 0, 10, 10, 10), blend="smooth", radius=4,
                       export=False)
'''

# name: (lines after the blend, volume, pieces, whether it costs about as
# much as the blend alone: the bored cubes have the bar's faces too)
SELF_BOOLEANS = {
    "alone": ("part = cad.copy(blend)", 2000, 2, True),
    "intersected": ("part = cad.bool_intersection(blend, blend)", 2000, 2, True),
    # A 4 x 4 bar along x through both cubes.
    "bored": ('bar = cad.extrude("yz", rect("yz", 3, 3, 4, 4), 50, export=False)\n'
              "part = cad.bool_difference(blend, cad.move(bar, dx=-5, export=False))", 2000 - 2 * 160, 2, False),
    # The copy moved up by half a cube shares the cubes' side faces.
    "upper_halves": ("part = cad.bool_intersection(blend, cad.move(blend, dz=5, export=False))", 1000, 2, True),
    # Less the copy moved up, each cube keeps its lower half; the side faces
    # they share above the cut bound nothing.
    "lower_halves": ("part = cad.bool_difference(blend, cad.move(blend, dz=5, export=False))", 1000, 2, True),
}

# Cone frusta of slope 1/2, 2 mm apart across: the inner one runs past both
# ends, radius 28 at z 0 and 8 at z 40.
FUNNEL = ('outer = cad.loft("xy", disc("xy", 0, 0, 30), plane_at(40), disc(plane_at(40), 0, 0, 10), export=False)\n'
          'inner = cad.loft(plane_at(-1), disc(plane_at(-1), 0, 0, 28.5), plane_at(41), disc(plane_at(41), 0, 0, 7.5),'
          " export=False)\n"
          "part = cad.bool_difference(outer, inner)")
FUNNEL_VOLUME = math.pi * 40 / 3 * ((30 * 30 + 30 * 10 + 10 * 10) - (28 * 28 + 28 * 8 + 8 * 8))
# The same wall 120 mm across (radii 60 to 40): at preview no grid of half
# the cell fits the budget over its whole box.
WIDE_FUNNEL = ('outer = cad.loft("xy", disc("xy", 0, 0, 60), plane_at(40), disc(plane_at(40), 0, 0, 40),'
               " export=False)\n"
               "inner = cad.loft(plane_at(-1), disc(plane_at(-1), 0, 0, 58.5),"
               " plane_at(41), disc(plane_at(41), 0, 0, 37.5), export=False)\n"
               "part = cad.bool_difference(outer, inner)")
WIDE_FUNNEL_VOLUME = math.pi * 40 / 3 * ((60 * 60 + 60 * 40 + 40 * 40) - (58 * 58 + 58 * 38 + 38 * 38))
# And 200 mm across (radii 100 to 80): at preview only the half cells the
# surface may pass fit the budget.
WIDEST_FUNNEL = ('outer = cad.loft("xy", disc("xy", 0, 0, 100), plane_at(40), disc(plane_at(40), 0, 0, 80),'
                 " export=False)\n"
                 "inner = cad.loft(plane_at(-1), disc(plane_at(-1), 0, 0, 98.5),"
                 " plane_at(41), disc(plane_at(41), 0, 0, 77.5), export=False)\n"
                 "part = cad.bool_difference(outer, inner)")
WIDEST_FUNNEL_VOLUME = math.pi * 40 / 3 * ((100 * 100 + 100 * 80 + 80 * 80) - (98 * 98 + 98 * 78 + 78 * 78))
# The same frusta from the xy sketch, whose circles the rectangles of two
# cubes drawn there cut into arcs of their own points: the same volume.
FUNNEL_OVER_CUBES = ("box(0, 0, 0, 10, 10, 10)\nbox(26, 0, 0, 10, 10, 10)\n"
                     'outer = cad.loft("xy", disc("xy", 0, 0, 30), plane_at(40), disc(plane_at(40), 0, 0, 10),'
                     " export=False)\n"
                     'inner = cad.loft("xy", disc("xy", 0, 0, 28), plane_at(40), disc(plane_at(40), 0, 0, 8),'
                     " export=False)\n"
                     "part = cad.bool_difference(outer, inner)")
# A multi-loft through circles of radii 30, 20 and 10 at heights 0, 20 and 40,
# the lowest cut into arcs of their own points by the rectangles of two cubes
# drawn in its sketch: radii falling evenly at even steps make one frustum,
# as the chain of its two.
CONE_OVER_CUBES = ("box(0, 0, 0, 10, 10, 10)\nbox(26, 0, 0, 10, 10, 10)\n"
                   'part = cad.multi_loft(planes=["xy", plane_at(20), plane_at(40)],'
                   ' regions=[disc("xy", 0, 0, 30), disc(plane_at(20), 0, 0, 20), disc(plane_at(40), 0, 0, 10)])')
CONE_VOLUME = math.pi * 40 / 3 * (30 * 30 + 30 * 10 + 10 * 10)


def regular(count, radius, turn=0.0):
    """A regular polygon's corners, the first at angle `turn`."""
    return [(radius * math.cos(turn + 2 * math.pi * k / count), radius * math.sin(turn + 2 * math.pi * k / count))
            for k in range(count)]


def shoelace(points):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(points, points[1:] + points[:1])) / 2


def length_shares(points):
    edges = [math.dist(a, b) for a, b in zip(points, points[1:] + points[:1])]
    return [sum(edges[:i]) / sum(edges) for i in range(len(points))]


def at_share(points, share):
    shares = length_shares(points)
    i = max(k for k in range(len(points)) if shares[k] <= share)
    end = shares[i + 1] if i + 1 < len(points) else 1.0
    u = (share - shares[i]) / (end - shares[i])
    a, b = points[i], points[(i + 1) % len(points)]
    return (a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u)


def midsection_area(a, b):
    """The area halfway along a loft whose sides join the points at equal
    shares of both outlines' lengths, from their first points, with every
    corner of either among them."""
    shares = sorted({round(share, 12) for share in length_shares(a) + length_shares(b)})
    return shoelace([((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
                     for p, q in ((at_share(a, share), at_share(b, share)) for share in shares)])


def lofted(plane, points):
    return "polygon(%s, %r)" % (plane, points)


# Ruled lofts 20 mm high between polygons whose corners are joined to points
# of each other: the prismatoid's h/6·(A0 + 4·Am + A1), Am the section
# halfway. The diamond's corners lie at shares 0, 1/4, 1/2, 3/4 of its length
# and the pentagon's at fifths: sampled at the pentagon's points alone, the
# diamond would shrink to a pentagon of 160 mm², not 200.
SQUARE = regular(4, 10 * math.sqrt(2), math.pi / 4)
DIAMOND = regular(4, 10)
PENTAGON = regular(5, 10)
# The 20 mm square with its right side cut in two at the x axis.
SPLIT_SQUARE = [(10, 0), (10, 10), (-10, 10), (-10, -10), (10, -10)]


# Through a middle section with the same ends on both sides, each side
# leaves an end towards the middle section and arrives there level: a point
# goes g(t) = t + t² − t³ of its way in the lower half t of the height, so the
# area there is the ruled loft's at g(t), a quadratic A0 + c1·g + c2·g², and
# the integrals of g and g² over the half are 7/12 and 31/70 of it.
def through_the_middle(height, a0, am, a1):
    c1, c2 = -3 * a0 + 4 * am - a1, 2 * a0 - 4 * am + 2 * a1
    return 2 * height * (a0 + c1 * 7 / 12 + c2 * 31 / 70)


CORNERED_LOFTS = {
    # A frustum of a square pyramid: h/3·(A0 + A1 + √(A0·A1)).
    "smaller_square": ("part = cad.loft(\"xy\", %s, plane_at(20), %s)"
                       % (lofted('"xy"', SQUARE), lofted("plane_at(20)", regular(4, 5 * math.sqrt(2), math.pi / 4))),
                       20 / 3 * (400 + 100 + 200)),
    # Each corner to the nearest one turned by 30°: the section halfway is the
    # square turned by 15° and shrunk by cos 15° across.
    "turned_square": ("part = cad.loft(\"xy\", %s, plane_at(20), %s)"
                      % (lofted('"xy"', SQUARE),
                         lofted("plane_at(20)", regular(4, 10 * math.sqrt(2), math.radians(75)))),
                      20 / 6 * 400 * (2 + 4 * math.cos(math.radians(15)) ** 2)),
    # The square's corners meet the diamond's edges halfway and the
    # diamond's the square's: halfway an octagon of (s + d)·(s + d/2) with s
    # the square's half side and d the diamond's half diagonal, 20 · 15.
    "split_square_to_diamond": ("part = cad.loft(\"xy\", %s, plane_at(20), %s)"
                                % (lofted('"xy"', SPLIT_SQUARE), lofted("plane_at(20)", DIAMOND)),
                                20 / 6 * (400 + 4 * 20 * 15 + 200)),
    "diamond_to_pentagon": ("part = cad.loft(\"xy\", %s, plane_at(20), %s)"
                            % (lofted('"xy"', DIAMOND), lofted("plane_at(20)", PENTAGON)),
                            20 / 6 * (shoelace(DIAMOND) + 4 * midsection_area(DIAMOND, PENTAGON) + shoelace(PENTAGON))),
    "diamond_pentagon_diamond": ('part = cad.multi_loft(planes=["xy", plane_at(20), plane_at(40)],'
                                 ' regions=[%s, %s, %s])'
                                 % (lofted('"xy"', DIAMOND), lofted("plane_at(20)", PENTAGON),
                                    lofted("plane_at(40)", DIAMOND)),
                                 through_the_middle(20, shoelace(DIAMOND), midsection_area(DIAMOND, PENTAGON),
                                                    shoelace(PENTAGON))),
}
SAGITTA = {"preview": 1.0, "standard": 0.1, "high": 0.02}


def flattened_circle(radius, cuts, sagitta):
    """A circle about the origin cut at the given angles (ascending, from 0)
    into arcs, each flattened into chords within the sagitta, the fewest an
    arc takes being 8: its points from angle 0."""
    step = 2 * math.acos(1 - min(sagitta / radius, 1))
    points = []
    for start, end in zip(cuts, cuts[1:] + [cuts[0] + 2 * math.pi]):
        count = max(8, math.ceil((end - start) / step))
        points += [(radius * math.cos(start + (end - start) * k / count),
                    radius * math.sin(start + (end - start) * k / count)) for k in range(count)]
    return points


def starting_at(points, share):
    """The same outline listed from its point at `share` of its length."""
    first = at_share(points, share)
    shares = length_shares(points)
    later = [p for p, s in zip(points, shares) if s > share]
    return [first] + later + [p for p, s in zip(points, shares) if s <= share and p != first]


def ruled_volume(height, a, b):
    """The loft between parallel outlines `height` apart whose sides join
    the points at equal shares of both lengths from their first points: its
    sections' area is quadratic along it, so the prismatoid holds."""
    return height / 6 * (shoelace(a) + 4 * midsection_area(a, b) + shoelace(b))


QUARTERS = [0, math.pi / 2, math.pi, 3 * math.pi / 2]
# Polygons of many sides drawn with lines, lofted 20 mm up, turned so that no
# corner meets a point of the other outline: a 16-gon (turning 22.5° at each
# corner) to a circle of radius 8, whose quarters are flattened into 8 chords
# each at preview and standard and 12 at high (and on through the circle to
# the 16-gon again), and a 20-gon (18°) to a square. The sides join the
# points at equal shares of both lengths, the polygon's first corner to the
# point at its angle on the other outline. By quality: (script, volume of
# the loft between the outlines as flattened).
SIXTEEN_GON = regular(16, 10, math.radians(5))
TWENTY_GON = regular(20, 10, math.radians(4))
SMALL_SQUARE = [(6, 6), (-6, 6), (-6, -6), (6, -6)]


def sixteen_gon_through_circle(sagitta):
    circle = starting_at(flattened_circle(8, QUARTERS, sagitta), 5 / 360)
    return through_the_middle(20, shoelace(SIXTEEN_GON), midsection_area(SIXTEEN_GON, circle), shoelace(circle))


MANY_SIDED_LOFTS = {
    "16-gon_to_circle": ("part = cad.loft(\"xy\", %s, plane_at(20), disc(plane_at(20), 0, 0, 8))"
                         % lofted('"xy"', SIXTEEN_GON),
                         lambda sagitta: ruled_volume(20, SIXTEEN_GON, starting_at(
                             flattened_circle(8, QUARTERS, sagitta), 5 / 360))),
    # Through the circle 20 mm up and back to the 16-gon 40 mm up.
    "16-gon_circle_16-gon": ('part = cad.multi_loft(planes=["xy", plane_at(20), plane_at(40)],'
                             ' regions=[%s, disc(plane_at(20), 0, 0, 8), %s])'
                             % (lofted('"xy"', SIXTEEN_GON), lofted("plane_at(40)", SIXTEEN_GON)),
                             sixteen_gon_through_circle),
    "20-gon_to_square": ("part = cad.loft(\"xy\", %s, plane_at(20), %s)"
                         % (lofted('"xy"', TWENTY_GON), lofted("plane_at(20)", SMALL_SQUARE)),
                         lambda sagitta: ruled_volume(20, TWENTY_GON, starting_at(
                             SMALL_SQUARE, 0.75 + (6 + 6 * math.tan(math.radians(4))) / 48))),
}
# How far the grid's surface may stand from the ruled loft's, as a share of
# its volume: the sides' corners and the caps' rims are cut within a cell
# (2 mm at preview on a loft 20 mm across, a quarter of that at standard,
# an eighth at high).
LOFT_GRID_BAND = {"preview": 0.006, "standard": 0.001, "high": 0.0005}


def funnel_over_cubes_volume(sagitta):
    """The funnel over cubes as its loops are flattened: each lower circle
    crosses the right cube's rectangle at angle 0 and where it meets y = 10,
    and its two arcs join the same two points, so each is halved (two edges
    between the same vertices would collide): four arcs; the upper circles
    are cut into quarters. Outer frustum less inner one, both 40 mm high."""
    def lower(radius):
        crossing = math.asin(10 / radius)
        return flattened_circle(radius, [0, crossing / 2, crossing, crossing + (2 * math.pi - crossing) / 2],
                                sagitta)
    return (ruled_volume(40, lower(30), flattened_circle(10, QUARTERS, sagitta))
            - ruled_volume(40, lower(28), flattened_circle(8, QUARTERS, sagitta)))


# A cylinder of radius 20 and height 30 less one of radius 18 from 2 up:
# 2 mm wall and floor.
CUP = ("part = cad.bool_difference(turned([(0, 0), (20, 0), (20, 30), (0, 30)]),"
       " turned([(0, 2), (18, 2), (18, 31), (0, 31)]))")
CUP_VOLUME = math.pi * (20 * 20 * 30 - 18 * 18 * 28)

# A 45 mm enclosure with 2 mm walls, open at the top, and a boss of
# diameter 8 standing 20 mm on its floor, joined with a 2 mm chamfer and
# bored 3 mm from 8 mm above the floor: at the finest quality the cell budget
# coarsens its cell (0.1 to 0.19 mm).
ENCLOSURE = ("shell = cad.bool_difference(box(0, 0, 0, 45, 45, 45), box(2, 2, 2, 41, 41, 45), export=False)\n"
             "boss = cad.extrude(plane_at(2), disc(plane_at(2), 22.5, 22.5, 4), 20, export=False)\n"
             'joined = cad.bool_union(shell, boss, blend="chamfer", radius=2, export=False)\n'
             "bore = cad.extrude(plane_at(10), disc(plane_at(10), 22.5, 22.5, 1.5), 20, export=False)\n"
             "part = cad.bool_difference(joined, bore)")
# The chamfer's ring: a right triangle of legs 2 turned round the boss
# (Pappus, its centroid 4 + 2/3 from the axis).
ENCLOSURE_VOLUME = (45 ** 3 - 41 * 41 * 43 + math.pi * 4 * 4 * 20 + 2 * math.pi * (4 + 2 / 3) * 2
                    - math.pi * 1.5 * 1.5 * 12)

# A star of 200 points, radii 10 and 7, standing 10 mm on a 30 x 30 x 5 plate,
# joined by a smooth union of radius 3: its tips, under half a millimetre
# wide at their base, are narrower than standard's cell, and the field joins
# every one to the star.
STAR = ("import math\n"
        "plate = box(-15, -15, 0, 30, 30, 5)\n"
        "cad.with_sketch(plane_at(5))\n"
        "tips = [cad.point2d((10 if k % 2 == 0 else 7) * math.cos(math.pi * k / 100),\n"
        "                    (10 if k % 2 == 0 else 7) * math.sin(math.pi * k / 100)) for k in range(200)]\n"
        "star = cad.extrude(plane_at(5), region(loop=[cad.line2d(tips[k], tips[(k + 1) % 200]) for k in range(200)]),"
        " 10, export=False)\n"
        'part = cad.bool_union(plate, star, blend="smooth", radius=3)')
# A star of 100 points, radii 10 and 8.5, on a 24 x 24 x 5 plate, blended
# likewise: at standard two sheets of a tip's foot meet along an edge.
STAR_ON_SMALL_PLATE = ("import math\n"
                       "plate = box(-12, -12, 0, 24, 24, 5)\n"
                       "cad.with_sketch(plane_at(5))\n"
                       "tips = [cad.point2d((10 if k % 2 == 0 else 8.5) * math.cos(math.pi * k / 50),\n"
                       "                    (10 if k % 2 == 0 else 8.5) * math.sin(math.pi * k / 50))"
                       " for k in range(100)]\n"
                       "star = cad.extrude(plane_at(5), region(loop=[cad.line2d(tips[k], tips[(k + 1) % 100])"
                       " for k in range(100)]), 10, export=False)\n"
                       'part = cad.bool_union(plate, star, blend="smooth", radius=3)')

# A star of 400 points, radii 20 and 14, on a 100 x 100 x 5 plate, blended
# likewise: its flat top lies on a plane of standard's grid, and along a tip
# the grid runs one edge of it from two copies of a corner joined by a
# triangle of no area.
STAR_OF_400 = ("import math\n"
               "plate = box(-50, -50, 0, 100, 100, 5)\n"
               "cad.with_sketch(plane_at(5))\n"
               "tips = [cad.point2d((20 if k % 2 == 0 else 14) * math.cos(math.pi * k / 200),\n"
               "                    (20 if k % 2 == 0 else 14) * math.sin(math.pi * k / 200))"
               " for k in range(400)]\n"
               "star = cad.extrude(plane_at(5), region(loop=[cad.line2d(tips[k], tips[(k + 1) % 400])"
               " for k in range(400)]), 10, export=False)\n"
               'part = cad.bool_union(plate, star, blend="smooth", radius=3)')


def star_sharp_volume(plate_side, points, outer, inner):
    """The sharp union: the plate and the star's prism, 10 mm tall, made of
    `points` triangles of sides `outer` and `inner` about its centre."""
    return plate_side * plate_side * 5 + 10 * points * outer * inner * math.sin(2 * math.pi / points) / 2


def star_blend_bound(plate_side, points, outer, inner):
    """What the blend can add: only where both fields are under 5/4 of its
    radius (3.75 mm), so within 3.75 mm of the star's tips' circle and
    outside the star, above the plate's top up to 3.75 mm and, where the
    plate is narrower than that circle, beside its sides down to 3.75 mm
    under the star."""
    circle = math.pi * (outer + 3.75) ** 2
    star = points * outer * inner * math.sin(2 * math.pi / points) / 2
    return (circle - star) * 3.75 + max(circle - plate_side * plate_side, 0) * 3.75


# (script, plate side, points, outer and inner radius) by quality.
STARS = {"preview": [(STAR, 30, 200, 10, 7)],
         "standard": [(STAR, 30, 200, 10, 7), (STAR_ON_SMALL_PLATE, 24, 100, 10, 8.5)],
         "high": [(STAR, 30, 200, 10, 7)]}

def pieces(vertices, triangles):
    parent = list(range(len(vertices)))

    def find(v):
        while parent[v] != v:
            parent[v] = parent[parent[v]]
            v = parent[v]
        return v

    for a, b, c in triangles:
        for u, v in ((a, b), (b, c)):
            parent[find(u)] = find(v)
    return len({find(v) for triangle in triangles for v in triangle})


@unittest.skipUnless(EXECUTABLE and os.path.exists(EXECUTABLE), "BRENMOOR_EXECUTABLE is not built")
class PiecesAsDesignedTest(unittest.TestCase):
    def render(self, quality, scripts, environment=None):
        """{name: (vertices, triangles, output)} of every script rendered
        alone (with the environment's variables added), each object read as
        a slicer reads it (closed by index and welded, or the read fails)."""
        folder = tempfile.TemporaryDirectory(prefix="brenmoor-pieces-")
        self.addCleanup(folder.cleanup)
        results = {}
        for name, body in scripts.items():
            path = os.path.join(folder.name, name + ".py")
            with open(path, "w") as f:
                f.write(HEADER + body + "\n")
            run = subprocess.run([EXECUTABLE, "render", path, "--quality", quality], capture_output=True, text=True,
                                 timeout=600, env=dict(os.environ, **(environment or {})))
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            objects = mesh3mf.read_objects(path[:-3] + ".3mf")
            self.assertEqual(len(objects), 1)
            results[name] = (objects[0][1], objects[0][2], run.stdout + run.stderr)
        return results

    def test_a_blend_of_separate_solids_combined_with_itself(self):
        for quality in ("preview", "standard"):
            meshes = self.render(quality, {name: BLEND + case[0] for name, case in SELF_BOOLEANS.items()})
            alone = len(meshes["alone"][1])
            for name, (_, volume, count, like_blend) in SELF_BOOLEANS.items():
                with self.subTest(case=name, quality=quality):
                    vertices, triangles, output = meshes[name]
                    self.assertEqual(pieces(vertices, triangles), count)
                    self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / volume, 1, delta=0.01)
                    # As costly as a few of its operands, not a grid refined
                    # all over the coincident faces.
                    if like_blend:
                        self.assertLess(len(triangles), 4 * alone)
                    for fault in ("boundary edges", "non-manifold edges", "wound against"):
                        self.assertNotIn(fault, output)

    def test_walls_as_thin_as_the_cell_stay_in_one_piece(self):
        for quality in ("preview", "standard"):
            meshes = self.render(quality, {"funnel": FUNNEL, "funnel_over_cubes": FUNNEL_OVER_CUBES,
                                           "wide_funnel": WIDE_FUNNEL, "cup": CUP})
            # The funnel's circles are followed as chords within the
            # quality's sagitta (1 mm at preview): the outer surface loses
            # up to two thirds of it per unit area, the inner gives back a
            # like share.
            funnel_band = {"preview": 0.05, "standard": 0.01}[quality]
            for name, expected, band in (("funnel", FUNNEL_VOLUME, funnel_band),
                                         ("funnel_over_cubes", FUNNEL_VOLUME, funnel_band),
                                         ("wide_funnel", WIDE_FUNNEL_VOLUME, funnel_band), ("cup", CUP_VOLUME, 0.02)):
                with self.subTest(body=name, quality=quality):
                    vertices, triangles, _ = meshes[name]
                    self.assertEqual(pieces(vertices, triangles), 1)
                    self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected, 1, delta=band)

    def test_walls_as_thin_as_the_cell_keep_their_volume_at_preview(self):
        meshes = self.render("preview", {"funnel": FUNNEL, "wide_funnel": WIDE_FUNNEL, "widest_funnel": WIDEST_FUNNEL,
                                         "cup": CUP})
        # At preview each circle of the funnel is flattened into four arcs
        # of eight chords (the fewest an arc takes; at radius 100 they stand
        # 0.48 mm off the circle, within the sagitta): every section of both
        # frusta is a regular 32-gon, so the chorded funnel holds
        # sin(pi/16)/(pi/16) of the round one's volume. The cup's circles
        # are the field's own.
        chords = math.sin(math.pi / 16) / (math.pi / 16)
        for name, expected, band in (("funnel", FUNNEL_VOLUME * chords, 0.003),
                                     ("wide_funnel", WIDE_FUNNEL_VOLUME * chords, 0.003),
                                     ("widest_funnel", WIDEST_FUNNEL_VOLUME * chords, 0.003), ("cup", CUP_VOLUME, 0.005)):
            with self.subTest(body=name):
                vertices, triangles, _ = meshes[name]
                self.assertEqual(pieces(vertices, triangles), 1)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / expected, 1, delta=band)

    def test_a_thin_walled_cup_keeps_its_volume_at_the_finer_qualities(self):
        for quality, band in (("high", 0.002), ("ultra", 0.001)):
            with self.subTest(quality=quality):
                vertices, triangles, _ = self.render(quality, {"cup": CUP})["cup"]
                self.assertEqual(pieces(vertices, triangles), 1)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / CUP_VOLUME, 1, delta=band)

    def test_a_chamfered_boss_is_closed_at_each_quality(self):
        # At ultra the cell budget coarsens the cell (0.1 to 0.19 mm).
        for quality, band in (("preview", 0.02), ("standard", 0.005), ("ultra", 0.001)):
            with self.subTest(quality=quality):
                vertices, triangles, output = self.render(quality, {"enclosure": ENCLOSURE})["enclosure"]
                self.assertNotIn("non-manifold edges", output)
                self.assertEqual(pieces(vertices, triangles), 1)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / ENCLOSURE_VOLUME, 1, delta=band)

    def test_a_star_with_tips_narrower_than_the_cell_is_one_piece(self):
        for quality, stars in STARS.items():
            for script, plate_side, points, outer, inner in stars:
                with self.subTest(quality=quality, points=points):
                    vertices, triangles, output = self.render(quality, {"star": script})["star"]
                    for fault in ("disconnected components", "non-manifold edges", "boundary edges"):
                        self.assertNotIn(fault, output)
                    self.assertEqual(pieces(vertices, triangles), 1)
                    volume = mesh3mf.volume(vertices, triangles)
                    sharp = star_sharp_volume(plate_side, points, outer, inner)
                    self.assertGreater(volume, sharp)
                    self.assertLess(volume, sharp + star_blend_bound(plate_side, points, outer, inner))

    def test_the_star_of_400_points_at_standard_is_closed_on_the_first_grid(self):
        # Its first grid's mesh kept an edge of the flat top used by four
        # triangles, and the star was contoured a second time on a moved grid.
        vertices, triangles, output = self.render("standard", {"star": STAR_OF_400}, {"BRENMOOR_VERBOSE": "mesh"})["star"]
        self.assertNotIn("faulty sides", output)
        self.assertEqual(pieces(vertices, triangles), 1)
        volume = mesh3mf.volume(vertices, triangles)
        sharp = star_sharp_volume(100, 400, 20, 14)
        self.assertGreater(volume, sharp)
        self.assertLess(volume, sharp + star_blend_bound(100, 400, 20, 14))

    def test_the_star_at_high_keeps_its_faces_split_to_the_tolerance(self):
        # Beside a few tips the grid draws two sheets through points a hair
        # apart. Halving the sides to both crowded the faces so that a
        # slicer's weld folded them, and the faces as the grid tiled them,
        # straying past the tolerance, were written instead. In the grooves
        # between the 400 points' tips the blend's surface is a crease as
        # sharp as the groove, and middles pulled onto it from both walls
        # landed a hair apart, with the same end.
        stars = {"star": (STAR, 30, 200, 10, 7), "star400": (STAR_OF_400, 100, 400, 20, 14)}
        meshes = self.render("high", {name: star[0] for name, star in stars.items()}, {"BRENMOOR_VERBOSE": "mesh"})
        for name, (_, plate_side, points, outer, inner) in stars.items():
            with self.subTest(star=name):
                vertices, triangles, output = meshes[name]
                self.assertIn("MeshSimplification.refined", output)
                self.assertNotIn("face refinement dropped", output)
                self.assertEqual(pieces(vertices, triangles), 1)
                volume = mesh3mf.volume(vertices, triangles)
                sharp = star_sharp_volume(plate_side, points, outer, inner)
                self.assertGreater(volume, sharp)
                self.assertLess(volume, sharp + star_blend_bound(plate_side, points, outer, inner))

    def test_a_multi_loft_through_circles_cut_into_arcs_is_the_frustum(self):
        vertices, triangles, _ = self.render("standard", {"cone": CONE_OVER_CUBES})["cone"]
        self.assertEqual(pieces(vertices, triangles), 1)
        # Its circles are followed as chords within 0.1 mm: the narrow end
        # loses about 1.3 % of its area, the wide one 0.4 %.
        self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / CONE_VOLUME, 1, delta=0.01)

    def test_many_sided_polygons_keep_their_corners_at_each_quality(self):
        for quality, sagitta in SAGITTA.items():
            meshes = self.render(quality, {name: case[0] for name, case in MANY_SIDED_LOFTS.items()})
            for name, (_, volume) in MANY_SIDED_LOFTS.items():
                with self.subTest(loft=name, quality=quality):
                    vertices, triangles, _ = meshes[name]
                    self.assertEqual(pieces(vertices, triangles), 1)
                    self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / volume(sagitta), 1,
                                           delta=LOFT_GRID_BAND[quality])

    def test_a_funnel_over_cubes_keeps_its_chorded_volume(self):
        # Every loop keeps its own points: sampled at the lower circle's
        # shares alone, which crowd half its points on a 20° arc, the upper
        # one had chords twice as wide over the rest, 0.8 % of the funnel
        # at preview. The same wall as
        # the round funnel's, within the same share of it at preview; the
        # finer grids a quarter and an eighth of the cell.
        for quality, band in (("preview", 0.003), ("standard", 0.001), ("high", 0.0005)):
            with self.subTest(quality=quality):
                vertices, triangles, _ = self.render(quality, {"funnel": FUNNEL_OVER_CUBES})["funnel"]
                self.assertEqual(pieces(vertices, triangles), 1)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles)
                                       / funnel_over_cubes_volume(SAGITTA[quality]), 1, delta=band)

    def test_lofts_keep_the_corners_of_every_section(self):
        meshes = self.render("standard", {name: case[0] for name, case in CORNERED_LOFTS.items()})
        for name, (_, volume) in CORNERED_LOFTS.items():
            with self.subTest(loft=name):
                vertices, triangles, _ = meshes[name]
                self.assertEqual(pieces(vertices, triangles), 1)
                self.assertAlmostEqual(mesh3mf.volume(vertices, triangles) / volume, 1, delta=0.001)


if __name__ == "__main__":
    unittest.main()

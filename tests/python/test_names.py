"""A call's record is named after the variable its result is assigned to (or
the nearest name Python gives it), never after a name an earlier record gave
another object, and the returned object carries that name into later calls."""

import sys
import unittest

from brenmoorcad import CADUsageError, _launch, _straight
from design_run import PREAMBLE, records_of, run, run_output, run_output_in_pieces


def names_of(source):
    return [record["name"] for record in run('cad.with_sketch("xy")\n' + source)[1:]]


class AssignmentTargetTest(unittest.TestCase):
    def test_the_plain_variable_that_receives_the_result(self):
        cases = [
            ("p = cad.point2d(0, 0)", ["p"]),
            ("def f(cad):\n    q = cad.point2d(0, 0)\n    r = cad.line2d(q, q)\nf(cad)", ["q", "r"]),
            ("def f():\n    global g\n    g = cad.point2d(0, 0)\nf()", ["g"]),
            ("def f():\n    c = None\n    def inner():\n        nonlocal c\n        c = cad.point2d(0, 0)\n"
             "    inner()\n    return c\nf()", ["c"]),
            ("if (w := cad.point2d(0, 0)):\n    pass", ["w"]),
            ("a = b = cad.point2d(0, 0)", ["a"]),
            ("x: object = cad.point2d(0, 0)", ["x"]),
            ("y = cad.point2d(\n    1,\n    2,\n)", ["y"]),
            ("try:\n    t = cad.point2d(0, 0)\nfinally:\n    pass", ["t"]),
            ("for i in range(3):\n    p = cad.point2d(i, 0)", ["p", "p_2", "p_3"]),
            # A constraint given every parameter by position, from one call
            # site reached by two frames.
            ("def hold(a, b):\n    return cad.parallel(a, b)\nk = hold('l1', 'l2')\nk2 = hold('l2', 'l1')\n"
             "cad.parallel('l1', 'l2')", ["k", "k2", None]),
            ("def corner(x):\n    return cad.point2d(x, 0)\ndef outer():\n    return corner(1)\n"
             "c1 = corner(0)\nc2 = outer()\nmake = lambda: cad.point2d(0, 0)\nc3 = make()", ["c1", "c2", "c3"]),
            ("class H:\n    def corner(self, c):\n        return cad.point2d(c, 0)\nh = H()\np = h.corner(1)\n"
             "xy = (1, 2)\nq = cad.point2d(*xy)\nimport functools\nat_one = functools.partial(cad.point2d, 1)\n"
             "r = at_one(2)\ns = cad.point2d(1 if xy else 2, 0)", ["p", "q", "r", "s"]),
        ]
        for source, expected in cases:
            with self.subTest(source):
                self.assertEqual(names_of(source + "\n"), expected)

    def test_names_past_the_first_256_of_a_code_object(self):
        module_level = "".join("p%d = cad.point2d(%d, 0)\n" % (i, i) for i in range(300))
        self.assertEqual(names_of(module_level), ["p%d" % i for i in range(300)])
        in_function = "def f():\n" + "".join("    q%d = cad.point2d(%d, 0)\n" % (i, i) for i in range(300)) + "f()\n"
        self.assertEqual(names_of(in_function), ["q%d" % i for i in range(300)])

    def test_calls_without_a_plain_target_have_no_name(self):
        self.assertEqual(names_of("cad.trim('l1', near=(1, 2))\n"), [None])
        self.assertEqual(names_of("r = cad.trim('l1', near=(1, 2))\n"), ["r"])
        self.assertEqual(names_of("items = [cad.merge_points('a', 'b')]\n"), [None])

    def test_results_without_a_plain_target_take_the_nearest_name(self):
        cases = [
            ("cad.point2d(0, 0)", ["point"]),
            ("points = [cad.point2d(i, 0) for i in range(3)]", ["points", "points_2", "points_3"]),
            # Tuple unpacking, list and dict items take the receiving
            # variable's, list's or dict's name.
            ("a, b = cad.point2d(0, 0), 1", ["a"]),
            ("a, b, c = cad.point2d(0, 0), cad.point2d(1, 0), cad.point2d(2, 0)", ["a", "b", "c"]),
            ("[lid, base] = [cad.point2d(0, 0), cad.point2d(1, 0)]", ["lid", "base"]),
            ("first, *others = cad.point2d(0, 0), cad.point2d(1, 0), cad.point2d(2, 0)",
             ["first", "others", "others_2"]),
            ("*most, last = [cad.point2d(0, 0), cad.point2d(1, 0), cad.point2d(2, 0)]", ["most", "most_2", "last"]),
            ("head, *middle, tail = 1, cad.point2d(0, 0), cad.point2d(1, 0)", ["middle", "tail"]),
            ("def f():\n    lid, (base, foot) = cad.point2d(0, 0), (cad.point2d(1, 0), cad.point2d(2, 0))\nf()",
             ["lid", "base", "foot"]),
            ("(a, b), c = [cad.point2d(0, 0), 1], cad.point2d(2, 0)", ["a", "c"]),
            # Unpacking a set or a dict gives no order to follow.
            ("s, = {cad.point2d(0, 0)}", ["point"]),
            ("parts = []\nparts.append(cad.point2d(0, 0))\nparts.insert(0, cad.point2d(1, 0))",
             ["parts", "parts_2"]),
            ("def f():\n    lid, base = cad.point2d(0, 0), cad.point2d(1, 0)\n    found = {}\n"
             "    found['x'] = cad.point2d(2, 0)\n    kept = set()\n    kept.add(cad.point2d(3, 0))\nf()",
             ["lid", "base", "found", "kept"]),
            ("class Box: pass\nbox = Box()\nbox.parts = []\nbox.parts.append(cad.point2d(0, 0))", ["parts"]),
            ("table = {'k': cad.point2d(0, 0), 'j': 2}", ["table"]),
            ("class Box: pass\nbox = Box()\nbox.p = cad.point2d(0, 0)", ["p"]),
            ("store = {}\nstore['p'] = cad.point2d(0, 0)", ["store"]),
            ("grid = [[0]]\ngrid[0][0] = cad.point2d(0, 0)", ["point"]),
            # An argument of another call is named by its kind, never after
            # the variable that receives the outer call's result.
            ("l = cad.line2d(cad.point2d(0, 0), 'p9')", ["point", "l"]),
            ("print(cad.point2d(0, 0))", ["point"]),
            ("def corner():\n    return cad.point2d(0, 0)\ncorner()", ["point"]),
            ("def side(a, b):\n    return [cad.line2d(a, b), cad.line2d(b, a)]\nedges = side('p', 'q')",
             ["edges", "edges_2"]),
            ("def corner(c):\n    return cad.point2d(c, 0)\nq = [corner(i) for i in range(2)]", ["q", "q_2"]),
            ("holes = []\nfor x in range(2):\n    holes.append([cad.circle2d(cad.point2d(x, 0), 1.5)])",
             ["point", "holes", "point_2", "holes_2"]),
            # Through map or another callable the store after the outer call
            # is not the result's: the results are named by their kind.
            ("def corner(c):\n    return cad.point2d(c, 0)\npts = list(map(corner, [1, 2]))", ["point", "point_2"]),
            ("pts = list(map(cad.point2d, [1, 2], [0, 0]))", ["point", "point_2"]),
            ("class H:\n    def corner(self, c):\n        return cad.point2d(c, 0)\nh = H()\n"
             "pts = tuple(map(h.corner, [1, 2]))", ["point", "point_2"]),
        ]
        for source, expected in cases:
            with self.subTest(source):
                self.assertEqual(names_of(source + "\n"), expected)

    def test_generated_names_never_meet_a_name_the_script_writes(self):
        cases = [
            # The user's own post_2, written after the loop, keeps its name.
            ("for i in range(3):\n    post = cad.point2d(i, 0)\npost_2 = cad.point2d(9, 9)",
             ["post", "post_3", "post_4", "post_2"]),
            # A variable or a text holding a kind's name is not taken either.
            ("cad.point2d(0, 0)\npoint = ref('point_2')\ncad.point2d(1, 0)", ["point_3", "point_4"]),
            # Nor a local of a function the script defines further down.
            ("for i in range(2):\n    ring = cad.point2d(i, 0)\ndef later():\n    ring_2 = cad.point2d(5, 5)\n"
             "    return ring_2\nlater()", ["ring", "ring_3", "ring_2"]),
        ]
        for source, expected in cases:
            with self.subTest(source):
                self.assertEqual(names_of(source + "\n"), expected)

    def test_later_records_name_the_object_the_value_holds(self):
        records = run('cad.with_sketch("xy")\nedges = []\nfor i in range(2):\n    a = cad.point2d(i, 0)\n'
                      "    b = cad.point2d(i, 5)\n    edges.append(cad.line2d(a, b))\n"
                      "first = cad.line2d(edges[0], edges[1])\n")
        self.assertEqual([(r["name"], r["args"]) for r in records[1:] if r["op"] == "line2d"], [
            ("edges", {"0": "a", "1": "b"}), ("edges_2", {"0": "a_2", "1": "b_2"}),
            ("first", {"0": "edges", "1": "edges_2"})])


def calls(template, count, start=0):
    return "".join(template.format(i=i) for i in range(start, start + count))


class LongScriptNamesTest(unittest.TestCase):
    """A long script's pieces of simple call lines are written with their
    calls' targets and callees known ahead: each record must read as when
    Python compiles the whole script."""

    HELPERS = ("real = cad\nclass Direct:\n    def point2d(self, x, y):\n        return real.point2d(x, y)\n"
               "class Mapped:\n    def point2d(self, x, y):\n        return list(map(real.point2d, [x], [y]))[0]\n"
               "d = Direct()\nm = Mapped()\nimport functools\ndef corner(a, b):\n    return real.point2d(a, b)\n"
               "both = [0, 1]\n")

    def test_records_match_those_of_the_whole_script(self):
        cases = {
            # Callees reached through a helper's frame: a direct return names
            # the caller's target, a map or another callable does not.
            "helpers": self.HELPERS + calls("p{i} = d.point2d({i}, 0)\nq{i} = m.point2d({i}, 1)\n"
                                            "cad.point2d({i}, 2)\nr{i} = cad.point2d({i}, 3)\n"
                                            "s{i} = functools.reduce(corner, both)\n", 150),
            # One call site inside a helper reached from many written lines and
            # from a loop.
            "one site, many frames": self.HELPERS + calls("c{i} = d.point2d({i}, 0)\n", 450)
            + "for i in range(3):\n    k = d.point2d(i, 9)\n",
            # A result assigned in a loop and in a tuple after written pieces.
            "loop and tuple": calls("a{i} = cad.point2d({i}, 0)\n", 450)
            + "for i in range(2):\n    z = cad.point2d(i, 5)\nt, u = cad.point2d(0, 6), 1\n",
            # The owner rebound between pieces: the later lines' calls run another callee.
            "owner rebound": calls("e{i} = cad.point2d({i}, 0)\n", 250) + self.HELPERS + "cad = m\n"
            + calls("f{i} = cad.point2d({i}, 1)\n", 250),
            # Call lines with more names than a written piece holds: the compiler's pieces.
            "many names": calls("a{i} = cad.point2d({i}, 0)\n", 451)
            + "".join("n%d = cad.line2d(a%d, a%d)\n" % (i, i, i + 1) for i in range(450)),
            # Lines that look like calls inside a text: the pieces fail, the
            # whole script is compiled, and the written pieces never run.
            "written lines not reached": calls("g{i} = cad.point2d({i}, 0)\n", 250) + 'text = """\n'
            + calls("h{i} = cad.point2d({i}, 1)\n", 250) + '"""\n' + calls("j{i} = cad.point2d({i}, 2)\n", 250),
        }
        for label, source in cases.items():
            with self.subTest(label):
                if sys.version_info[:2] == (3, 11):
                    pieces = [text for _, text in _launch._statement_runs((PREAMBLE + source).encode("utf-8"))]
                    self.assertTrue(any(_straight.piece(text, "design.py") for text in pieces))
                in_pieces = records_of(run_output_in_pieces(source))
                self.assertEqual(in_pieces, records_of(run_output(source)))
                self.assertGreater(len(in_pieces), 400)

    def test_written_calls_take_their_targets_names(self):
        records = records_of(run_output_in_pieces(
            self.HELPERS + calls("p{i} = d.point2d({i}, 0)\nq{i} = m.point2d({i}, 1)\ncad.point2d({i}, 2)\n"
                                 "s{i} = functools.reduce(corner, both)\n", 150)))
        self.assertEqual([r["name"] for r in records[:8]],
                         ["p0", "point", "point_2", "point_3", "p1", "point_4", "point_5", "point_6"])
        # The script's own calls carry their lines (after the two of the preamble and 13 of the helpers).
        self.assertEqual([records[2]["line"], records[6]["line"], records[-2]["line"]], [18, 22, 614])


class ReturnedObjectTest(unittest.TestCase):
    def test_objects_pass_their_names_to_later_calls(self):
        records = run('cad.with_sketch("xy")\na = cad.point2d(0, 0)\nb = cad.point2d(1, 0)\n'
                      "first = a\nedge = cad.line2d(first, b)\n")
        self.assertEqual(records[-1]["args"], {"0": "a", "1": "b"})

    def test_a_sketch_plane_given_a_name_takes_it(self):
        records = run("p1 = cad.point(0, 0, 5)\np2 = cad.point(1, 0, 5)\np3 = cad.point(0, 1, 5)\n"
                      "lid_plane = cad.create_sketch_plane(p1, p2, p3, name='top')\ncad.with_sketch(lid_plane)\n"
                      "side = cad.create_sketch_plane(p1, p2, p3)\n")
        self.assertEqual([(r["op"], r["name"], r["args"].get("name")) for r in records[3:]], [
            ("create_sketch_plane", "top", "top"), ("with_sketch", None, None), ("create_sketch_plane", "side", None)])
        self.assertEqual(records[4]["args"], {"0": "top"})
        for bad in ("two words", "", 3):
            with self.subTest(bad), self.assertRaises((TypeError, ValueError)):
                run("p = cad.point(0, 0, 0)\ncad.create_sketch_plane(p, p, p, name=%r)\n" % (bad,))

    def test_standard_plane_origins_are_names_the_program_binds(self):
        records = run('cad.with_sketch("xy")\np = cad.point2d(10, 0)\nl = cad.line2d(origin_xy, p)\n'
                      "d = cad.distance(origin_yz, origin_zx, 5)\n")
        self.assertEqual(records[2]["args"], {"0": "origin_xy", "1": "p"})
        self.assertEqual(records[3]["args"]["p0"], "origin_yz")

    def test_objects_know_their_name(self):
        namespace = {}
        exec(compile("from brenmoorcad import *\ncad = ZurizireVEZ()\n"
                     "import io, contextlib\nwith contextlib.redirect_stdout(io.StringIO()):\n"
                     "    cad.with_sketch('xy')\n    p = cad.point2d(0, 0)\n"
                     "    b = cad.extrude('xy', region(loop=['l1']), 1)\n", "design.py", "exec"), namespace)
        self.assertEqual((namespace["p"].name, repr(namespace["p"])), ("p", "<point p>"))
        self.assertEqual((namespace["b"].name, str(namespace["b"])), ("b", "b"))
        # Other attributes name derived objects, even ones that look like properties.
        self.assertEqual(namespace["b"].kind.name, "b_kind")

    def test_attributes_name_derived_objects(self):
        records = run('cad.with_sketch("xy")\nb1 = cad.extrude("xy", region(loop=["l1"]), 1)\n'
                      'inst = cad.instance("bracket")\n'
                      "cad.mate_coincident(inst, 'top', b1.top_2)\n"
                      "q = cad.project_point(point=ref('body3').corner, plane='xy')\n")
        self.assertEqual(records[-2]["args"]["target"], "b1_top_2")
        self.assertEqual(records[-1]["args"]["point"], "body3_corner")

    def test_ref_binding_prints_nothing(self):
        self.assertEqual(run('pt_1 = ref("pt_1")\nother = ref("has \\"quotes\\"")\n'), [])

    def test_set_export_on_bodies_instances_and_references(self):
        records = run('b = cad.extrude("xy", region(loop=["l1"]), 1)\ni = cad.instance("c")\n'
                      "b.set_export(False)\ni.set_export(True)\nref('b7').set_export(False)\n")
        self.assertEqual([r["args"] for r in records[-3:]],
                         [{"0": "b", "1": False}, {"0": "i", "1": True}, {"0": "b7", "1": False}])


if __name__ == "__main__":
    unittest.main()

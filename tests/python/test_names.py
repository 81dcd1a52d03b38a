"""A call's record is named after the variable its result is assigned to,
and the returned object carries that name into later calls."""

import unittest

from brenmoorcad import CADUsageError
from design_run import run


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
            ("for i in range(3):\n    p = cad.point2d(i, 0)", ["p", "p", "p"]),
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

    def test_results_that_need_a_name_refuse_other_targets(self):
        sources = [
            "cad.point2d(0, 0)",
            "points = [cad.point2d(i, 0) for i in range(2)]",
            "a, b = cad.point2d(0, 0), 1",
            "class Box: pass\nbox = Box()\nbox.p = cad.point2d(0, 0)",
            "store = {}\nstore['p'] = cad.point2d(0, 0)",
            "l = cad.line2d(cad.point2d(0, 0), 'p9')",
            "print(cad.point2d(0, 0))",
            "def corner():\n    return cad.point2d(0, 0)\ncorner()",
            # Through map or another callable, the store after the outer call
            # would give every object the one name.
            "def corner(c):\n    return cad.point2d(c, 0)\npts = list(map(corner, [1, 2]))",
            "pts = list(map(cad.point2d, [1, 2], [0, 0]))",
            "def corner(c):\n    return cad.point2d(c, 0)\npts = sorted(map(corner, [1]), key=id)",
            "def corner(c):\n    return cad.point2d(c, 0)\npts = [*map(corner, [1, 2])]",
            "def corner(c):\n    return cad.point2d(c, 0)\nfor p in map(corner, [1, 2]):\n    pass",
            "class H:\n    def corner(self, c):\n        return cad.point2d(c, 0)\nh = H()\n"
            "pts = tuple(map(h.corner, [1, 2]))",
        ]
        for source in sources:
            with self.subTest(source):
                with self.assertRaisesRegex(CADUsageError, r"cad\.point2d\(\): assign the result to a variable"):
                    run(source + "\n")


class ReturnedObjectTest(unittest.TestCase):
    def test_objects_pass_their_names_to_later_calls(self):
        records = run('cad.with_sketch("xy")\na = cad.point2d(0, 0)\nb = cad.point2d(1, 0)\n'
                      "first = a\nedge = cad.line2d(first, b)\n")
        self.assertEqual(records[-1]["args"], {"0": "a", "1": "b"})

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

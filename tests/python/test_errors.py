"""Wrong uses fail at the call site with an exception that names the
function and the problem; nothing is printed for the failing call."""

import os
import tempfile
import traceback
import unittest

import roundtrip_cases
from brenmoorcad import CADUsageError
from design_run import PREAMBLE, records_of, run_output, run_process, run_to_failure

SETUP = "\n".join(roundtrip_cases.TWO_BODIES) + "\nw = cad.variable(1, fixed=False)\n"

CASES = [
    # Arguments of the wrong type.
    ('p = cad.point2d("1", 0)', TypeError, r"cad\.point2d\(\): x must be a number, not str '1'"),
    ("p = cad.point(1, 2, None)", TypeError, r"cad\.point\(\): z must be a number, not NoneType"),
    # Whole numbers beyond the range of floating-point numbers.
    ("p = cad.point2d(10**400, 0)", CADUsageError, r"cad\.point2d\(\): x is too large for a number"),
    ("c = cad.circle2d(p1, -(10**400))", CADUsageError, r"cad\.circle2d\(\): radius is too large for a number"),
    ("l = cad.line2d(p1, 5)", TypeError, r"cad\.line2d\(\): p2 must be a point"),
    ("c = cad.circle2d(p1, w)", TypeError, r"cad\.circle2d\(\): radius must be a number, not variable w"),
    ("l = cad.line2d(p1, p2, construction=1)", TypeError, r"construction must be True or False"),
    ("s = cad.spline2d(p1)", TypeError, r"cad\.spline2d\(\): points must be a list of points"),
    ("s = cad.spline2d([p1])", ValueError, r"points must list at least 2 points"),
    ("cad.trim(l1, near=(1, 2, 3))", TypeError, r"cad\.trim\(\): near must be a point \(x, y\)"),
    ('b = cad.extrude("xy", [l1, l2], 10)', TypeError, r"cad\.extrude\(\): region must be region\(loop=\[\.\.\.\]\)"),
    ('b = cad.extrude("xy", region(loop=[l1]), p1)', TypeError,
     r"distance must be a number, a variable or an expression of variables, not point p1"),
    ('b = cad.extrude("xy", region(loop=[l1]), "")', ValueError, r"distance must not be empty"),
    ('b = cad.extrude("xy", region(loop=[l1]), 1, direction="up")', ValueError,
     r"direction must be one of 'positive', 'negative', 'symmetric', not 'up'"),
    ('b = cad.extrude("xy", region(loop=[l1]), 1, quality="High")', ValueError, r"quality must be one of"),
    ('b = cad.extrude("xy", region(loop=[l1]), 1, twist_center=5)', TypeError, r"twist_center must be a point"),
    ('r = cad.rotate(b1, axis=(0, 1), angle=3)', TypeError, r"cad\.rotate\(\): axis must be a triple"),
    ("s = cad.section(b1, 'xy', resolution=6.5)", TypeError, r"resolution must be a whole number"),
    ("cad.set_export(b1, 'no')", TypeError, r"cad\.set_export\(\): value must be True or False"),
    ("b1.set_export(0)", TypeError, r"b1\.set_export\(\): value must be True or False"),
    ("cad.update({p1: 3})", TypeError, r"the properties of p1 must be a dict"),
    ('cad.update({p1: {"x": "1"}})', TypeError, r"p1\.x must be a number"),
    ('cad.update({p1: {"2x": 1}})', ValueError, r"'2x' is not a property name of p1"),
    ("cad.update({})", ValueError, r"needs at least one object"),
    ('cad.update({p1: {"x": 1}, "p1": {"y": 2}})', ValueError, r"p1 is updated twice"),
    ("cad.with_sketch(3)", TypeError, r"cad\.with_sketch\(\): plane must be a plane"),
    ('p = cad.plane("xz")', ValueError, r"cad\.plane\(\): type must be one of 'xy', 'yz', 'zx'"),
    ("cad.set_cell_size(b1, 0)", ValueError, r"cell_size must be greater than 0"),
    ('cad.label_offset("", dx=1, dy=2)', ValueError, r"cad\.label_offset\(\): key must not be empty"),
    ('i = cad.instance("c", angle=90)', TypeError, r"a rotation needs axis"),
    ("m = cad.multi_loft(planes=['xy'], regions=[region(loop=[l1])])", ValueError, r"needs at least 2 planes"),
    ("m = cad.multi_loft(planes=['xy', 'yz', 'zx'], regions=[region(loop=[l1]), region(loop=[l2])])",
     ValueError, r"one region per plane \(3 planes, 2 regions\)"),
    ("l = cad.loft(start_plane='xy', start_region=[], end_plane='yz', end_region=region(loop=[l1]))",
     ValueError, r"start_region must list at least one region"),
    # Booleans and their blends.
    ("u = cad.bool_union(b1)", TypeError, r"cad\.bool_union\(\): needs at least 2 bodies, 1 given"),
    ("u = cad.bool_union(b1, b2, radius=1)", ValueError, r"radius needs blend=\"smooth\" or blend=\"chamfer\""),
    ('u = cad.bool_union(b1, b2, b1, blend="smooth", radius=1)', ValueError, r"smooth blend needs exactly two"),
    ('u = cad.bool_difference(b1, b2, blend="chamfer")', ValueError, r"chamfer blend needs radius > 0"),
    ('u = cad.bool_union(b1, b2, blend="round", radius=1)', ValueError, r"blend must be one of"),
    # Regions.
    ("b = cad.extrude('xy', region(), 1)", TypeError, r"region\(\): missing loop"),
    ("b = cad.extrude('xy', region(loop=[]), 1)", ValueError, r"region\(\): loop must list at least one element"),
    ("b = cad.extrude('xy', region(loop=[l1], holes=[l2]), 1)", TypeError, r"holes\[0\] must be a loop like \[c1\]"),
    ("b = cad.extrude('xy', region(loop=[l1], holes=[[]]), 1)", ValueError,
     r"holes\[0\] must list at least one element"),
    ("b = cad.extrude('xy', region(loop=[l1, 3]), 1)", TypeError, r"loop\[1\] must be a sketch element"),
    ("b = cad.extrude('xy', region(loop=[l1], inside=(1, 2, 3)), 1)", TypeError, r"inside must be a point"),
    # Names in lists: the program splits lists at commas and brackets and reads "-" as reversed.
    ("b = cad.extrude('xy', region(loop=[l1, '-l2']), 1)", ValueError,
     r"region\(\): loop\[1\] '-l2' cannot stand in a list"),
    ("b = cad.extrude('xy', region(loop=[l1, rev(ref('l2, l3'))]), 1)", ValueError,
     r"loop\[1\] 'l2, l3' cannot stand in a list"),
    ("b = cad.extrude('xy', region(loop=[l1], holes=[['c1)']]), 1)", ValueError, r"holes\[0\]\[0\] 'c1\)'"),
    ("s = cad.spline2d(['p1, p2', p3])", ValueError, r"cad\.spline2d\(\): points\[0\] 'p1, p2' cannot stand"),
    ("cad.mirror([l1, ' l2'], l3)", ValueError, r"cad\.mirror\(\): elements\[1\] ' l2' cannot stand in a list"),
    # ... and reads a quote as the start of a text and a backslash as an escape.
    ("b = cad.extrude('xy', region(loop=[ref('a\"b'), ref(\"l2\")], inside=(1, 2)), 1)", ValueError,
     r"region\(\): loop\[0\] 'a\"b' cannot stand in a list"),
    ("b = cad.extrude('xy', region(loop=[l1], holes=[[ref('c\\\\1')]]), 1)", ValueError,
     r"holes\[0\]\[0\] 'c\\\\1' cannot stand in a list"),
    ("m = cad.multi_loft(planes=['xy', 'a[0]'], regions=[region(loop=[l1]), region(loop=[l2])])", ValueError,
     r"planes\[1\] 'a\[0\]' cannot stand in a list"),
    ("x = rev(rev(l1))", ValueError, r"rev\(\): .* is already reversed"),
    ("x = ref('')", ValueError, r"ref\(\): name must not be empty"),
    ("x = ref(p1)", TypeError, r"ref\(\): name must be a text"),
    # Variables and expressions.
    ("v = cad.variable(5)", TypeError, r"cad\.variable\(\): give fixed=True or fixed=False"),
    ("v = cad.variable(5, fixed=True, driving=True)", ValueError, r"cannot be both fixed=True and driving=True"),
    ("v = cad.variable(w, fixed=True)", TypeError, r"value must be a number"),
    ("v = cad.variable(nan, fixed=True)", ValueError, r"value must be a finite number, not nan"),
    ("cad.length(line=l1, length=w * w)", ValueError, r"must be linear; it cannot multiply two variables"),
    ("cad.length(line=l1, length=2 / w)", ValueError, r"cannot divide by a variable"),
    ("cad.length(line=l1, length=w / 0)", ZeroDivisionError, r"division by zero"),
    ("cad.length(line=l1, length=w + nan)", ValueError, r"cannot hold nan"),
    ("cad.length(line=l1, length=w + 'x')", TypeError, r"takes numbers and variables"),
    # Constraints.
    ("cad.parallel(l1, l2, l3)", TypeError, r"cad\.parallel\(\): takes at most 2 arguments \(line1, line2\), 3 given"),
    ("cad.distance(p1, p2, dist=3)", TypeError, r"unexpected argument 'dist'; it takes p0, p1, distance, value"),
    ("cad.distance(p1, p2)", TypeError, r"cad\.distance\(\): missing distance"),
    ("cad.distance(p1, p2, 3, value=3)", TypeError, r"give the value once"),
    ("cad.parallel(l1, line1=l2)", TypeError, r"line1 given twice"),
    ("cad.radiusconstraint(circle=c1, radius=2)", AttributeError,
     r"legacy constraint alias 'radiusconstraint' is no longer supported\. Use 'radius' instead\."),
    ("cad.extrdue('xy')", AttributeError, r"ZurizireVEZ has no function 'extrdue'"),
    # Where a call may stand.
    ("cad.export(b1)", CADUsageError, r"cad\.export\(\): exports belong inside a 'with cad\.component"),
    ('cad.export_point("top", p1)', CADUsageError, r"cad\.export_point\(\): exports belong inside"),
    ('with cad.component("a"):\n    with cad.component("b"):\n        pass', CADUsageError,
     r"component 'b' cannot open inside component 'a'; component blocks do not nest"),
    ('with cad.component(" "):\n    pass', ValueError, r"cad\.component\(\): name must not be empty"),
    ("m = cad.mirror([l1], l2)", CADUsageError, r"cad\.mirror\(\): mirror returns nothing"),
    ("cad.mirror([], l2)", ValueError, r"elements must list at least one element"),
    ("cad.mirror([l1])", TypeError, r"missing the symmetry line"),
    ("s = cad.scale(b1, 2, sx=3)", TypeError, r"either one factor for all axes or sx, sy and sz"),
    ("b1.export_now()", TypeError, r"b1\.export_now\(\): body b1 has no function 'export_now'"),
]


class WrongUseTest(unittest.TestCase):
    def test_wrong_uses_raise_at_the_call_and_print_nothing_for_it(self):
        for source, error, message in CASES:
            with self.subTest(source):
                with self.assertRaisesRegex(error, message):
                    run_output(SETUP + source + "\n")
                output, raised = run_to_failure(SETUP + source + "\n")
                failing_line = [frame.lineno for frame in traceback.extract_tb(raised.__traceback__)
                                if frame.filename == "design.py"][-1]
                self.assertEqual([r for r in records_of(output) if r["line"] == failing_line], [])

    def test_an_uncaught_refusal_prints_its_script_line_and_message_alone(self):
        # (script after the preamble's with_sketch line, stderr, records printed); the script is line 1.
        helper = ("from brenmoorcad import *\ncad = ZurizireVEZ()\n"
                  "def post(r):\n    return cad.variable(r, fixed=True)\n")
        cases = [
            ('p1 = cad.point2d(0, "zero")\n', "Script line 4: point2d(): y must be a number, not str 'zero'\n", 1),
            # Within a function of the script: the line of the call itself.
            ("def corner(y):\n    return cad.point2d(0, y)\n\nc = corner(None)\n",
             "Script line 5: point2d(): y must be a number, not NoneType\n", 1),
            # Within a module of the script's folder: the script's line, then the call's place.
            ("from helper import post\nv = post(inf)\n",
             "Script line 5: variable(): value must be a finite number, not inf ({helper}, line 4)\n", 1),
            # Caught by the script, a refusal is the script's to handle.
            ("try:\n    cad.variable(inf, fixed=True)\nexcept ValueError as e:\n    print(e)\n", "", 1),
        ]
        for source, expected, records in cases:
            with self.subTest(source), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, "helper.py"), "w") as handle:
                    handle.write(helper)
                result = run_process(PREAMBLE + 'cad.with_sketch("xy")\n' + source, os.path.join(folder, "bad.py"))
                self.assertEqual((result.returncode, result.stderr),
                                 (1 if expected else 0, expected.format(helper=os.path.join(folder, "helper.py"))))
                self.assertEqual(result.stdout.count("BMCAD1 "), records)

    def test_the_scripts_own_errors_keep_their_traceback(self):
        cases = [
            ('raise ValueError("mine")\n', "ValueError: mine"),
            ("cad.point2d(0, undefined)\n", "NameError: name 'undefined' is not defined"),
            ("cad.variable(1 / 0, fixed=True)\n", "ZeroDivisionError: division by zero"),
        ]
        for source, last in cases:
            with self.subTest(source), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "bad.py")
                result = run_process(PREAMBLE + source, path)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith("Traceback (most recent call last):\n"), result.stderr)
                self.assertIn('File "%s", line 3' % path, result.stderr)
                self.assertEqual(result.stderr.splitlines()[-1], last)

if __name__ == "__main__":
    unittest.main()

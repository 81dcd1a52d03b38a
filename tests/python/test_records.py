"""The records the scripting module prints: their format, and what each
family of calls puts into them."""

import json
import math
import unittest

import design_run
import roundtrip_cases
from design_run import last, run, run_output

SKETCH = "\n".join(roundtrip_cases.SKETCH) + "\n"
BODIES = "\n".join(roundtrip_cases.TWO_BODIES) + "\n"


def strict_loads(text):
    def refuse(constant):
        raise ValueError("non-standard JSON constant " + constant)
    return json.loads(text, parse_constant=refuse)




def split_output(output):
    """The records of a run's output and the script's own text, line by
    line.  Text a thread or a write below sys.stdout leaves unended may stand
    before a record on its line (the program reads past it), never inside
    one."""
    records, text = [], []
    for line in output.splitlines():
        at = line.find("BMCAD1 {")
        if at < 0:
            text.append(line)
            continue
        text.append(line[:at])
        records.append(strict_loads(line[at + len("BMCAD1 "):]))
    return records, text

# Another thread writes to the descriptor 1 while records longer than a pipe
# takes in one write (splines of 400 points) are written.
CHATTERING_THREAD = """import os, threading
from brenmoorcad import *
cad = ZurizireVEZ()
cad.with_sketch("xy")
stop = threading.Event()
def chatter():
    while not stop.is_set():
        os.write(1, b"t" * 100)
talker = threading.Thread(target=chatter)
talker.start()
for row in range(20):
    cad.spline2d([cad.point2d(i, row) for i in range(400)])
stop.set()
talker.join()
"""

class RecordFormatTest(unittest.TestCase):
    def test_each_call_prints_one_record_line_with_op_name_args_and_line(self):
        output = run_output('cad.with_sketch("xy")\np1 = cad.point2d(1, 2)\n')
        lines = output.splitlines()
        self.assertEqual(len(lines), 2)
        for line in lines:
            self.assertTrue(line.startswith("BMCAD1 {"), line)
        first, second = (strict_loads(line[len("BMCAD1 "):]) for line in lines)
        self.assertEqual(first, {"op": "with_sketch", "name": None, "args": {"0": "xy"}, "line": 3})
        self.assertEqual(second, {"op": "point2d", "name": "p1", "args": {"0": 1, "1": 2}, "line": 4})

    def test_records_are_written_as_the_json_module_writes_them(self):
        from brenmoorcad import _stream
        for value in ({"op": "point2d", "name": None, "args": {"0": 1, "1": -0.0}, "line": 3},
                      {"s": "\u00e9\u4e2d\U0001f600 \"quoted\" back\\slash\nnew\tline\x00"},
                      {"n": [1e-07, 1e308, 2.5e-320, 10 ** 30, -(2 ** 63), True, False, None]},
                      {"nested": [[], {}, [{"a": [1, [2, [3]]]}]]}):
            with self.subTest(value=value):
                self.assertEqual(_stream._encode(value), json.dumps(value, allow_nan=False))
        for value, error in (({"x": math.nan}, ValueError), ({"x": [math.inf]}, ValueError),
                             ({"x": object()}, TypeError)):
            with self.subTest(value=value):
                self.assertRaises(error, _stream._encode, value)

    def test_line_is_the_callers_line_also_inside_functions_and_blocks(self):
        records = run("\n".join([
            "def square(cad, size):",
            "    a = cad.point2d(0, 0)",
            "    return a",
            "",
            'cad.with_sketch("xy")',
            "q = square(cad, 4)",
            'with cad.component("c"):',
            "    z = cad.point2d(",
            "        1,",
            "        2)",
            "    cad.export(z)",
        ]) + "\n")
        self.assertEqual([(r["op"], r["line"]) for r in records[:-1]],
                         [("with_sketch", 7), ("point2d", 4), ("component_begin", 9), ("point2d", 10),
                          ("component_export", 13)])

    def test_other_output_of_the_script_stays_in_order_between_records(self):
        output = run_output('print("hello")\ncad.with_sketch("xy")\nprint("bye")\n')
        self.assertEqual(output.splitlines()[0], "hello")
        self.assertTrue(output.splitlines()[1].startswith("BMCAD1 "))
        self.assertEqual(output.splitlines()[2], "bye")

    def test_records_stay_whole_lines_whatever_the_script_prints_between_them(self):
        # Each way of writing text without a newline, then a record.
        ways = [
            'print("working", end="")',
            'sys.stdout.write("x")',
            'sys.stdout.writelines(["a", "b"])',
            'print("one", "two", sep="|", end="\\r")',
            'print("", end="")',
            'saved = sys.stdout; sys.stdout = io.StringIO(); print("hidden", end=""); sys.stdout = saved',
            'print("done\\n", end="")',
        ]
        body = ["import io, sys", 'print("before", end="")', "from brenmoorcad import *", "cad = ZurizireVEZ()",
                'cad.with_sketch("xy")']
        for index, way in enumerate(ways):
            body += [way, "p%d = cad.point2d(%d, 0)" % (index, index)]
        for name, run_script in (("in this process", lambda source: run_output(source[len(design_run.PREAMBLE):])),
                                 ("as the program runs it", self._run_file)):
            with self.subTest(name):
                output = run_script(design_run.PREAMBLE + "\n".join(body[:1] + body[4:]) + "\n")
                lines = [line for line in output.splitlines() if line]
                records = [strict_loads(line[len("BMCAD1 "):]) for line in lines if line.startswith("BMCAD1 ")]
                self.assertEqual([r["name"] for r in records[1:]], ["p%d" % i for i in range(len(ways))])
                self.assertEqual([line for line in lines if "BMCAD1" not in line],
                                 ["working", "x", "ab", "one|two", "done"])

    def test_what_reaches_the_descriptor_below_sys_stdout_never_touches_a_record(self):
        # Each way of writing to the descriptor 1 without a newline, then a
        # record: the text comes out whole as the script's output, and every
        # record reads.
        ways = [
            'os.write(1, b"raw")',
            'subprocess.run(["printf", "child"])',
            'os.system("printf shell")',
            'ctypes.CDLL(None).write(1, b"libc", 4)',
            'os.write(1, b"big" * 30000)',
        ]
        body = ["import ctypes, os, subprocess, sys", "from brenmoorcad import *", "cad = ZurizireVEZ()",
                'cad.with_sketch("xy")']
        for index, way in enumerate(ways):
            body += [way, "p%d = cad.point2d(%d, 0)" % (index, index)]
        records, text = split_output(self._run_file("\n".join(body) + "\n"))
        self.assertEqual([r["name"] for r in records[1:]], ["p%d" % i for i in range(len(ways))])
        self.assertEqual("".join(text), "rawchildshelllibc" + "big" * 30000)

    def test_records_stay_whole_while_another_thread_writes_to_the_descriptor(self):
        import os
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            output = design_run.run_process_read_slowly(CHATTERING_THREAD, os.path.join(folder, "design.py"))
        records, text = split_output(output)
        self.assertEqual(len(records), 1 + 20 * 401)
        self.assertEqual(set("".join(text)), {"t"})
        self.assertEqual(len("".join(text)) % 100, 0)

    def test_text_printed_before_the_package_is_imported_stays_apart_from_the_first_record(self):
        output = self._run_file('import sys\nsys.stdout.write("early")\nfrom brenmoorcad import *\n'
                                'cad = ZurizireVEZ()\ncad.with_sketch("xy")\n')
        self.assertEqual(output.splitlines()[0], "early")

    def _run_file(self, source):
        import os
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            result = design_run.run_process(source, os.path.join(folder, "design.py"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_non_finite_numbers_travel_as_strings_and_the_json_stays_standard(self):
        output = run_output("\n".join([
            'cad.with_sketch("xy")',
            "p1 = cad.point2d(nan, inf)",
            "p2 = cad.point(-inf, float('nan'), 1e308 * 10)",
            'cad.update({p1: {"x": -inf}})',
        ]) + "\n")
        records = [strict_loads(line[len("BMCAD1 "):]) for line in output.splitlines()]
        self.assertEqual(records[1]["args"], {"0": "nan", "1": "inf"})
        self.assertEqual(records[2]["args"], {"0": "-inf", "1": "nan", "2": "inf"})
        self.assertEqual(records[3]["args"], {"p1": {"x": "-inf"}})
        self.assertNotIn("NaN", output)
        self.assertNotIn("Infinity", output)

    def test_integers_stay_integers_and_floats_keep_full_precision(self):
        record = last("p = cad.point(3, 0.1 + 0.2, -0.0)\n")
        self.assertEqual(record["args"], {"0": 3, "1": 0.30000000000000004, "2": -0.0})
        self.assertIsInstance(record["args"]["0"], int)
        self.assertEqual(math.copysign(1, record["args"]["2"]), -1)
        # Beyond 64-bit integers, a number travels as a double.
        self.assertEqual(last("p = cad.point(2 ** 70, -2 ** 63, 2 ** 63 - 1)\n")["args"],
                         {"0": float(2 ** 70), "1": -2 ** 63, "2": 2 ** 63 - 1})

    def test_positional_keys_count_up_from_zero_without_gaps(self):
        records = [r for case in roundtrip_cases.CASES for r in case["records"]]
        records += run(BODIES + "b3 = cad.copy(b1)\nu = cad.bool_union(b1, b2, b3, b1, quality='preview')\n")
        for record in records:
            positions = sorted(int(key) for key in record["args"] if key.isdigit())
            self.assertEqual(positions, list(range(len(positions))), record)

    def test_unicode_names_are_escaped_ascii(self):
        output = run_output('cad.with_sketch("xy")\nhöhe = cad.point2d(0, 0)\n')
        self.assertTrue(output.isascii())
        self.assertEqual(design_run.records_of(output)[-1]["name"], "höhe")


class GeometryRecordsTest(unittest.TestCase):
    def test_keyword_and_positional_calls_give_the_same_record(self):
        pairs = [
            ("c = cad.circle2d(p1, 5)", "c = cad.circle2d(center=p1, radius=5)"),
            ("a = cad.arc2d(p1, p2, p3, True)", "a = cad.arc2d(center=p1, start=p2, end=p3, clockwise=True)"),
            ("s = cad.spline2d([p1, p2], True)", "s = cad.spline2d(points=[p1, p2], closed=True)"),
            ("e = cad.ellipse2d(p1, p2, p3)", "e = cad.ellipse2d(focus1=p1, focus2=p2, point=p3)"),
            ("t = cad.circletangentline(c1, l1)", "t = cad.circletangentline(circle=c1, line=l1)"),
            ("cad.trim(l1, (5, 3))", "cad.trim(element=l1, near=(5, 3))"),
            ("a = cad.fillet(l1, l2, 5)", "a = cad.fillet(line1=l1, line2=l2, radius=5)"),
            ("cad.merge_points(p1, p2)", "cad.merge_points(source=p1, target=p2)"),
            ("cad.mirror([l1, l2], l3)", "cad.mirror(elements=[l1, l2], line=l3)"),
        ]
        setup = SKETCH + "c1 = cad.circle2d(p1, 2)\n"
        for positional, keyword in pairs:
            with self.subTest(positional):
                self.assertEqual(last(setup + positional + "\n"), last(setup + keyword + "\n"))

    def test_options_not_given_are_left_out(self):
        self.assertEqual(last(SKETCH + "c = cad.circle2d(p1, 5)\n")["args"], {"center": "p1", "radius": 5})
        self.assertEqual(last(SKETCH + "s = cad.spline2d((p1, p2, p3))\n")["args"], {"points": ["p1", "p2", "p3"]})
        self.assertEqual(last(SKETCH + 't = cad.circletangentline(circle="c9", line=l1)\n')["args"],
                         {"circle": "c9", "line": "l1"})

    def test_names_may_be_given_as_text(self):
        record = last('cad.with_sketch("xy")\nl = cad.line2d("origin_xy", "p9")\n')
        self.assertEqual(record["args"], {"0": "origin_xy", "1": "p9"})

    def test_mirror_and_sketch_context(self):
        records = run(SKETCH + "top = cad.plane('XY')\ncad.with_sketch(top)\ncad.mirror([l1, l2], symmetry_line=l3)\n")
        self.assertEqual(records[-3]["args"], {"0": "XY"})
        self.assertEqual(records[-2]["args"], {"0": "top"})
        self.assertEqual(records[-1]["args"], {"elements": ["l1", "l2"], "symmetry_line": "l3"})


class VariableRecordsTest(unittest.TestCase):
    def test_variable_forms(self):
        cases = [
            ("w = cad.variable(5, fixed=True)", {"value": 5, "fixed": True}),
            ("w = cad.variable(fixed=False)", {"fixed": False}),
            ("w = cad.variable(2.5, driving=True)", {"value": 2.5, "driving": True}),
            ("w = cad.variable(value=1, fixed=False, driving=False)", {"value": 1, "fixed": False, "driving": False}),
        ]
        for line, args in cases:
            with self.subTest(line):
                self.assertEqual(last(line + "\n"), {"op": "variable", "name": "w", "args": args})

    def test_variable_remembers_its_value(self):
        namespace_output = run_output("w = cad.variable(4, fixed=True)\ncad.with_sketch('xy')\n"
                                      "p = cad.point2d(w.value, 0)\n")
        self.assertEqual(design_run.records_of(namespace_output)[-1]["args"], {"0": 4, "1": 0})

    def test_arithmetic_on_variables_writes_linear_expression_text(self):
        cases = [
            ("w + 1", "w + 1"), ("1 + w", "1 + w"), ("2 * w", "2 * w"), ("w * 2", "w * 2"),
            ("(w - t) / 2", "(w - t) / 2"), ("-w", "-w"), ("+w", "w"), ("w - (t - 1)", "w - (t - 1)"),
            ("w * -3", "w * (-3)"), ("w - -2", "w - (-2)"), ("1 - w", "1 - w"),
            ("w / 4 + t * 0.5", "w / 4 + t * 0.5"), ("-(w + t)", "-(w + t)"), ("w + 1e-05", "w + 1e-05"),
            ("3 * (w + t)", "3 * (w + t)"), ("w - t + 1", "w - t + 1"), ("w - (t + 1)", "w - (t + 1)"),
            ("(w + t) * 2 / 3", "(w + t) * 2 / 3"), ("w / (2 * 3)", "w / 6"), ('ref("d1") * 2', "d1 * 2"),
            ("w - w", "w - w"),
        ]
        setup = SKETCH + "w = cad.variable(10, fixed=False)\nt = cad.variable(2, fixed=True)\n"
        for expression, text in cases:
            with self.subTest(expression):
                record = last(setup + "cad.length(line=l1, length=%s)\n" % expression)
                self.assertEqual(record["args"]["length"], text)

    def test_dimension_values_take_numbers_variables_and_expression_text(self):
        setup = SKETCH + "w = cad.variable(10, fixed=False)\n"
        cases = [("10", 10), ("2.5", 2.5), ("w", "w"), ('"2*w + 1"', "2*w + 1"), ('" w "', "w")]
        for value, expected in cases:
            with self.subTest(value):
                record = last(setup + 'b = cad.extrude("xy", region(loop=[l1, l2, l3, l4]), %s)\n' % value)
                self.assertEqual(record["args"]["distance"], expected)

    def test_update_takes_objects_references_and_keywords(self):
        record = last(SKETCH + 'w = cad.variable(1, fixed=False)\n'
                      'cad.update({p1: {"x": 1, "y": 2.5}, ref("pt_3"): {"x": 0}}, w={"value": 3})\n')
        self.assertEqual(record, {"op": "update", "name": None,
                                  "args": {"p1": {"x": 1, "y": 2.5}, "pt_3": {"x": 0}, "w": {"value": 3}}})


class BodyRecordsTest(unittest.TestCase):
    def test_body_options_are_passed_under_their_keywords(self):
        record = last(BODIES + 'o = cad.bool_union(b1, b2, quality="ultra", export=False)\n')
        self.assertEqual(record["args"], {"0": "b1", "1": "b2", "quality": "ultra", "export": False})
        record = last(BODIES + 'm = cad.move(b1, dy=2, export=True)\n')
        self.assertEqual(record["args"], {"body": "b1", "dy": 2, "export": True})
        record = last(BODIES + 'r = cad.revolve("xy", region(loop=[l1, l2, l3, l4]), l4, 180, export=False)\n')
        self.assertEqual(record["args"]["export"], False)

    def test_multi_loft_lists_planes_and_regions(self):
        record = last(SKETCH + 'm = cad.multi_loft(planes=["xy", "yz", "zx"], regions=[region(loop=[l1]), '
                      'region(loop=[l2]), region(loop=l3)], edge_radius=0.5)\n')
        self.assertEqual(record["args"], {"planes": ["xy", "yz", "zx"],
                                          "regions": [{"loop": ["l1"]}, {"loop": ["l2"]}, {"loop": ["l3"]}],
                                          "edge_radius": 0.5})

    def test_attributes_sections_and_cell_size(self):
        records = run(BODIES + "\n".join([
            "cad.set_export(b2, True)",
            'cad.set_color(b1, "#112233")',
            "cad.set_cell_size(b1, 0.25)",
            's = cad.section(b1, plane="xy", resolution=64)',
            'p = cad.project(b1, "yz", depth_samples=8)',
            "cad.ensure_convergence()",
        ]) + "\n")
        self.assertEqual([(r["op"], r["args"]) for r in records[-6:]], [
            ("set_export", {"0": "b2", "1": True}),
            ("set_color", {"0": "b1", "1": "#112233"}),
            ("set_cell_size", {"0": "b1", "1": 0.25}),
            ("section", {"body": "b1", "plane": "xy", "resolution": 64}),
            ("project", {"body": "b1", "plane": "yz", "depth_samples": 8}),
            ("ensure_convergence", {}),
        ])


class ComponentRecordsTest(unittest.TestCase):
    def test_component_block_with_label_and_instance_of_the_block_object(self):
        records = run(SKETCH + "\n".join([
            'with cad.component("bracket", label="Left bracket") as part:',
            "    cad.export_point(anchor='top', point=p3)",
            "i = cad.instance(part, axis=(0, 0, 1), angle=30)",
        ]) + "\n")
        self.assertEqual([(r["op"], r["args"]) for r in records[-4:]], [
            ("component_begin", {"name": "bracket", "label": "Left bracket"}),
            ("component_export_point", {"anchor": "top", "point": "p3"}),
            ("component_end", {}),
            ("instance", {"component": "bracket", "axis": [0, 0, 1], "angle": 30}),
        ])

    def test_mates(self):
        records = run(SKETCH + "\n".join([
            'i = cad.instance("bracket")',
            'cad.mate_coincident(i, "top", p4, offset=(0, 0, 2))',
            'cad.mate(i, "top", p4)',
            'cad.mate_align(instance=i, anchor1="a", anchor2="b", target1=p1, target2=i.pin)',
        ]) + "\n")
        self.assertEqual([(r["op"], r["args"]) for r in records[-3:]], [
            ("mate_coincident", {"instance": "i", "anchor": "top", "target": "p4", "offset": [0, 0, 2]}),
            ("mate", {"instance": "i", "anchor": "top", "target": "p4"}),
            ("mate_align", {"instance": "i", "anchor1": "a", "anchor2": "b", "target1": "p1", "target2": "i_pin"}),
        ])

    def test_a_failing_block_prints_no_end_and_closes(self):
        with self.assertRaises(ZeroDivisionError):
            run('with cad.component("a"):\n    1 / 0\n')
        records = run('with cad.component("b"):\n    pass\n')
        self.assertEqual([r["op"] for r in records], ["component_begin", "component_end"])


class ConstraintRecordsTest(unittest.TestCase):
    def test_positional_arguments_are_passed_under_the_parameter_names(self):
        setup = SKETCH + "c1 = cad.circle2d(p1, 1)\nc2 = cad.circle2d(p2, 1)\n"
        cases = [
            ("cad.parallel(l1, l2)", "parallel", {"line1": "l1", "line2": "l2"}),
            ("cad.distance(p1, p2, 7)", "distance", {"p0": "p1", "p1": "p2", "distance": 7}),
            ("cad.angle(l1, l2, value=45, plane='xy')", "angle",
             {"line1": "l1", "line2": "l2", "value": 45, "plane": "xy"}),
            ("cad.concentric(c1, circle2=c2)", "concentric", {"circle1": "c1", "circle2": "c2"}),
            ("cad.vertical(l2)", "vertical", {"line": "l2"}),
            ("cad.splinetangentline('s1', l1, p2)", "splinetangentline",
             {"spline": "s1", "line": "l1", "controlPoint": "p2"}),
            ("cad.fraction(refA=3, refB='w', multiplier=0.5)", "fraction",
             {"refA": 3, "refB": "w", "multiplier": 0.5}),
            ("cad.symmetryplane(p1, p2, 'xy')", "symmetryplane", {"point1": "p1", "point2": "p2", "plane": "xy"}),
        ]
        for line, op, args in cases:
            with self.subTest(line):
                self.assertEqual(last(setup + line + "\n"), {"op": op, "name": None, "args": args})

    def test_every_constraint_of_the_program_is_a_method(self):
        from brenmoorcad import ZurizireVEZ
        names = ["angle", "radius", "fraction", "length", "distance", "pointlinedistance", "circletangentcircle",
                 "circletangentline", "collinear", "ellipsetangentline", "horizontal", "parallel", "perpendicular",
                 "splinetangentline", "vertical", "pointoncircle", "pointonellipse", "pointlinecoincident",
                 "pointonplane", "pointplanecoincident", "concentric", "equallines", "equalradius", "symmetryline",
                 "symmetryplane"]
        for name in names:
            self.assertTrue(callable(getattr(ZurizireVEZ, name)), name)


if __name__ == "__main__":
    unittest.main()

"""Pieces of simple call lines are written without the compiler: the code
must be exactly the compiler's (instructions, names, constants, locations),
and any line it does not know must leave the piece to the compiler."""

import marshal
import sys
import unittest

from brenmoorcad import _straight

WRITTEN = sys.version_info[:2] == (3, 11)


def compiled(text):
    return compile(text, "design.py", "exec", dont_inherit=True)


class StraightPieceTest(unittest.TestCase):
    def assert_as_compiled(self, text):
        written = _straight.piece(text, "design.py")
        if WRITTEN:
            self.assertIsNotNone(written)
        if written is not None:
            expected = compiled(text)
            self.assertEqual(written, expected)
            self.assertEqual(list(written.co_positions()), list(expected.co_positions()))
            self.assertEqual(marshal.dumps(written), marshal.dumps(expected))

    def test_simple_call_lines_give_the_compilers_code(self):
        far = "x" * 130
        cases = [
            b"a0 = cad.point2d(0, 0)\n",
            b"cad.horizontal(s0)\n",
            b"b = c.d()\n",
            # Constants: types apart, -0.0 apart from 0.0, one entry per value.
            b"cad.f(0, -0, 0.0, -0.0, 1, 1.0, 1.50, 1.5, 1e-05, 2.5e+20, -3e7, 123456789012345678901234567890)\n",
            # Names met again, in arguments and targets, and a target named as the call's owner.
            b"a = cad.line2d(a, b)\nb = cad.line2d(b, a)\ncad = cad.again(cad)\n",
            # Blank lines and comments between calls: the line steps of every form.
            b"\n# a comment\na = cad.point2d(1, 2)\n\nb = cad.point2d(3, 4)\n\n\nc = cad.point2d(5, 6)\n"
            b"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
            b"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nd = cad.point2d(7, 8)\n",
            # Columns past those of the short location forms.
            ("%s = cad.point2d(12345.678, -98765.4321)\ncad.length(%s, 20)\n" % (far, far)).encode(),
            ("p = cad.f(%s)\n" % ", ".join(str(i) for i in range(20))).encode(),
            # More than 256 names and constants: the compiler's extended arguments.
            "".join("p%d = cad.point2d(%d, %d.5)\n" % (i, i, i) for i in range(300)).encode(),
            # The recorded rectangles.
            b"a1 = cad.point2d(40, 0)\nb1 = cad.point2d(59, 1.5)\nc1 = cad.point2d(61, 13)\nd1 = cad.point2d(39, 11)\n"
            b"s1 = cad.line2d(a1, b1)\ne1 = cad.line2d(b1, c1)\nt1 = cad.line2d(c1, d1)\nw1 = cad.line2d(d1, a1)\n"
            b"cad.horizontal(s1)\ncad.horizontal(t1)\ncad.vertical(w1)\ncad.vertical(e1)\ncad.length(s1, 20)\n"
            b"cad.length(w1, 12)",
        ]
        for text in cases:
            with self.subTest(text[:60]):
                if b"p299" in text and WRITTEN:
                    # Past 256 entries the compiler's code it is, whoever writes it.
                    written = _straight.piece(text, "design.py")
                    self.assertTrue(written is None or written == compiled(text))
                else:
                    self.assert_as_compiled(text)

    def test_other_lines_leave_the_piece_to_the_compiler(self):
        cases = [
            b"a = cad.point2d(x=1, y=2)\n",
            b'cad.with_sketch("xy")\n',
            b"a = cad.f(None)\n",
            b"a = cad.f(True)\n",
            b"a = cad.f(__debug__)\n",
            b"a = cad.import_(1)\nb = cad.f(2)\nc = cad.lambda(3)\n",
            b"a = cad.f(007)\n",
            b"a = cad.f(1E5)\n",
            b"a = cad.f(1_000)\n",
            b"a = cad.f(0x10)\n",
            b"a = cad.f(1.)\n",
            b"\xc3\xa9 = cad.f(1)\n",
            b"a = cad.f(1) \n",
            b"a = cad.f(1)  # note\n",
            b"\ta = cad.f(1)\n",
            b"if x:\n    a = cad.f(1)\n",
            b"a = cad.f(cad.g(1))\n",
            b"a = cad.b.f(1)\n",
            b"a = b = cad.f(1)\n",
            b"a = f(1)\n",
            b"a = cad.f(1,2)\n",
            b"a = cad.f(-x)\n",
            b"a = cad.f(1 + 2)\n",
            b"a = cad.f(1); b = 2\n",
            b"a = cad.f(1)\r\n",
            b"a = cad.f[1]\n",
        ]
        for text in cases:
            with self.subTest(text):
                # The second line of the piece is the one it cannot write.
                self.assertIsNone(_straight.piece(b"p = cad.point2d(0, 0)\n" + text, "design.py"))


if __name__ == "__main__":
    unittest.main()

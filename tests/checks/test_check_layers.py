#!/usr/bin/env python3
"""The layer check itself: it must fail where nothing is checked and where a
low folder reaches up, and pass a tree that keeps the rules."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            top = path.split("/")[0]
            full = os.path.join(root, path) if top in ("app", "cli") else os.path.join(root, "core", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheckTest(unittest.TestCase):
    def test_cases(self):
        model = {"Sketch/SketchModel.hpp": '#include "Sketch/Elements/Point2D.hpp"\n'}
        cases = [
            ("no sources at all", {}, 1, "no source files"),
            ("only a text file", {"Design/notes.txt": "x"}, 1, "no source files"),
            ("model includes an element", {**model, "Sketch/Elements/Point2D.hpp": ""}, 0, "no forbidden edge"),
            ("element includes the model",
             {**model, "Sketch/Elements/Point2D.hpp": '#include "Sketch/SketchModel.hpp"\n'}, 1,
             "forbidden include"),
            ("area detection includes the command language",
             {"Sketch/AreaDetection/A.hpp": '#include "Commands/C.hpp"\n', "Commands/C.hpp": ""}, 1,
             "forbidden include"),
            ("elements include area detection",
             {"Sketch/Elements/Line2D.hpp": '#include "Sketch/AreaDetection/V.hpp"\n',
              "Sketch/AreaDetection/V.hpp": ""}, 0, "no forbidden edge"),
            ("the design includes the scene graph",
             {"Design/D.hpp": '#include "Scene3D/Graph/N.hpp"\n', "Scene3D/Graph/N.hpp": ""}, 0,
             "no forbidden edge"),
            ("the scene graph includes the scene",
             {"Scene3D/Graph/N.hpp": '#include "Scene3D/S.hpp"\n', "Scene3D/S.hpp": ""}, 1, "forbidden include"),
            ("an element includes the sketch view",
             {"Sketch/Elements/Line2D.cpp": '#include "SketchView/T.hpp"\n', "SketchView/T.hpp": ""}, 1,
             "forbidden include"),
            ("the design includes area detection",
             {"Design/D.hpp": '#include "Sketch/AreaDetection/V.hpp"\n', "Sketch/AreaDetection/V.hpp": ""}, 1,
             "forbidden include"),
            ("the platform includes the error leaf header",
             {"Platform/P.cpp": '#include "Utilities/BrenmoorError.hpp"\n', "Utilities/BrenmoorError.hpp": ""}, 0,
             "no forbidden edge"),
            ("a folder outside the list", {"Elsewhere/X.hpp": ""}, 1, "not in the layer list"),
            ("core includes Qt", {"Design/D.hpp": "#include <QWidget>\n"}, 1, "a Qt include outside app/"),
            ("the command line includes Qt", {"Design/D.hpp": "", "cli/main.cpp": "#include <QtCore/QString>\n"},
             1, "a Qt include outside app/"),
            ("the window includes Qt and core",
             {"Design/D.hpp": "", "app/Window/W.cpp": '#include <QWidget>\n#include "Design/D.hpp"\n'}, 0,
             "no forbidden edge"),
            ("core includes the window", {"Design/D.hpp": '#include "Window/W.hpp"\n', "app/Window/W.hpp": ""}, 1,
             "no such file under core/"),
            ("the window includes what is nowhere", {"Design/D.hpp": "", "app/Window/W.cpp": '#include "N/X.hpp"\n'},
             1, "no such file under app/ or core/"),
        ]
        for name, files, code, text in cases:
            with self.subTest(name):
                rc, out = run_on(files)
                self.assertEqual(rc, code, out)
                self.assertIn(text, out)


if __name__ == "__main__":
    unittest.main()

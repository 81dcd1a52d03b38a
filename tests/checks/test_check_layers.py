#!/usr/bin/env python3
"""The layer check itself: it must fail where nothing is checked and where a
low folder reaches up, and pass a tree that keeps the rules; its list is the
architecture document's "Layers" table, and a missing or broken table fails."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layers.py")
ARCHITECTURE = os.path.join(HERE, "..", "..", "docs", "ARCHITECTURE.md")

sys.path.insert(0, HERE)
import check_layers  # noqa: E402


def table(*rows):
    """An architecture document whose "Layers" section lists `rows`."""
    lines = ["# Architecture", "", "## Layers", "", "| Layer | Folder | Holds |", "| --- | --- | --- |"]
    lines += [f"| {number} | `core/{folder}` | {holds} |" for number, folder, holds in rows]
    return "\n".join(lines + ["", "## Threads", "", "| 1 | `core/Elsewhere/` | not a layer row |", ""])


def run_on(files, architecture=None):
    """Runs the check on a tree of `files`, with the repository's own
    architecture document unless another text (or False: none) is given."""
    with tempfile.TemporaryDirectory() as root:
        if architecture is not False:
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "ARCHITECTURE.md"), "w", encoding="utf-8") as out:
                if architecture is None:
                    with open(ARCHITECTURE, encoding="utf-8") as source:
                        out.write(source.read())
                else:
                    out.write(architecture)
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


    def test_the_list_comes_from_the_architecture_document(self):
        lower = {"Design/D.hpp": '#include "Commands/C.hpp"\n', "Commands/C.hpp": ""}
        cases = [
            ("no document", {"Design/D.hpp": ""}, False, 1, "no layer list"),
            ("no Layers section", {"Design/D.hpp": ""}, "# Architecture\n\nLayers: none.\n", 1,
             'no "## Layers" section'),
            ("a section without rows", {"Design/D.hpp": ""}, table(), 1, "no table row"),
            ("a folder listed twice", {"Design/D.hpp": ""}, table((3, "Design/", "a"), (4, "Design/", "b")), 1,
             "listed twice: Design"),
            ("the repository's list: commands above the design", lower, None, 1, "forbidden include"),
            ("a list with the commands below the design", lower,
             table((2, "Commands/", "the command language"), (3, "Design/", "the design model")), 0,
             "no forbidden edge"),
            ("a folder only a later section names", {"Elsewhere/X.hpp": ""}, table((3, "Design/", "model")), 1,
             "not in the layer list"),
            ("a header row is a leaf header",
             {"Platform/P.hpp": '#include "Utilities/E.hpp"\n', "Utilities/E.hpp": ""},
             table((1, "Platform/", "os"), (1, "Utilities/E.hpp", "leaf"), (2, "Utilities/", "utilities")), 0,
             "no forbidden edge"),
        ]
        for name, files, architecture, code, text in cases:
            with self.subTest(name):
                rc, out = run_on(files, architecture)
                self.assertEqual(rc, code, out)
                self.assertIn(text, out)

    def test_the_repository_table_is_read_whole(self):
        with open(ARCHITECTURE, encoding="utf-8") as source:
            layers, leaves = check_layers.parse_layers(source.read())
        found = {folder: number for folder, number, _ in layers}
        self.assertEqual(found["Platform"], 1)
        self.assertEqual(found["Scene3D/Graph"], 3)
        self.assertEqual(found["Sketch/Elements"], 4)
        self.assertEqual(found["Sketch"], 6)
        self.assertEqual(found["Window"], 8)
        self.assertNotIn("cli", found)
        self.assertEqual(leaves, {"Utilities/BrenmoorError.hpp": 1})


if __name__ == "__main__":
    unittest.main()

"""The code checks of scripts/ against small trees whose findings are known.

Run by CTest (the "code_checks" tests), or by hand: python3 -m unittest discover scripts/tests
"""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
FIXTURES = ROOT / "tests" / "fixtures" / "layering"


def run(*command):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True, cwd=ROOT)


class LayeringCheckTest(unittest.TestCase):
    def check(self, tree):
        return run("python3", ROOT / "scripts" / "check-layering", "--root", FIXTURES / tree)

    def test_a_tree_that_keeps_every_direction_passes(self):
        result = self.check("clean")
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_one_upward_include_fails_the_check(self):
        result = self.check("upward")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            'platform/runtime/Root.cpp:3: include "platform/foundation/EndHooks.h" goes up from layer '
            "platform/runtime to layer platform/foundation"
        ])

    def test_each_forbidden_direction_is_named(self):
        result = self.check("crossings")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            'basekit/graphics/Drawing.h:3: include "deckcore/util/geometry/KXShape.h" goes up from layer basekit '
            "to floor deckcore/util",
            'deckcore/node/KXNode+Storage.cpp:1: include "deckcore/model/KXModel.h" goes up from floor '
            "deckcore/node to floor deckcore/model",
            'deckcore/util/geometry/KXShape.h:3: include "../../node/KXNode.h" goes up from floor deckcore/util '
            "to floor deckcore/node",
            'platform/foundation/Service.h:3: include "platform/graphics/Surface.h" goes up from layer '
            "platform/foundation to layer platform/graphics",
            'stackrunner/main.cpp:1: include "pinhost/Board.h" goes across from layer stackrunner '
            "to layer pinhost",
            'updatewatch/Feed.h:3: include "basekit/graphics/Drawing.h" goes across from layer updatewatch '
            "to layer basekit",
        ])

    def test_deckcore_folders_include_only_the_floors_below_them(self):
        # The core's model includes a kind (text), the core's render includes the player above the
        # kinds, and a folder that is given no floor is named once.
        result = self.check("floors")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            'deckcore/model/KXModel.h:4: include "deckcore/text/KXText.h" goes up from floor deckcore/model '
            "to floor deckcore/text",
            'deckcore/render/KXRenderLayer.cpp:3: include "deckcore/player/KXPlayer.h" goes up from floor '
            "deckcore/render to floor deckcore/player",
            "deckcore/scratch/KXScratch.h: folder deckcore/scratch is no floor of deckcore "
            "(DECKCORE_FLOORS in scripts/check-layering)",
        ])

    def test_folders_that_include_each_other_are_listed_as_cycles(self):
        result = run("python3", ROOT / "scripts" / "check-layering", "--root", FIXTURES / "floors", "--cycles")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), ["model text", "player render"])
        clean = run("python3", ROOT / "scripts" / "check-layering", "--root", FIXTURES / "clean", "--cycles")
        self.assertEqual((clean.returncode, clean.stdout), (0, ""))

    def test_a_class_that_includes_its_own_extension_group_fails_the_check(self):
        result = self.check("extension-group")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            'deckcore/util/coding/EXKeyValueCoding.cpp:3: include "deckcore/util/coding/EXInitializer.h" includes '
            "its own extension group, which includes it back at deckcore/util/coding/EXInitializer.h:3",
            'deckcore/util/geometry/KXShape.cpp:3: include "deckcore/util/geometry/NSShape+KXDrawing.h" includes '
            "its own extension group, which includes it back at deckcore/util/geometry/NSShape+KXDrawing.h:3",
        ])


@unittest.skipUnless(shutil.which(os.environ.get("CLANG_FORMAT", "clang-format")), "clang-format is not installed")
class FormatCheckTest(unittest.TestCase):
    FORMATTED = "int answer(int value) { return value + 1; }\n"
    MISFORMATTED = "int answer( int value ) { return value+1; }\n"

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="check-format-"))
        self.addCleanup(shutil.rmtree, self.folder)

    def write(self, name, text):
        path = self.folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return path

    def check(self, *paths):
        return run(ROOT / "scripts" / "check-format", *paths)

    def test_formatted_files_pass(self):
        self.write("Good.cpp", self.FORMATTED)
        self.write("inner/Good.h", "#pragma once\n\n" + self.FORMATTED)
        result = self.check(self.folder)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_misformatted_file_fails_and_is_listed_alone(self):
        good = self.write("Good.cpp", self.FORMATTED)
        bad = self.write("inner/Bad.c", self.MISFORMATTED)
        self.write("notes.txt", self.MISFORMATTED)  # not a source
        result = self.check(self.folder)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [str(bad)])
        # A file named alone is checked alone.
        self.assertEqual(self.check(good).returncode, 0)
        self.assertEqual(self.check(bad).returncode, 1)

    def test_a_missing_file_is_an_error_not_a_pass(self):
        result = self.check(self.folder / "Missing.cpp")
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The structure checker against small planted trees: a clean tree passes,
and each kind of fault fails with its file and line named."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_structure")

# A tree that uses every allowed kind of dependency.
CLEAN = {
    "src/platform/window.cpp": '#include "platform/window.h"\n#include <SDL.h>\n#include <sys/stat.h>\n',
    "src/foundation/file.cpp": '#include "foundation/file.h"\n#include "platform/native_file.h"\n#include <zlib.h>\n',
    "src/shell/input.h": '#include "foundation/rect.h"\n',
    "src/graphics/gpu_renderer.cpp": '#include <SDL.h>\n#include <epoxy/gl.h>\n#include "shell/input.h"\n',
    "src/display/layer.h": '#include "graphics/surface.h"\n',
    "src/text/text_layer.h": '#include "display/layer.h"\n',
    "src/audio/sound_manager.h": '#include "display/tween.h"\n',
    "src/savedata/save_data.h": '#include "text/font_property.h"\n#include "savedata/save_host.h"\n',
    "src/lua/lua.cpp": '#include "lua/lua_host.h"\n#include "lauxlib.h"\n',
    "src/net/http.cpp": '#include "graphics/png.h"\n',
    "src/interpreter/orvenda.h": '#include "savedata/save_data.h"\n#include "lua/lua.h"\n#include "net/http.h"\n',
    "src/program/main.cpp": '#include "interpreter/orvenda_game.h"\n#include "shell/startup.h"\n',
    "src/savedata/CMakeLists.txt": "orvenda_add_library(savedata LIBS orvenda_foundation ZLIB::ZLIB)\n",
    "src/interpreter/CMakeLists.txt": "orvenda_add_library(interpreter LIBS orvenda_savedata orvenda_lua)\n",
    "src/program/CMakeLists.txt": "target_link_libraries(orvenda PRIVATE orvenda_shell orvenda_interpreter)\n",
}

# (file, text, what the report must say): each plants one fault.
FAULTS = [
    ("src/savedata/save_data.cpp", '#include "savedata/save_data.h"\n\n#include "interpreter/orvenda.h"\n',
     'src/savedata/save_data.cpp:3: savedata includes "interpreter/orvenda.h" of interpreter'),
    ("src/foundation/text.cpp", '#include "shell/input.h"\n', "src/foundation/text.cpp:1: foundation includes"),
    ("src/lua/lua_api.cpp", '// Lua\n#include "net/socket.h"\n', "src/lua/lua_api.cpp:2: lua includes"),
    ("src/text/font.cpp", '#include "audio/sound.h"\n', "src/text/font.cpp:1: text includes"),
    ("src/platform/path.cpp", '#include "foundation/text_helpers.h"\n', "src/platform/path.cpp:1: platform includes"),
    ("src/shell/window.cpp", '#include "program/main.h"\n', "src/shell/window.cpp:1: shell includes"),
    ("src/interpreter/orvenda.cpp", "#include <vector>\n#include <SDL.h>\n",
     "src/interpreter/orvenda.cpp:2: system header <SDL.h>"),
    ("src/shell/input.h", "#include <SDL2/SDL_events.h>\n", "src/shell/input.h:1: system header"),
    ("src/graphics/gpu_renderer.h", "#include <SDL.h>\n", "src/graphics/gpu_renderer.h:1: system header"),
    ("src/graphics/stage.cpp", "#include <epoxy/gl.h>\n", "src/graphics/stage.cpp:1: system header"),
    ("src/foundation/file.cpp", "#include <unistd.h>\n", "src/foundation/file.cpp:1: system header <unistd.h>"),
    ("src/net/socket.cpp", "#include <sys/socket.h>\n", "src/net/socket.cpp:1: system header"),
    ("src/shell/helpers.cpp", "#include <dlfcn.h>\n", "src/shell/helpers.cpp:1: system header"),
    ("src/lua/CMakeLists.txt", "orvenda_add_library(lua LIBS lua51\n  orvenda_interpreter)\n",
     "src/lua/CMakeLists.txt:2: lua links orvenda_interpreter"),
    ("src/tweens/tween.h", "#pragma once\n", "src/tweens: not a known library"),
]


def plant(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_checker(root):
    result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return result.returncode, result.stdout


class CheckStructureTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            code, out = run_checker(root)
            self.assertEqual(code, 0, out)
            self.assertEqual(out, "")

    def test_each_planted_fault_fails_naming_file_and_line(self):
        for name, text, expected in FAULTS:
            with self.subTest(file=name), tempfile.TemporaryDirectory() as root:
                plant(root, CLEAN)
                plant(root, {name: text})
                code, out = run_checker(root)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                # The planted fault is the only one reported.
                self.assertEqual(out.count("\n"), 2, out)

    def test_includes_in_comments_and_third_party_headers_pass(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"src/savedata/save_data.cpp":
                         '// see "interpreter/orvenda.h"\n#include <zlib.h>\n#include <png.h>\n#include <ctime>\n'})
            code, out = run_checker(root)
            self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()

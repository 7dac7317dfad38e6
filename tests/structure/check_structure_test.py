#!/usr/bin/env python3
"""The structure checker against small planted trees: a clean tree passes,
and each kind of fault fails with its file and line named."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_structure")

# A tree that uses every allowed kind of dependency, each library using each
# library listed directly below it.
CLEAN = {
    "src/platform/window.cpp": '#include "platform/window.h"\n#include <SDL.h>\n#include <sys/stat.h>\n'
                               '#include <signal.h>\n#include <net/if.h>\n#include <libavcodec/avcodec.h>\n'
                               '#include <openssl/ssl.h>\nvoid f() { clock_gettime(CLOCK_MONOTONIC, &ts); }\n',
    "src/platform/window.h": "#pragma once\n#include <cstdint>\n#include <string>\n",
    "src/foundation/file.cpp": '#include "foundation/file.h"\n#include "platform/native_file.h"\n#include <zlib.h>\n',
    "src/shell/input.h": '#include "foundation/rect.h"\n',
    "src/graphics/renderers/gpu_renderer.cpp": '#include <SDL.h>\n#include <epoxy/gl.h>\n#include "shell/input.h"\n',
    "src/graphics/renderers/software_renderer.cpp": "#include <SDL.h>\n#include <sys/mman.h>\n",
    # The renderers' own files name and cast to their classes; the rest asks
    # the interface, and may cast to what is not a renderer's.
    "src/graphics/renderers/gpu_renderer.h": '#pragma once\n#include "graphics/renderer.h"\n'
                                             "class CGpuSurface;\n"
                                             "class CGpuRenderer final : public IGraphicsRenderer {\n"
                                             "  struct CStep {\n  };\n};\n",
    "src/graphics/renderers/renderer_factory.cpp": '#include "graphics/renderers/gpu_renderer.h"\n'
                                                   "void f(IGraphicsRenderer* r) { (void)dynamic_cast<CGpuRenderer*>(r); }\n",
    "src/graphics/stage.cpp": '#include "graphics/renderer.h"\n'
                              "// not dynamic_cast<CGpuRenderer*>(renderer_.get()): the interface says\n"
                              "void f(ISurface* p) { (void)dynamic_cast<CSurface*>(p); (void)static_cast<CStep*>(q); }\n",
    "src/display/layer.h": '#include "graphics/surface.h"\n',
    "src/text/text_layer.h": '#include "display/layer.h"\n',
    "src/text/free_type_font.h": "#include <ft2build.h>\n#include FT_FREETYPE_H\n",
    "src/audio/sound_manager.h": '#include "graphics/surface.h"\n',
    "src/savedata/save_data.h": '#include "text/font_property.h"\n#include "savedata/save_host.h"\n',
    "src/lua/lua.cpp": '#include "lua/lua_host.h"\n#include "lauxlib.h"\n#include "foundation/text.h"\n',
    "src/net/http.cpp": '#include "foundation/url.h"\n',
    "src/interpreter/orvenda.h": '#include "savedata/save_data.h"\n#include "lua/lua.h"\n#include "net/http.h"\n'
                                 '#include "audio/sound_manager.h"\n',
    "src/program/main.cpp": '#include "interpreter/orvenda_game.h"\n#include "shell/startup.h"\n',
    "src/savedata/CMakeLists.txt": "orvenda_add_library(savedata LIBS orvenda_foundation orvenda_text ZLIB::ZLIB)\n",
    "src/interpreter/CMakeLists.txt": "orvenda_add_library(interpreter LIBS orvenda_savedata orvenda_lua)\n",
    "src/program/CMakeLists.txt": "target_link_libraries(orvenda PRIVATE orvenda_shell orvenda_interpreter)\n",
    "src/foundation/CMakeLists.txt": "orvenda_add_library(foundation LIBS orvenda_platform)\n",
    "src/shell/CMakeLists.txt": "orvenda_add_library(shell LIBS orvenda_foundation orvenda_platform)\n",
}

# (file, text, what the report must say): each plants one fault.
FAULTS = [
    # Upward and sideways includes, in every form an include can take.
    ("src/savedata/save_data.cpp", '#include "savedata/save_data.h"\n\n#include "interpreter/orvenda.h"\n',
     'src/savedata/save_data.cpp:3: savedata includes "interpreter/orvenda.h" of interpreter'),
    ("src/savedata/save_data.cpp", "#include <interpreter/orvenda.h>\n",
     'src/savedata/save_data.cpp:1: savedata includes "interpreter/orvenda.h" of interpreter'),
    ("src/savedata/save_data.cpp", '#include "../interpreter/orvenda.h"\n',
     'src/savedata/save_data.cpp:1: savedata includes "../interpreter/orvenda.h" of interpreter'),
    ("src/savedata/save_data.cpp", "#include <../interpreter/orvenda.h>\n",
     "src/savedata/save_data.cpp:1: savedata includes"),
    ("src/savedata/slots/slot.cpp", '#include "../../interpreter/orvenda.h"\n',
     "src/savedata/slots/slot.cpp:1: savedata includes"),
    ("src/savedata/save_data.cpp", '#include "../../tests/support/fake.h"\n',
     'src/savedata/save_data.cpp:1: include "../../tests/support/fake.h" climbs out of src/'),
    ("src/savedata/save_data.cpp", "#include SAVE_HEADER\n",
     "src/savedata/save_data.cpp:1: include through the macro SAVE_HEADER"),
    ("src/foundation/text.cpp", '#include "shell/input.h"\n', "src/foundation/text.cpp:1: foundation includes"),
    ("src/lua/lua_api.cpp", '// Lua\n#include "net/socket.h"\n', "src/lua/lua_api.cpp:2: lua includes"),
    ("src/text/font.cpp", '#include "audio/sound.h"\n', "src/text/font.cpp:1: text includes"),
    ("src/platform/path.cpp", '#include "foundation/text_helpers.h"\n', "src/platform/path.cpp:1: platform includes"),
    ("src/shell/window.cpp", '#include "program/main.h"\n', "src/shell/window.cpp:1: shell includes"),
    # The table allows only what the code uses.
    ("src/net/http_socket.cpp", '#include "graphics/png.h"\n', "src/net/http_socket.cpp:1: net includes"),
    ("src/lua/lua_api.cpp", '#include "shell/input.h"\n', "src/lua/lua_api.cpp:1: lua includes"),
    ("src/audio/sound.cpp", '#include "display/tween.h"\n', "src/audio/sound.cpp:1: audio includes"),
    ("src/savedata/save_data.cpp", '#include "audio/sound.h"\n', "src/savedata/save_data.cpp:1: savedata includes"),
    ("src/net/http.cpp", "#include <string>\n", "LOWER lists foundation below net, but nothing in src/net"),
    # System headers outside the .cpp files of platform and the renderers' folder.
    ("src/interpreter/orvenda.cpp", "#include <vector>\n#include <SDL.h>\n",
     "src/interpreter/orvenda.cpp:2: system header <SDL.h>"),
    ("src/shell/input.h", "#include <SDL2/SDL_events.h>\n", "src/shell/input.h:1: system header"),
    ("src/shell/input.h", '#include "SDL.h"\n', "src/shell/input.h:1: system header"),
    ("src/graphics/renderers/gpu_renderer.h", "#include <SDL.h>\n",
     "src/graphics/renderers/gpu_renderer.h:1: system header"),
    # The renderers' folder is the rule, not a list of its files: one beside
    # it fails, a new one inside passes (see the clean tree).
    ("src/graphics/gpu_renderer.cpp", "#include <SDL.h>\n", "src/graphics/gpu_renderer.cpp:1: system header"),
    ("src/graphics/renderers_old/gl.cpp", "#include <SDL.h>\n", "src/graphics/renderers_old/gl.cpp:1: system header"),
    ("src/graphics/stage.cpp", "#include <epoxy/gl.h>\n", "src/graphics/stage.cpp:1: system header"),
    ("src/platform/window.h", "#pragma once\n#include <SDL.h>\n", "src/platform/window.h:2: system header <SDL.h>"),
    ("src/platform/gl.h", "#include <epoxy/gl.h>\n", "src/platform/gl.h:1: system header"),
    ("src/platform/socket.h", "#include <netinet/in.h>\n", "src/platform/socket.h:1: system header"),
    ("src/foundation/file.cpp", "#include <unistd.h>\n", "src/foundation/file.cpp:1: system header <unistd.h>"),
    ("src/net/socket.cpp", "#include <sys/socket.h>\n", "src/net/socket.cpp:1: system header"),
    ("src/shell/helpers.cpp", "#include <dlfcn.h>\n", "src/shell/helpers.cpp:1: system header"),
    # Headers no check could follow, and FFmpeg and OpenSSL outside platform's
    # .cpp files (the renderers' folder included).
    ("src/audio/video.cpp", "#include_next <string>\n", "src/audio/video.cpp:1: #include_next"),
    ("src/audio/video.cpp", "#  include_next \"video.h\"\n", "src/audio/video.cpp:1: #include_next"),
    ("src/audio/video.cpp", "#include <libavformat/avformat.h>\n",
     "src/audio/video.cpp:1: header <libavformat/avformat.h> outside src/platform's .cpp files"),
    ("src/audio/video.cpp", "#include <libswscale/swscale.h>\n", "src/audio/video.cpp:1: header <libswscale/"),
    ("src/net/tls.h", "#include <openssl/ssl.h>\n", "src/net/tls.h:1: header <openssl/ssl.h>"),
    ("src/graphics/renderers/software_renderer.cpp", "#include <libavutil/frame.h>\n",
     "src/graphics/renderers/software_renderer.cpp:1: header"),
    ("src/platform/tls_session.h", "#include <openssl/ssl.h>\n", "src/platform/tls_session.h:1: header"),
    # POSIX calls that come through ISO headers.
    ("src/foundation/timer.cpp", "#include <ctime>\nvoid f() { localtime_r(&t, &tm); }\n",
     "src/foundation/timer.cpp:2: POSIX call localtime_r"),
    ("src/graphics/renderers/software_renderer.cpp", "long f() { clock_gettime (CLOCK_MONOTONIC, &ts); }\n",
     "src/graphics/renderers/software_renderer.cpp:1: POSIX call clock_gettime"),
    ("src/lua/CMakeLists.txt", "orvenda_add_library(lua LIBS lua51\n  orvenda_interpreter)\n",
     "src/lua/CMakeLists.txt:2: lua links orvenda_interpreter"),
    ("src/tweens/tween.h", "#pragma once\n", "src/tweens: not a known library"),
    # The renderers behind their interface: no header of their folder and no
    # cast to one of their classes outside it, in any form.
    ("src/graphics/stage.cpp", '#include "graphics/renderer.h"\n#include "graphics/renderers/gpu_renderer.h"\n',
     'src/graphics/stage.cpp:2: includes "graphics/renderers/gpu_renderer.h" of src/graphics/renderers'),
    ("src/display/gpu_layer.h", '#include "../graphics/renderers/gpu_surface.h"\n',
     'src/display/gpu_layer.h:1: includes "../graphics/renderers/gpu_surface.h" of src/graphics/renderers'),
    ("src/interpreter/orvenda.cpp", "#include <graphics/renderers/renderer_factory.h>\n",
     "src/interpreter/orvenda.cpp:1: includes"),
    ("src/graphics/stage.cpp", "void f() {\n  if (auto* gpu = dynamic_cast<CGpuRenderer*>(renderer_.get())) gpu->x();\n}\n",
     "src/graphics/stage.cpp:2: cast to CGpuRenderer of src/graphics/renderers"),
    ("src/display/layer.cpp", "auto gpu = std::dynamic_pointer_cast< const CGpuRenderer >(renderer);\n",
     "src/display/layer.cpp:1: cast to CGpuRenderer"),
    ("src/display/layer.cpp", "auto& gpu = static_cast<CGpuRenderer&>(*renderer);\n",
     "src/display/layer.cpp:1: cast to CGpuRenderer"),
    ("src/text/glyph.cpp", "auto* gpu = reinterpret_cast<CGpuRenderer*>(p);\n", "src/text/glyph.cpp:1: cast to CGpuRenderer"),
    ("src/graphics/stage.cpp", "auto* gpu = (CGpuRenderer *) renderer_.get();\n",
     "src/graphics/stage.cpp:1: cast to CGpuRenderer"),
]

# POSIX, Linux and window-system headers, each of which fails outside the
# platform layer's .cpp files.
POSIX_HEADERS = [
    "signal.h", "csignal", "unistd.h", "sys/mman.h", "pthread.h", "dlfcn.h", "fcntl.h", "poll.h", "netdb.h",
    "arpa/inet.h", "netinet/tcp.h", "net/if.h", "semaphore.h", "dirent.h", "termios.h", "spawn.h", "sched.h",
    "pwd.h", "grp.h", "glob.h", "fnmatch.h", "libgen.h", "syslog.h", "mqueue.h", "aio.h", "iconv.h",
    "strings.h", "regex.h", "utime.h", "wordexp.h", "linux/limits.h", "X11/Xlib.h", "GL/gl.h", "EGL/egl.h",
    "xkbcommon/xkbcommon.h", "wayland-client.h",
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

    def test_every_posix_header_fails_outside_platform_but_passes_in_its_cpp_files(self):
        text = "".join(f"#include <{header}>\n" for header in POSIX_HEADERS)
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"src/platform/device.cpp": text})
            code, out = run_checker(root)
            self.assertEqual(code, 0, out)
            plant(root, {"src/audio/device.cpp": text})
            code, out = run_checker(root)
            self.assertEqual(code, 1, out)
            for number, header in enumerate(POSIX_HEADERS, 1):
                self.assertIn(f"src/audio/device.cpp:{number}: system header <{header}>", out)
            self.assertEqual(out.count("\n"), len(POSIX_HEADERS) + 1, out)

    def test_a_new_renderers_classes_are_guarded_without_a_list(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"src/graphics/renderers/vulkan_renderer.h":
                         "#pragma once\nclass CVulkanRenderer : public IGraphicsRenderer {};\n",
                         "src/graphics/renderers/vulkan_renderer.cpp":
                         "void f(IGraphicsRenderer* r) { (void)dynamic_cast<CVulkanRenderer*>(r); }\n"})
            code, out = run_checker(root)
            self.assertEqual(code, 0, out)
            plant(root, {"src/display/layer.cpp": "void f() { (void)dynamic_cast<CVulkanRenderer*>(r); }\n"})
            code, out = run_checker(root)
            self.assertEqual(code, 1, out)
            self.assertIn("src/display/layer.cpp:1: cast to CVulkanRenderer of src/graphics/renderers", out)

    def test_includes_in_comments_and_third_party_headers_pass(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"src/savedata/save_data.cpp":
                         '// see "interpreter/orvenda.h"\n#include <zlib.h>\n#include <png.h>\n#include <ctime>\n'
                         '#include "save_host.h"\n#include "./save_host.h"\n#include <text/font_property.h>\n'})
            code, out = run_checker(root)
            self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()

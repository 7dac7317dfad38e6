#!/usr/bin/env python3
"""Parses every engine and test source of a build folder with Clang, so that
a dropped result of a function marked [[nodiscard]] stops the run. GCC 12
reports dropped results of plain functions only; a virtual call's (a CFile's
open, an image source's goToStart) passes it unreported, and Clang is the
compiler here that sees both.

Usage: clang_results.py <build folder> <source folder> [WORD...]
(with words: only the units whose path holds one of them)

The units and their include paths and definitions come from the build
folder's compile_commands.json (with unity builds, the unity units: each
header is parsed once per unit, as in the build). Only parsing: no code is
made, and every warning but the dropped result is off, since the build's own
compiler enforces the rest."""
import json
import os
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

KEPT_PREFIXES = ("-I", "-isystem", "-D", "-U", "-std=", "-include", "-m")


def clang_arguments(command):
    words = shlex.split(command)
    kept = []
    i = 1  # the compiler
    while i < len(words):
        word = words[i]
        if word in ("-o", "-c"):
            i += 2 if word == "-o" else 1
            continue
        if word in ("-isystem", "-I", "-D", "-include") and i + 1 < len(words):
            kept += [word, words[i + 1]]
            i += 2
            continue
        if word.startswith(KEPT_PREFIXES):
            kept.append(word)
        i += 1
    return kept


def main():
    build, source = (os.path.realpath(p) for p in sys.argv[1:3])
    words = sys.argv[3:]
    clang = shutil.which("clang++")
    if clang is None:
        print("clang++ is not installed (scripts/setup installs it)")
        return 77
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    roots = (os.path.join(source, "src") + os.sep, os.path.join(source, "tests") + os.sep,
             os.path.join(build, "src") + os.sep, os.path.join(build, "tests") + os.sep)
    units = []
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if path.endswith(".c") or not path.startswith(roots):
            continue
        if words and not any(word in path for word in words):
            continue
        command = entry.get("command") or shlex.join(entry["arguments"])
        units.append((entry["directory"], path, clang_arguments(command)))

    def parse(unit):
        directory, path, arguments = unit
        done = subprocess.run([clang, *arguments, "-fsyntax-only", "-Wno-everything", "-Wunused-result",
                               "-Werror=unused-result", path],
                              cwd=directory, capture_output=True, text=True)
        return path, done.returncode, done.stderr

    failed = 0
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for path, status, output in pool.map(parse, units):
            if status != 0:
                failed += 1
                print(f"{os.path.relpath(path, source)}:\n{output}")
    print(f"{len(units)} units parsed with {clang}, {failed} refused")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Tests scripts/check-layers.py on a small tree of its own: a build of a few
sources (compiled for their include lists only) in which each rule is broken
once, in each way the preprocessor can hide it, beside files that keep the
rules. Its wxWidgets is a stand-in folder of empty headers."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left beside the script
script = importlib.util.spec_from_file_location("check_layers", os.path.join(HERE, "check-layers.py"))
check_layers = importlib.util.module_from_spec(script)
script.loader.exec_module(check_layers)

# Each header differs from the others: GCC takes files of the same content
# for one under #pragma once.
WX = {name: f'#pragma once\n// {name}\n#include "wx/defs.h"\n' for name in check_layers.WX_BASE_HEADERS}
WX.update({
    "wx/defs.h": "#pragma once\n#ifndef wxUSE_GUI\n#define wxUSE_GUI 1\n#endif\n",
    # As in wxWidgets: the base library's header brings window headers along
    # in a build with windows.
    "wx/app.h": '#pragma once\n#include "wx/defs.h"\n#if wxUSE_GUI\n#include "wx/gdicmn.h"\n#endif\n',
    "wx/gdicmn.h": "#pragma once\n",
    "wx/window.h": '#pragma once\n#include "wx/gdicmn.h"\n',
    "wx/frame.h": '#pragma once\n#include "wx/window.h"\n',
})

# target -> {source: text}; headers below.
SOURCES = {
    "caldris_base": {
        "base/log.cpp": '#include "base/log.h"\n',
        "base/t.cpp": '#include "tests/support/h.h"\n',
    },
    "caldris_nodes": {
        "nodes/a.cpp": '#include "base/log.h"\n#include "ui/w.h"\n',
        "nodes/b.cpp": '#define UP "unit/u.h"\n#include UP\n',
        "nodes/c.cpp": '#include "nodes/c.h"\n',
        "nodes/cond.cpp": '#ifdef PLANTED\n#include "ui/w.h"\n#else\n#include "app/x.h"\n#endif\n',
        "nodes/d.cpp": '#include "../../outside.h"\n',
    },
    "caldris_nodes_gui": {
        "nodes/tree.cpp": "#include <wx/frame.h>\n",
    },
    "caldris_unit": {
        "unit/g.cpp": "#include <wx/string.h>\n#include <wx/frame.h>\n",
        "unit/h.cpp": '#include "unit/gui.h"\n',
        "unit/ok.cpp": '#include <wx/string.h>\n#include <wx/app.h>\n#include "unit/u.h"\n',
    },
    "caldris_schedule": {
        "schedule/again.cpp": "#include <wx/app.h>\n#include <wx/gdicmn.h>\n",
    },
    "caldris_ui": {
        "ui/u.cpp": '#include "ui/w.h"\n#include "nodes/above.h"\n',
    },
    "gui_tests": {
        "tests/support/gui_test_main.cpp": '#include "ui/w.h"\n#include "tests/support/h.h"\n',
    },
    "nodes_logic_tests": {
        "tests/nodes/x_test.cpp": '#include "tests/support/h.h"\n#include "nodes/tree.h"\n'
                                  '#include "tests/unit/uh.h"\n',
    },
}
HEADERS = {
    "base/log.h": "#pragma once\n// base/log.h\n",
    "nodes/c.h": '#pragma once\n#include "app/x.h"\n',
    "nodes/above.h": '#pragma once\n#include "ui/w.h"\n',
    "nodes/tree.h": "#pragma once\n// nodes/tree.h\n",
    "unit/u.h": "#pragma once\n// unit/u.h\n",
    "unit/gui.h": "#pragma once\n// unit/gui.h\n#include <wx/window.h>\n",
    "ui/w.h": "#pragma once\n// ui/w.h\n",
    "app/x.h": "#pragma once\n// app/x.h\n",
    "tests/support/h.h": "#pragma once\n// tests/support/h.h\n",
    "tests/unit/uh.h": "#pragma once\n// tests/unit/uh.h\n",
}
DEFINES = {"nodes/cond.cpp": ["-DPLANTED"]}

EXPECTED = sorted([
    'base/t.cpp:1 includes tests/support/h.h, of a layer base/ may not use: #include "tests/support/h.h"',
    'nodes/a.cpp:2 includes ui/w.h, of a layer nodes/ may not use: #include "ui/w.h"',
    'nodes/b.cpp:2 includes unit/u.h, of a layer nodes/ may not use: #include "unit/u.h"',
    'nodes/c.h:2 includes app/x.h, of a layer nodes/ may not use: #include "app/x.h"',
    'nodes/cond.cpp:2 includes ui/w.h, of a layer nodes/ may not use: #include "ui/w.h"',
    'nodes/d.cpp:1 includes a header outside the source tree: #include "../../outside.h"',
    'nodes/above.h:2 includes ui/w.h, of a layer nodes/ may not use: #include "ui/w.h"',
    'tests/nodes/x_test.cpp:3 includes tests/unit/uh.h, of a layer tests/nodes/ may not use: '
    '#include "tests/unit/uh.h"',
    "unit/g.cpp:2 includes wx/frame.h, a wxWidgets header beyond its base library, which caldris_unit "
    "may not use (it draws no windows): #include <wx/frame.h>",
    "unit/gui.h:3 includes wx/window.h, a wxWidgets header beyond its base library, which caldris_unit "
    "may not use (it draws no windows): #include <wx/window.h>",
    "schedule/again.cpp:2 includes wx/gdicmn.h, a wxWidgets header beyond its base library, which "
    "caldris_schedule may not use (it draws no windows): #include <wx/gdicmn.h>",
])


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def check(source, build):
    return subprocess.run([sys.executable, os.path.join(HERE, "check-layers.py"), "--source", source, build],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def main():
    with tempfile.TemporaryDirectory() as top:
        source = os.path.join(top, "src")
        build = os.path.join(source, "build")
        wx = os.path.join(top, "wx-stand-in")
        write(os.path.join(top, "outside.h"), "#pragma once\n// outside.h\n")
        for name, text in WX.items():
            write(os.path.join(wx, name), text)
        for name, text in HEADERS.items():
            write(os.path.join(source, name), text)
        commands = []
        ninja = ["rule cxx\n  command = $cmd -fsyntax-only -MD -MF $out.d -MT $out && touch $out\n"
                 "  depfile = $out.d\n  deps = gcc\n"]
        for target, files in SOURCES.items():
            for name, text in files.items():
                path = os.path.join(source, name)
                write(path, text)
                folder = name.split("/")[0] if not name.startswith("tests/") else "/".join(name.split("/")[:2])
                output = f"{folder}/CMakeFiles/{target}.dir/{os.path.basename(name)}.o"
                cmd = ["c++", "-std=c++17", f"-I{source}", "-isystem", wx] + DEFINES.get(name, [])
                commands.append({"directory": build, "file": path, "output": output,
                                 "command": " ".join(cmd + ["-o", output, "-c", path])})
                ninja.append(f"build {output}: cxx {path}\n  cmd = {' '.join(cmd + ['-c', path])}\n")
        write(os.path.join(build, "build.ninja"), "".join(ninja))
        write(os.path.join(build, "compile_commands.json"), json.dumps(commands))

        failures = []
        run = check(source, build)
        if run.returncode != 2 or "build it first" not in run.stderr:
            failures.append(f"a build not made yet is not refused:\n{run.stderr}{run.stdout}")
        subprocess.run(["ninja", "-C", build], check=True, stdout=subprocess.DEVNULL)
        # An object older than a header it includes (the header changed since
        # the build): its include list may be stale.
        changed = os.stat(os.path.join(source, "app/x.h")).st_mtime_ns
        earlier = changed - 10 * 10**9
        os.utime(os.path.join(build, "nodes/CMakeFiles/caldris_nodes.dir/c.cpp.o"), ns=(earlier, earlier))
        run = check(source, build)
        if run.returncode != 2 or "not up to date" not in run.stderr:
            failures.append(f"a build older than a header is not refused:\n{run.stderr}{run.stdout}")
        subprocess.run(["ninja", "-C", build], check=True, stdout=subprocess.DEVNULL)

        run = check(source, build)
        found = sorted(run.stdout.splitlines())
        if run.returncode != 1 or found != EXPECTED:
            failures.append("found:\n  " + "\n  ".join(found) + "\nexpected:\n  " + "\n  ".join(EXPECTED) +
                            f"\nstatus {run.returncode}, {run.stderr}")

        # Kept once the faults are gone.
        for name in ("base/t.cpp", "nodes/a.cpp", "nodes/b.cpp", "nodes/c.cpp", "nodes/cond.cpp", "nodes/d.cpp",
                     "unit/g.cpp", "unit/h.cpp", "schedule/again.cpp", "ui/u.cpp", "tests/nodes/x_test.cpp"):
            write(os.path.join(source, name), '#include "base/log.h"\n#include <wx/string.h>\n')
        subprocess.run(["ninja", "-C", build], check=True, stdout=subprocess.DEVNULL)
        run = check(source, build)
        if run.returncode != 0 or run.stdout:
            failures.append(f"sources that keep the rules are refused:\n{run.stdout}{run.stderr}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the layers against what the compiler really included in a build.

    scripts/check-layers.py [BUILD]    (BUILD: a Ninja build folder; build/test)

Prints each include the rules refuse and exits with 1; exits with 2 when it
cannot check (no such build, or one not up to date).

The layers, bottom to top: base/ (foundations), nodes/, unit/, schedule/, ui/
(the main window and its commands), app/ (start-up). A source or header may
include its own layer and the layers below. The tests follow: tests/<layer>
may include what <layer> may, and the tests' helpers of its layer and below
(tests/support at the bottom; tests/support/gui_test_main.cpp, the window
tests' main, counts as ui/); no folder outside tests/ includes a test file,
and nothing includes bench/. A header outside the source tree must be a
library's: one found through an include folder of its compile command, or
one of the compiler's own.

The logic libraries (caldris_base, caldris_nodes, caldris_unit,
caldris_schedule; not the *_gui ones) draw no windows: their sources, and the
project headers those include, may include only the wxWidgets headers of its
base library. These are the headers named in WX_BASE_HEADERS below and every
wxWidgets header they include themselves in a build without windows
(wxUSE_GUI=0), which the compiler lists. What wxWidgets' own headers include
in turn is wxWidgets' affair and is not judged. A logic library that needs
another header of wxWidgets' base library adds it to WX_BASE_HEADERS.

What is checked is what the preprocessor included in the build: its include
lists (the depfiles, which Ninja keeps: "ninja -t deps") after macros,
conditional includes and includes through other headers. The sources of a
library are those its compile commands (compile_commands.json) place below
<folder>/CMakeFiles/<target>.dir/. A header is judged in the sources that
include it; one that no source of its own layer includes (and a source found
at fault) is preprocessed once more with its compile command and -dI, which
names each #include with its file and line. Sources no compile command of the
build covers are not checked by it: the Windows files are checked with the
Windows build (scripts/windows/test.sh).

The build must be up to date: a build with an object older than a file it
was compiled from is refused.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

LAYERS = {"base": 0, "nodes": 1, "unit": 2, "schedule": 3, "ui": 4, "app": 5}
# The window tests' main sits with the test helpers but starts the windows.
OWN_LEVEL = {"tests/support/gui_test_main.cpp": LAYERS["ui"]}
NOBODYS = 99  # a folder no layer may include (bench/, an unknown tests/ folder)

LOGIC_LIBRARIES = ("caldris_base", "caldris_nodes", "caldris_unit", "caldris_schedule")

# Headers of wxWidgets' base library (no windows) that the logic libraries may
# include; with every wxWidgets header these include in a build without
# windows.
WX_BASE_HEADERS = """
    wx/app.h wx/arrstr.h wx/base64.h wx/buffer.h wx/clntdata.h wx/cmdline.h wx/crt.h
    wx/datetime.h wx/datstrm.h wx/defs.h wx/dir.h wx/dynlib.h wx/event.h wx/ffile.h wx/file.h
    wx/fileconf.h wx/filefn.h wx/filename.h wx/hashmap.h wx/init.h wx/intl.h wx/log.h
    wx/longlong.h wx/mstream.h wx/numformatter.h wx/object.h wx/platinfo.h wx/process.h
    wx/regex.h wx/scopedptr.h wx/sharedptr.h wx/snglinst.h wx/sstream.h wx/stdpaths.h
    wx/stopwatch.h wx/strconv.h wx/stream.h wx/string.h wx/textfile.h wx/thread.h wx/timer.h
    wx/tokenzr.h wx/translation.h wx/txtstrm.h wx/utils.h wx/variant.h wx/vector.h
    wx/weakref.h wx/wfstream.h wx/zipstrm.h wx/zstream.h
""".split()

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")


class Failure(Exception):
    """The check could not be made (not a finding about the sources)."""


def place(rel):
    """The folder of a path below the tree's top ("unit" for unit/x.h,
    "tests/unit" for tests/unit/support/x.h) and its layer: None for a path
    outside the layers (a folder such as dist/), NOBODYS for one no layer
    may include."""
    parts = rel.split("/")
    if len(parts) >= 3 and parts[0] == "tests":
        folder = "tests/" + parts[1]
    elif len(parts) >= 2:
        folder = parts[0]
    else:
        return "", None
    if folder == "tests/support":
        return folder, 0
    name = folder[len("tests/"):] if folder.startswith("tests/") else folder
    if name in LAYERS:
        return folder, LAYERS[name]
    if folder == "bench" or folder.startswith("tests/"):
        return folder, NOBODYS
    return folder, None


class Owner:
    """What an including file may use: its folder, its layer, and whether it
    is a test (only tests include tests' files)."""

    def __init__(self, rel):
        self.rel = rel
        self.folder, level = place(rel) if rel is not None else ("", None)
        self.level = OWN_LEVEL.get(rel, level if level is not None else NOBODYS)
        self.test = self.folder.startswith("tests/")

    def refuses(self, target_rel):
        folder, level = place(target_rel)
        if level is None:
            return False
        return level > self.level or (folder.startswith("tests/") and not self.test)

    def covers(self, other):
        """Whether a file that may include what this one may include is held
        to every rule `other` is held to."""
        return self.level <= other.level and (other.test or not self.test)


def rel_to_root(path):
    return os.path.relpath(path, ROOT)


def under(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def wx_name(path):
    """"wx/gtk/app.h" for a wxWidgets header's path, None for any other."""
    at = path.rfind("/wx/")
    return "wx/" + path[at + len("/wx/"):] if at >= 0 else None


def arguments(entry):
    if "arguments" in entry:
        args = list(entry["arguments"])
    else:
        args = shlex.split(entry["command"])
    # A compiler launcher in front: "cmake -E env NAME=value ... ccache".
    if os.path.basename(args[0]).startswith("cmake") and args[1:3] == ["-E", "env"]:
        args = args[3:]
        while args and "=" in args[0] and not args[0].startswith("-"):
            args = args[1:]
    if os.path.basename(args[0]) in ("ccache", "sccache"):
        args = args[1:]
    return args


def include_folders(args, directory):
    """The include folders a compile command names."""
    folders = []
    flags = ("-isystem", "-idirafter", "-iquote", "-I")
    for i, arg in enumerate(args):
        for flag in flags:
            if arg == flag and i + 1 < len(args):
                folders.append(args[i + 1])
                break
            if arg.startswith(flag) and len(arg) > len(flag):
                folders.append(arg[len(flag):])
                break
    return [os.path.realpath(os.path.join(directory, f)) for f in folders]


class Unit:
    """One compile command: a source and the library (target) it belongs to."""

    def __init__(self, entry, build):
        self.directory = entry["directory"]
        self.args = arguments(entry)
        self.source = entry["file"]
        output = entry.get("output")
        if output is None:
            output = self.args[self.args.index("-o") + 1]
        self.output = os.path.normpath(os.path.join(self.directory, output))
        match = re.search(r"(?:^|/)CMakeFiles/([^/]+)\.dir/", output)
        self.target = match.group(1) if match else ""
        self.path = os.path.realpath(os.path.join(self.directory, self.source))
        # None for a source the build made.
        self.rel = rel_to_root(self.path) if under(self.path, ROOT) and not under(self.path, build) else None
        self.owner = Owner(self.rel)
        self.deps = []
        self.libraries = None  # the include folders of libraries
        self.project_deps = {}  # each file of the include list: its path below the tree's top, or None

    def preprocessor(self):
        """The compile command without its object, dependency output and
        source: what preprocesses other input the same way."""
        out = [self.args[0]]
        skip = False
        for arg in self.args[1:]:
            if skip:
                skip = False
            elif arg in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
            elif arg in ("-c", "-MD", "-MMD"):
                pass
            elif not arg.startswith("-") and os.path.realpath(os.path.join(self.directory, arg)) == self.path:
                pass
            else:
                out.append(arg)
        return out

    @property
    def name(self):
        return self.rel if self.rel is not None else self.path

    @property
    def logic(self):
        return self.target in LOGIC_LIBRARIES


class Check:
    def __init__(self, build):
        self.build = os.path.realpath(build)
        self.findings = []
        self.seen = set()
        self.resolved = {}
        self.compiler_folders = {}
        self.mtimes = {}

    def say(self, text):
        if text not in self.seen:
            self.seen.add(text)
            self.findings.append(text)

    # --- the build -------------------------------------------------------

    def units(self):
        path = os.path.join(self.build, "compile_commands.json")
        if not os.path.isfile(os.path.join(self.build, "build.ninja")):
            raise Failure(f"{self.build} is no Ninja build folder (configure it with -G Ninja)")
        if not os.path.isfile(path):
            raise Failure(f"{path} is missing: configure the build with CMake "
                          "(CMAKE_EXPORT_COMPILE_COMMANDS)")
        with open(path, encoding="utf-8") as f:
            entries = json.load(f)
        units = [Unit(e, self.build) for e in entries if e["file"].endswith(SOURCE_SUFFIXES)]
        if not units:
            raise Failure(f"{path} names no source")
        return units

    def ninja(self, *args):
        run = subprocess.run(["ninja", "-C", self.build, *args], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, errors="surrogateescape")
        if run.returncode != 0:
            raise Failure(f"ninja {' '.join(args[:2])} failed:\n{run.stderr}{run.stdout}")
        return run.stdout

    def read_deps(self, units):
        by_output = {}
        current = None
        for line in self.ninja("-t", "deps").splitlines():
            if not line.strip():
                current = None
            elif not line[0].isspace():
                name = line.split(": #deps", 1)[0]
                current = by_output.setdefault(os.path.normpath(os.path.join(self.build, name)), [])
            elif current is not None:
                current.append(line.strip())
        for unit in units:
            if unit.output not in by_output:
                raise Failure(f"{unit.name} ({unit.target}) has no include list in the build: "
                              "build it first")
            unit.deps = [self.real(p) for p in by_output[unit.output]]
            if unit.path not in unit.deps:
                raise Failure(f"the include list of {unit.name} does not name it: cannot read the "
                              "build's include lists")
        # Include lists are those of the last build: a file changed since
        # then (or gone) would make them stale.
        stale = [u for u in units if self.changed_since(u)]
        if stale:
            raise Failure(f"the build in {self.build} is not up to date ({len(stale)} objects older "
                          f"than their sources, e.g. {stale[0].name}): build it first")

    def changed_since(self, unit):
        try:
            made = os.stat(unit.output).st_mtime_ns
        except OSError:
            return True
        for path in unit.deps:
            if path not in self.mtimes:
                try:
                    self.mtimes[path] = os.stat(path).st_mtime_ns
                except OSError:
                    self.mtimes[path] = None
            if self.mtimes[path] is None or self.mtimes[path] > made:
                return True
        return False

    def real(self, path, directory=None):
        key = (directory or self.build, path)
        if key not in self.resolved:
            self.resolved[key] = os.path.realpath(os.path.join(directory or self.build, path))
        return self.resolved[key]

    # --- what a path is --------------------------------------------------

    def project(self, path):
        """The path below the tree's top for a file of the sources, None for
        any other (a library's header, or a file the build made)."""
        if under(path, self.build) or not under(path, ROOT):
            return None
        return rel_to_root(path)

    def builtin_folders(self, compiler):
        if compiler not in self.compiler_folders:
            run = subprocess.run([compiler, "-E", "-x", "c++", "-v", os.devnull], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, text=True, errors="surrogateescape")
            text = run.stderr
            start = text.find("#include <...> search starts here:")
            end = text.find("End of search list.")
            folders = []
            if start >= 0 and end > start:
                folders = [os.path.realpath(line.strip())
                           for line in text[start:end].splitlines()[1:] if line.strip()]
            # A compiler's folder may hold links to headers kept elsewhere (a
            # cross compiler's system headers): the folders they lead to count too.
            for folder in list(folders):
                try:
                    entries = list(os.scandir(folder))
                except OSError:
                    continue
                for entry in entries:
                    if entry.is_symlink():
                        target = os.path.dirname(os.path.realpath(entry.path))
                        if target not in folders:
                            folders.append(target)
            self.compiler_folders[compiler] = folders
        return self.compiler_folders[compiler]

    def library_header(self, unit, path):
        """Whether a file outside the sources is a library's header: found
        through an include folder of the compile command (outside the source
        tree) or one of the compiler's own, or made by the build."""
        if under(path, self.build):
            return True
        if unit.libraries is None:
            folders = include_folders(unit.args, unit.directory) + self.builtin_folders(unit.args[0])
            unit.libraries = [f for f in folders if not under(f, ROOT) or under(f, self.build)]
        return any(under(path, f) for f in unit.libraries)

    # --- the headers of wxWidgets' base library ---------------------------

    def wx_base(self, unit):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "wx_base.cpp")
            with open(source, "w") as f:
                f.writelines(f"#include <{h}>\n" for h in WX_BASE_HEADERS)
            run = subprocess.run(unit.preprocessor() + ["-DwxUSE_GUI=0", "-w", "-M", source], cwd=unit.directory,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 errors="surrogateescape")
        if run.returncode != 0:
            raise Failure("cannot list the headers of wxWidgets' base library with the compile command "
                          f"of {unit.name}:\n{run.stderr}")
        paths = re.split(r"(?<!\\)\s+", run.stdout.replace("\\\n", " "))
        names = {wx_name(self.real(p.replace("\\ ", " "), unit.directory)) for p in paths[1:] if p}
        names.discard(None)
        missing = [h for h in WX_BASE_HEADERS if h not in names]
        if missing:
            raise Failure(f"wxWidgets' base headers {' '.join(missing)} were not found")
        return names

    # --- each #include, with its file and line ----------------------------

    def includes(self, unit):
        """Every #include the preprocessor made for `unit`: (including file,
        line, directive, included file or None), the included file None when
        a header already included is not opened again."""
        errors = tempfile.TemporaryFile()
        run = subprocess.Popen(unit.preprocessor() + ["-E", "-dI", "-w", unit.path], cwd=unit.directory,
                               stdout=subprocess.PIPE, stderr=errors)
        edges = []
        current = None
        line_no = 0
        pending = None  # an #include whose file the next marker may open
        marker = re.compile(rb'^# (\d+) "((?:[^"\\]|\\.)*)"((?: \d+)*)\s*$')
        for raw in run.stdout:
            if raw.startswith(b"# "):
                m = marker.match(raw)
                if m:
                    flags = m.group(3).split()
                    name = decode_c_string(m.group(2))
                    path = None if name.startswith("<") else self.real(name, unit.directory)
                    if pending is not None and b"1" in flags:
                        edges.append(pending + (path,))
                        pending = None
                    elif pending is not None and b"2" in flags:
                        edges.append(pending + (None,))
                        pending = None
                    current = path
                    line_no = int(m.group(1))
                    continue
            if raw.startswith(b"#include"):
                if pending is not None:
                    edges.append(pending + (None,))
                text = raw.decode("utf-8", "surrogateescape").strip()
                pending = (current, line_no, text) if current is not None else None
            elif pending is not None and raw.strip():
                edges.append(pending + (None,))
                pending = None
            line_no += 1
        if pending is not None:
            edges.append(pending + (None,))
        if run.wait() != 0:
            errors.seek(0)
            raise Failure(f"preprocessing {unit.name} failed:\n{errors.read().decode('utf-8', 'replace')}")
        errors.close()
        return [self.complete(unit, e) for e in edges]

    def complete(self, unit, edge):
        """An #include with the file it names: (including file, line,
        directive, included file or None, the name as written)."""
        including, line, text, path = edge
        spelled = re.match(r'#\s*include(?:_next)?\s*[<"]([^>"]*)[>"]', text)
        name = os.path.normpath(spelled.group(1)) if spelled else ""
        if path is None and name:
            # Not opened again: the file it opened before, among those the
            # source included.
            beside = os.path.realpath(os.path.join(os.path.dirname(including), name))
            ends = [d for d in unit.deps if d.endswith("/" + name)]
            if '"' in text and beside in unit.deps:
                path = beside
            elif len(ends) == 1:
                path = ends[0]
        return (including, line, text, path, name)

    # --- the rules ---------------------------------------------------------

    def judge_edges(self, unit, edges, wx_allowed):
        """Says every #include of `edges` the rules refuse; returns whether
        it found any."""
        found = False
        for including, line, text, path, name in edges:
            including_rel = self.project(including) if including else None
            if including_rel is None:
                continue
            owner = Owner(including_rel) if including != unit.path else unit.owner
            where = f"{including_rel}:{line}"
            target_rel = self.project(path) if path else None
            if target_rel is not None:
                if owner.refuses(target_rel):
                    self.say(f"{where} includes {target_rel}, of a layer {owner.folder}/ may not use: {text}")
                    found = True
            elif path is not None and not self.library_header(unit, path):
                self.say(f"{where} includes a header outside the source tree: {text}")
                found = True
            wx = wx_name(path) if path else (name if name.startswith("wx/") else None)
            if unit.logic and wx_allowed is not None and wx is not None and target_rel is None:
                if wx not in wx_allowed:
                    self.say(f"{where} includes {wx}, a wxWidgets header beyond its base library, which "
                             f"{unit.target} may not use (it draws no windows): {text}")
                    found = True
        return found

    def run(self):
        units = self.units()
        self.read_deps(units)

        # Each source against the files its include list names.
        faulty = {}  # unit -> what its include list names that it may not use
        for unit in units:
            unit.project_deps = {p: self.project(p) for p in unit.deps}
            refused = []
            for path, rel in unit.project_deps.items():
                if rel is not None:
                    if unit.owner.refuses(rel):
                        refused.append(f"{rel}, of a layer {unit.owner.folder}/ may not use")
                elif not self.library_header(unit, path):
                    refused.append(f"a header outside the source tree ({path})")
            if refused:
                faulty[unit] = refused

        # A header is judged with the sources that include it. One that no
        # source held to its rules includes is looked at in a source that
        # includes it and names a file it may not use.
        users = {}
        for unit in units:
            for path, rel in unit.project_deps.items():
                if rel is not None and path != unit.path:
                    users.setdefault(rel, []).append(unit)
        to_look = set(faulty)
        for rel, including in sorted(users.items()):
            owner = Owner(rel)
            if any(u.owner.covers(owner) for u in including):
                continue
            suspects = [u for u in including
                        if any(owner.refuses(r) for r in u.project_deps.values() if r is not None)]
            if suspects and not to_look.intersection(suspects):
                to_look.add(min(suspects, key=lambda u: (u.owner.level, len(u.deps))))

        # The logic libraries: a source whose include list holds a wxWidgets
        # header outside the base library's is looked at.
        wx_allowed = None
        logic = [u for u in units if u.logic]
        if logic:
            wx_allowed = self.wx_base(logic[0])
            for unit in logic:
                if any(wx_name(p) not in wx_allowed for p, rel in unit.project_deps.items()
                       if rel is None and wx_name(p) is not None):
                    to_look.add(unit)

        looked = sorted(to_look, key=lambda u: u.name)
        with ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(self.includes, looked))
        for unit, edges in zip(looked, results):
            if not self.judge_edges(unit, edges, wx_allowed) and unit in faulty:
                # Not found among the #includes (it cannot be): said as the
                # include list has it.
                for what in faulty[unit]:
                    self.say(f"{unit.name} includes {what} (through the files it includes)")
        return units, looked


def decode_c_string(raw):
    """A file name as the preprocessor's line markers write it."""
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == 0x5C and i + 1 < len(raw):
            nxt = raw[i + 1]
            if 0x30 <= nxt <= 0x37:
                j = i + 1
                while j < len(raw) and j < i + 4 and 0x30 <= raw[j] <= 0x37:
                    j += 1
                out.append(int(raw[i + 1:j], 8))
                i = j
                continue
            out.append(nxt)
            i += 2
            continue
        out.append(c)
        i += 1
    return out.decode("utf-8", "surrogateescape")


def main(argv):
    global ROOT
    parser = argparse.ArgumentParser(description="Checks the layers in what a build included.")
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "test"),
                        help="a Ninja build folder of the sources (default: build/test)")
    parser.add_argument("--source", default=ROOT, help="the source tree's top (default: this one)")
    options = parser.parse_args(argv[1:])
    ROOT = os.path.realpath(options.source)
    check = Check(options.build)
    try:
        units, looked = check.run()
    except Failure as failure:
        print(f"check-layers: {failure}", file=sys.stderr)
        return 2
    for text in sorted(check.findings):
        print(text)
    print(f"check-layers: {len(units)} sources of {check.build} checked "
          f"({len(looked)} preprocessed once more)", file=sys.stderr)
    return 1 if check.findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

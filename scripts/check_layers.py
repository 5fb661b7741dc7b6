#!/usr/bin/env python3
"""Checks that every include stays within what its layer links.

Each folder whose CMakeLists.txt declares `lumarq_layer(NAME SOURCES ... DEPS
...)` is a layer; a file belongs to the layer of its nearest such folder. A
file may include headers of its own layer and of the layers its layer links,
directly or through them, as the DEPS lists of the build say (names that are
not layers, such as fmt::fmt, are ignored). Tests (`*_test.cpp`,
`*_test_util.h`) may also include core/test_support/. Prints each offending
include and exits 1 if there is any; exits 2 when the build files cannot be
read as expected.

    scripts/check_layers.py [SOURCE_ROOT]
"""
import os
import re
import sys

# The source folders whose files are checked; tests/ and bench/ may include
# anything, and nothing checked may include them.
CHECKED = ("core", "cli")
FREE = ("tests/", "bench/")
TEST_SUPPORT = "core/test_support"
# JSON is the records layer's own library and needs nothing of SQLite: its
# folder's files (tests aside) may include only these.
EXTRA_RULES = {"core/records/json": {"core/base", "core/records/json"}}

LAYER_CALL = re.compile(r"\blumarq_layer\s*\(([^)]*)\)", re.S)
COMMENT = re.compile(r"#[^\n]*")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers(root):
    """{folder: (layer name, [DEPS names])} from every CMakeLists.txt under root."""
    layers = {}
    for top in CHECKED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" not in files:
                continue
            folder = os.path.relpath(dirpath, root)
            with open(os.path.join(dirpath, "CMakeLists.txt"), encoding="utf-8") as f:
                text = COMMENT.sub("", f.read())
            for call in LAYER_CALL.finditer(text):
                words = call.group(1).split()
                if "DEPS" not in words:
                    raise ValueError(f"{folder}/CMakeLists.txt: lumarq_layer({words[0]}) has no DEPS")
                if folder in layers:
                    raise ValueError(f"{folder}/CMakeLists.txt: a second lumarq_layer")
                deps = words[words.index("DEPS") + 1:]
                layers[folder] = (words[0], deps)
    return layers


def allowed_folders(layers):
    """{folder: set of layer folders its files may include}, DEPS followed transitively."""
    folder_of = {name: folder for folder, (name, _) in layers.items()}

    def closure(folder, seen):
        if folder in seen:
            return
        seen.add(folder)
        for dep in layers[folder][1]:
            if dep in folder_of:
                closure(folder_of[dep], seen)

    allowed = {}
    for folder in layers:
        seen = set()
        closure(folder, seen)
        allowed[folder] = seen
    return allowed


def layer_of(path, layers):
    """The folder of the layer a file belongs to: its nearest layer folder, or None."""
    folder = os.path.dirname(path)
    while folder:
        if folder in layers:
            return folder
        folder = os.path.dirname(folder)
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    try:
        layers = read_layers(root)
    except ValueError as e:
        print(e)
        return 2
    if not layers:
        print(f"no lumarq_layer(...) found under {root}")
        return 2
    allowed = allowed_folders(layers)
    bad = []
    for top in CHECKED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                if path.startswith(TEST_SUPPORT + "/"):
                    continue
                mine = layer_of(path, layers)
                is_test = name.endswith(("_test.cpp", "_test_util.h"))
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if target.startswith(FREE):
                        bad.append(f"{path}: includes {target}")
                        continue
                    if target.startswith(TEST_SUPPORT + "/"):
                        if not is_test:
                            bad.append(f"{path}: includes test support {target}")
                        continue
                    theirs = layer_of(target, layers)
                    if theirs is None or mine is None:
                        continue
                    folder = os.path.dirname(path)
                    extra = None if is_test else EXTRA_RULES.get(folder)
                    if extra is not None and os.path.dirname(target) not in extra:
                        bad.append(f"{path}: includes {target} ({folder} uses only {sorted(extra)})")
                    elif theirs not in allowed[mine]:
                        bad.append(f"{path} ({layers[mine][0]}): includes {target} of {layers[theirs][0]}, "
                                   f"which {layers[mine][0]} does not link")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

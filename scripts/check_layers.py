#!/usr/bin/env python3
"""Checks that includes run strictly downward through the layers.

Each folder is a layer with a rank; a file may include headers of its own
layer and of lower ranks only (tests may also include core/test_support/).
Prints each offending include and exits 1 if there is any.

    scripts/check_layers.py [SOURCE_ROOT]
"""
import os
import re
import sys

# Lowest first. A folder not listed takes the rank of its nearest listed parent.
LAYERS = [
    "core/base",
    "core/sqlite",
    "core/records",
    "core/parser",
    "core",  # the library's face: wiki root, WikiIndex handle, provider slot
    "core/index",
    "core/index/query",
    "core/index/writeback",
    "core/document_extractor",
    "core/index/workflow",
    "core/index/llm_workflow",
    "cli",
]
# JSON is the records layer's own library and needs nothing of SQLite.
EXTRA_RULES = {"core/records/json": {"core/base", "core/records/json"}}
FREE = ("tests/", "bench/")  # end-to-end tests and benchmarks may include anything
TEST_SUPPORT = "core/test_support"


def layer_of(path):
    folder = os.path.dirname(path)
    best = None
    for layer in LAYERS:
        if folder == layer or folder.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    bad = []
    for top in ("core", "cli"):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                if path.startswith(TEST_SUPPORT + "/"):
                    continue
                mine = layer_of(path)
                is_test = name.endswith(("_test.cpp", "_test_util.h"))
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                for target in include.findall(text):
                    if target.startswith(FREE):
                        bad.append(f"{path}: includes {target}")
                        continue
                    if target.startswith(TEST_SUPPORT + "/"):
                        if not is_test:
                            bad.append(f"{path}: includes test support {target}")
                        continue
                    theirs = layer_of(target)
                    if theirs is None or mine is None:
                        continue
                    folder = os.path.dirname(path)
                    for extra, allowed in EXTRA_RULES.items():
                        if not is_test and folder == extra and os.path.dirname(target) not in allowed:
                            bad.append(f"{path}: includes {target} ({extra} uses only {sorted(allowed)})")
                    if rank[theirs] > rank[mine]:
                        bad.append(f"{path} ({mine}): includes {target} from the higher layer {theirs}")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

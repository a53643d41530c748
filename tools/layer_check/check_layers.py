#!/usr/bin/env python3
"""Fails when a file includes from a layer it may not.

Each layer is a folder whose CMakeLists.txt has a line

    # May include: LAYER LAYER ...

naming, by their paths in the repository, the folders (or single files) below
it that its files may include; a folder may always include from itself, and
"nothing of the project" names none. A file belongs to the nearest folder
above it with such a line; folders without one (tests/, tools/) are not
checked. A quoted include is looked up beside the file, then from the top of
the repository, then from src/ (the system's own include root).

    check_layers.py [REPOSITORY]

prints every include that crosses into a layer not named and exits 1, or
prints the layers and the count of includes checked and exits 0.
"""
import pathlib
import re
import sys

RULE = re.compile(r"^# May include:(.*)$", re.MULTILINE)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = {".h", ".hpp", ".cpp", ".c", ".S", ".inc"}
SKIPPED = {"build", "node_modules", ".git"}


def read_rules(root):
    """{folder: [allowed prefixes]} from every CMakeLists.txt with a rule line."""
    rules = {}
    for cmake in root.rglob("CMakeLists.txt"):
        rel = cmake.relative_to(root)
        if any(part in SKIPPED or part.startswith("build") for part in rel.parts):
            continue
        match = RULE.search(cmake.read_text())
        if not match:
            continue
        words = match.group(1).split()
        allowed = [] if words[:1] == ["nothing"] else words
        for word in allowed:
            if not (root / word).exists():
                raise SystemExit(f"{rel}: the layer {word} it names does not exist")
        rules[rel.parent.as_posix()] = allowed
    return rules


def layer_of(path, rules):
    """The nearest folder above `path` (repository-relative) that has a rule."""
    folder = pathlib.PurePosixPath(path).parent
    while True:
        key = folder.as_posix()
        if key in rules:
            return key
        if key == ".":
            return None
        folder = folder.parent


def resolve(root, source, name):
    for base in (source.parent, root, root / "src"):
        candidate = (base / name).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(root).as_posix()
            except ValueError:
                return None
    return None


def inside(path, prefix):
    return path == prefix or path.startswith(prefix.rstrip("/") + "/")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    rules = read_rules(root)
    faults = []
    checked = 0
    for source in sorted(root.rglob("*")):
        rel = source.relative_to(root)
        if source.suffix not in SOURCES or not source.is_file():
            continue
        if any(part in SKIPPED or part.startswith("build") for part in rel.parts):
            continue
        layer = layer_of(rel.as_posix(), rules)
        if layer is None:
            continue
        text = source.read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            target = resolve(root, source, match.group(1))
            line = text.count("\n", 0, match.start()) + 1
            if target is None:
                faults.append(f"{rel}:{line}: includes \"{match.group(1)}\", "
                              "which is no file of the repository")
                continue
            checked += 1
            if inside(target, layer) or any(inside(target, p) for p in rules[layer]):
                continue
            allowed = " ".join(rules[layer]) or "nothing of the project"
            faults.append(f"{rel}:{line}: includes {target}, but {layer}/ may include "
                          f"only itself and {allowed}")
    if faults:
        print("\n".join(faults))
        print(f"check_layers: {len(faults)} include(s) cross into a layer not allowed",
              file=sys.stderr)
        return 1
    print(f"check_layers: {len(rules)} layers, {checked} includes, none from a layer not allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Holds every #include of the tree against the layer table, cmake/layers.txt.

  check_layers.py [--root DIR]

A file in folder F may include "G/..." only when G is F or a folder F may use, directly or
through the folders it uses; an include without a folder must name a file beside the including
one. A system header listed in the table (a "header" line, e.g. <jni.h>) may be included only by
the folders named there. Every wrong include is one line, FILE:LINE: what is wrong; the exit
status is 1 when there is any, 0 otherwise.
"""
import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(path):
    """(uses, headers): each folder's direct uses, and each listed system header's folders."""
    uses, headers = {}, {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) < 2:
                sys.exit("%s:%d: a line needs a kind and a folder" % (path, number))
            kind, name, rest = words[0], words[1], words[2:]
            if kind == "header":
                headers[name] = set(rest)
            else:
                uses[name] = set(rest)
    for folder, used in uses.items():
        for u in used:
            if u not in uses:
                sys.exit("%s: %s may use %s, which the table does not list" % (path, folder, u))
    return uses, headers


def closure(uses):
    """Every folder each folder may reach, itself included."""
    reach = {}
    for folder in uses:
        seen, todo = {folder}, [folder]
        while todo:
            for u in uses[todo.pop()]:
                if u not in seen:
                    seen.add(u)
                    todo.append(u)
        reach[folder] = seen
    return reach


def sources(root, folders):
    for folder in sorted(folders):
        top = os.path.join(root, folder)
        for base, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield folder, os.path.join(base, name)


def check(root):
    uses, headers = read_table(os.path.join(root, "cmake", "layers.txt"))
    reach = closure(uses)
    problems = []
    for folder, path in sources(root, uses):
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            where = "%s:%d" % (rel, number)
            bracket, name = m.groups()
            if bracket == "<":
                allowed = headers.get(name)
                if allowed is not None and folder not in allowed:
                    problems.append('%s: includes <%s>, which only %s may include' % (where, name, ", ".join(sorted(allowed))))
                continue
            target = name.split("/", 1)[0] if "/" in name else None
            if target not in uses:
                # Not a folder of the table: only a file beside the including one will do.
                if os.path.isfile(os.path.join(os.path.dirname(path), name)):
                    continue
                problems.append('%s: includes "%s", which names no folder of cmake/layers.txt and no file beside it' % (where, name))
                continue
            if not os.path.isfile(os.path.join(root, name)):
                problems.append('%s: includes "%s", which does not exist' % (where, name))
            elif target not in reach[folder]:
                may = ", ".join(sorted(reach[folder] - {folder})) or "nothing"
                problems.append('%s: includes "%s", but %s/ may not use %s/ (it may use: %s)' % (where, name, folder, target, may))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print("check_layers: %d wrong include%s" % (len(problems), "" if len(problems) == 1 else "s"))
        return 1
    print("check_layers: every include keeps to cmake/layers.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())

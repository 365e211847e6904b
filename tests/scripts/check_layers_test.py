#!/usr/bin/env python3
"""The layer check on a small tree: it passes a clean tree and names every wrong include of a
broken one, one line each, with its file and line."""
import os
import subprocess
import sys
import tempfile

TABLE = """\
platform   platform
library    core         platform
library    imgproc      core
library    locate       imgproc core
library    recognise    imgproc core
library    jni          locate recognise imgproc core
user       bench        jni locate recognise imgproc core platform
header     jni.h        jni
"""

CLEAN = {
    "core/types.h": "#pragma once\n#include <vector>\n",
    "imgproc/ops.cpp": '#include "imgproc/ops.h"\n#include "core/types.h"\n',
    "imgproc/ops.h": "#pragma once\n",
    "locate/walk.cpp": '#include "imgproc/ops.h"\n#include "walk.h"\n',
    "locate/walk.h": '#include "core/types.h"\n',
    "jni/entry.cpp": '#include <jni.h>\n#include "locate/walk.h"\n#include "platform/log.h"\n',
    "platform/log.h": "#pragma once\n",
    "bench/bench.cpp": '#include "jni/entry.h"\n',
    "jni/entry.h": "#pragma once\n",
}

BROKEN = {
    "imgproc/bad.cpp": '#include "locate/walk.h"\n',                      # up the layers
    "locate/cross.cpp": '// sideways\n#include "recognise/match.h"\n',     # a sibling
    "recognise/match.h": '#pragma once\n#include <jni.h>\n',              # jni.h outside jni/
    "recognise/gone.cpp": '#include "core/missing.h"\n',                  # no such file
    "recognise/loose.cpp": '#include "nowhere.h"\n',                      # no folder, no neighbour
}

EXPECTED = [
    'imgproc/bad.cpp:1: includes "locate/walk.h", but imgproc/ may not use locate/ (it may use: core, platform)',
    'locate/cross.cpp:2: includes "recognise/match.h", but locate/ may not use recognise/ (it may use: core, imgproc, platform)',
    "recognise/gone.cpp:1: includes \"core/missing.h\", which does not exist",
    'recognise/loose.cpp:1: includes "nowhere.h", which names no folder of cmake/layers.txt and no file beside it',
    "recognise/match.h:2: includes <jni.h>, which only jni may include",
    "check_layers: 5 wrong includes",
]


def write(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(script, root):
    r = subprocess.run([sys.executable, script, "--root", root], capture_output=True, text=True)
    return r.returncode, r.stdout.splitlines()


def main():
    script = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        write(root, {"cmake/layers.txt": TABLE})
        write(root, CLEAN)
        code, out = run(script, root)
        if code != 0:
            failures.append("clean tree: exit %d, %s" % (code, out))
        write(root, BROKEN)
        code, out = run(script, root)
        if code != 1:
            failures.append("broken tree: exit %d" % code)
        if out != EXPECTED:
            failures.append("broken tree printed:\n  " + "\n  ".join(out))
    for f in failures:
        print("FAIL", f)
    print("check_layers_test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

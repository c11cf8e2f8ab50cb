#!/usr/bin/env python3
"""gcov for gcovr, with every exception edge marked as one.

gcov marks a branch "(throw)" only where its block ran. The block's sources
are compiled into several programs (the libraries the unit tests link, and
both Octave MEX files), and a function that one of them never runs (the
sizes call's error path in the simulation module, the name hints in either
MEX file) would count its exception edges as branches never taken, although
--exclude-throw-branches is there to leave such edges out. This runs gcov
as gcovr asks, then reads the same data in gcov's JSON form, which says of
every branch whether it is an exception edge, and adds the mark where the
text left it out. Nothing else of the text changes.

Used by scripts/coverage.sh as gcovr's --gcov-executable.
"""

import json
import os
import re
import subprocess
import sys

GCOV = os.environ.get("VESPERLANTHORN_GCOV", "gcov")
CREATING = re.compile(r"[Cc]reating [`'](.*)'$")
LINE = re.compile(r"^\s*[^:]+:\s*(\d+):")
BRANCH = re.compile(r"^branch\s+\d+ never executed$")


def throw_marks(args, cwd):
    """{source path: {line: [is a throw edge, ...]}} from gcov's JSON."""
    data_files = [a for a in args if a.endswith(".gcda")]
    objdir = args[args.index("--object-directory") + 1] if "--object-directory" in args else None
    if len(data_files) != 1 or objdir is None:
        return {}
    run = subprocess.run([GCOV, "--json-format", "--stdout", "--branch-counts",
                          "--branch-probabilities", "--object-directory", objdir, data_files[0]],
                         cwd=cwd, capture_output=True, text=True, check=False)
    marks = {}
    for document in run.stdout.splitlines():
        if not document.strip():
            continue
        for f in json.loads(document).get("files", []):
            path = os.path.normpath(os.path.join(cwd, f["file"]))
            lines = marks.setdefault(path, {})
            for line in f.get("lines", []):
                lines.setdefault(line["line_number"], []).extend(
                    b.get("throw", False) for b in line.get("branches", []))
    return marks


def mark(gcov_file, marks):
    with open(gcov_file, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read().split("\n")
    source = None
    for row in text[:5]:
        if ":Source:" in row:
            source = os.path.normpath(os.path.join(os.path.dirname(gcov_file),
                                                   row.split(":Source:", 1)[1]))
    lines = marks.get(source)
    if not lines:
        return
    # The branch rows under each source line, in order, as JSON lists them;
    # a line whose rows and JSON branches do not pair up is left as it is.
    rows = {}
    current = None
    for i, row in enumerate(text):
        found = LINE.match(row)
        if found and not row.startswith(("branch", "call", "function")):
            current = int(found.group(1))
        elif row.startswith("branch") and current is not None:
            rows.setdefault(current, []).append(i)
    for number, indices in rows.items():
        throws = lines.get(number, [])
        if len(throws) != len(indices):
            continue
        for i, is_throw in zip(indices, throws):
            if is_throw and BRANCH.match(text[i]):
                # The form gcovr reads: taken 0 times, an exception edge.
                text[i] = text[i].replace("never executed", "taken 0 (throw)")
    with open(gcov_file, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(text))


def main(args):
    cwd = os.getcwd()
    run = subprocess.run([GCOV, *args], capture_output=True, text=True, check=False)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    if run.returncode != 0 or any(a.startswith("--help") for a in args):
        return run.returncode
    created = [CREATING.search(line.strip()) for line in run.stdout.splitlines()]
    created = [os.path.join(cwd, c.group(1)) for c in created if c]
    if created:
        marks = throw_marks(args, cwd)
        for gcov_file in created:
            if os.path.exists(gcov_file):
                mark(gcov_file, marks)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Keeps the README and docs/ sound for their readers.

    check_links.py SOURCE_DIR

Every relative link in README.md and docs/*.md must name a file or folder
that exists, and a #fragment must name a heading of the page it points to
(headings turned into fragments as the usual Markdown renderers do). Every
page of docs/ must be reachable from README.md by following links. On
docs/requirements.md, every code file named in backticks must exist and
every GoogleTest case named as `Suite.Name` must be defined in some source.
Exits 1 and lists every problem, file and line first.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
TEST_MACRO = re.compile(r"^\s*TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)", re.M)
CODE_SPAN = re.compile(r"`([^`]+)`")
CODE_FILE = re.compile(r"^[\w.-]+(?:/[\w.-]+)+\.(?:cpp|h|py|m|cmake|sh|txt)$|^[\w.-]+(?:/[\w.-]+)*/$")
TEST_CASE = re.compile(r"^[A-Z]\w*\.[A-Z]\w*$")


def slug(heading):
    """The fragment a heading gets: lower case, punctuation dropped, spaces to hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose(path):
    """The page's text with fenced code blanked out, line numbers kept."""
    lines = []
    in_fence = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                in_fence = not in_fence
                lines.append("\n")
            else:
                lines.append("\n" if in_fence else line)
    return "".join(lines)


def prose_lines(path):
    """(line number, text) of every line outside fenced code."""
    for number, line in enumerate(prose(path).split("\n"), 1):
        yield number, line


def anchors(path, cache={}):
    if path not in cache:
        found = set()
        counts = {}
        for _, line in prose_lines(path):
            m = HEADING.match(line)
            if m:
                base = slug(m.group(2))
                n = counts.get(base, 0)
                counts[base] = n + 1
                found.add(base if n == 0 else f"{base}-{n}")
        cache[path] = found
    return cache[path]


def check_links(source, pages, problems):
    """Checks every link of the pages; returns the .md pages each links to."""
    graph = {}
    for page in pages:
        graph[page] = set()
        folder = os.path.dirname(page)
        text = prose(page)
        for match in LINK.finditer(text):
            target = match.group(1)
            number = text.count("\n", 0, match.start()) + 1
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # http:, mailto:, file: ...: not ours to check
            where = f"{os.path.relpath(page, source)}:{number}"
            path, _, fragment = target.partition("#")
            resolved = os.path.normpath(os.path.join(folder, path)) if path else page
            if not os.path.exists(resolved):
                problems.append(f"{where}: link to {target}: no such file")
                continue
            if not os.path.realpath(resolved).startswith(os.path.realpath(source) + os.sep):
                problems.append(f"{where}: link to {target} leaves the project")
                continue
            if fragment:
                if not resolved.endswith(".md"):
                    problems.append(f"{where}: link to {target}: a fragment on a file that is not a page")
                elif fragment not in anchors(resolved):
                    problems.append(f"{where}: link to {target}: no heading gives #{fragment}")
            if resolved.endswith(".md"):
                graph[page].add(resolved)
    return graph


def check_reachable(readme, docs_pages, graph, source, problems):
    seen = {readme}
    todo = [readme]
    while todo:
        for target in graph.get(todo.pop(), ()):
            if target not in seen:
                seen.add(target)
                todo.append(target)
    for page in docs_pages:
        if page not in seen:
            problems.append(f"{os.path.relpath(page, source)}: not reachable from README.md")


def defined_tests(source):
    tests = set()
    for folder, dirs, files in os.walk(source):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        for name in files:
            if name.endswith(".cpp"):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    tests.update(f"{s}.{t}" for s, t in TEST_MACRO.findall(f.read()))
    return tests


def check_requirements(source, page, problems):
    tests = defined_tests(source)
    for number, line in prose_lines(page):
        if not line.startswith("|"):
            continue
        where = f"{os.path.relpath(page, source)}:{number}"
        for span in CODE_SPAN.findall(line):
            if CODE_FILE.match(span) and not os.path.exists(os.path.join(source, span)):
                problems.append(f"{where}: {span}: no such file")
            elif TEST_CASE.match(span) and span not in tests:
                problems.append(f"{where}: {span}: no such test")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source = os.path.abspath(sys.argv[1])
    readme = os.path.join(source, "README.md")
    docs = os.path.join(source, "docs")
    docs_pages = sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    problems = []
    graph = check_links(source, [readme] + docs_pages, problems)
    check_reachable(readme, docs_pages, graph, source, problems)
    requirements = os.path.join(docs, "requirements.md")
    if os.path.exists(requirements):
        check_requirements(source, requirements, problems)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problems in README.md and docs/")
        return 1
    print(f"README.md and {len(docs_pages)} pages of docs/: every link resolves, every page is reachable")
    return 0


if __name__ == "__main__":
    sys.exit(main())

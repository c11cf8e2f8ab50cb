"""The command's files, recognised by their header and read exactly.

Every field is checked against what the command writes in that column, with
the command's own number parser (in vesperlanthorn._block._parse_rows), so
a page shows the bits the command wrote: negative zeros, NaN payloads. A
file is read a chunk of rows at a time, keeping only the columns a page
asks for, so that a page of any size needs little memory. A file the
command did not write, one cut short (the command ends every line, the
last one too) or one whose columns do not match stops the report with a
ReportError naming the file, line and column.
"""

import codecs
import hashlib
import os
import shutil
import stat
import tempfile

import numpy as np

from .. import _block

KINDS = ("outputs", "scenario", "diff", "fault-script", "campaign", "sweep", "upset",
         "trajectory", "mission", "curves")

#: What each kind is, as the page and the messages name it.
DESCRIPTIONS = {
    "outputs": "run output (run -o or --twin-output)",
    "scenario": "scenario",
    "diff": "run differences (run --diff)",
    "fault-script": "fault script",
    "campaign": "campaign report (campaign -o)",
    "sweep": "sweep report (sweep -o)",
    "upset": "upset report (upset -o)",
    "trajectory": "flight trajectory (fly -o)",
    "mission": "mission file (fly MISSION.toml)",
    "curves": "census curves (upset --census --curves)",
}

#: The curves of a census file, in the order it writes them.
CURVES = ("rate", "operating", "mission", "target", "scrub")

# The names and columns as the command writes them, from its own code.
KIND_NAMES = tuple(_block.DIFF_KINDS)
KIND_COLUMNS = tuple(_block.DIFF_KIND_COLUMNS)
CATEGORIES = tuple(_block.FAULT_CATEGORIES)
STORES = tuple(_block.STORE_KEYS)
OUTCOMES = tuple(_block.OUTCOMES)
IMPLEMENTATIONS = tuple(_block.IMPLEMENTATIONS)
OUTPUT_COLUMNS = tuple(_block.OUTPUT_COLUMNS)
SCENARIO_COLUMNS = tuple(_block.SCENARIO_COLUMNS)


def a(kind):
    """The kind's description with its article: "a scenario", "an upset report"."""
    text = DESCRIPTIONS[kind]
    return ("an " if text[0] in "aeiou" else "a ") + text


class ReportError(Exception):
    """Bad input or arguments. The message names the file; exit status 2."""


#: Every header a page reads, by kind; a variant of a kind (--flip, --fly,
#: a known control period, older names) has more columns or other names.
HEADERS = {kind: tuple(columns) for kind, columns in _block.REPORT_COLUMNS.items()
           if kind != "stores"}
_VARIANTS = {"sweep-flip": "sweep", "upset-fly": "upset", "upset-timed": "upset",
             "trajectory-old": "trajectory", "trajectory-environment": "trajectory"}
STORES_DUMP_HEADER = tuple(_block.REPORT_COLUMNS["stores"])
TRAJECTORY_COLUMNS = HEADERS["trajectory"]
TRAJECTORY_INTEGERS = tuple(_block.TRAJECTORY_INTEGER_COLUMNS)
#: What a mission with the environment's tables writes after faults: in_saa
#: and in_eclipse (0 or 1 at the step's start), then the disturbance torque.
TRAJECTORY_ENVIRONMENT_COLUMNS = HEADERS["trajectory-environment"][len(TRAJECTORY_COLUMNS):]
TRAJECTORY_FLAGS = TRAJECTORY_ENVIRONMENT_COLUMNS[:2]
#: The exclusive classes every upset report ends with; a report stored
#: before them ends before them and is read as its kind all the same.
UPSET_CLASS_COLUMNS = HEADERS["upset"][HEADERS["upset"].index("failed_nonzero_sign_runs"):]
UPSET_CLASS_SHARES = tuple(c[:-len("_runs")] for c in UPSET_CLASS_COLUMNS if c.endswith("_runs"))


def _choice(allowed):
    return ("choice", list(allowed), "one of " + ", ".join(sorted(allowed)))


def _names(allowed):
    return ("names", list(allowed), "names separated by |, each one of " + ", ".join(sorted(allowed)))


_ELEMENT = ("text", list(_block.ELEMENTS), "an element name")
# A fault script may also write the block's one firstCallFlag (copy 1).
_SCRIPT_ELEMENT = ("text", list(_block.ELEMENTS) + ["firstCallFlag"], "an element name or firstCallFlag")
_TOP = {"uint": 2 ** 63 - 1, "uint?": 2 ** 63 - 1, "uint32": 2 ** 32 - 1, "flag": 1}


# What a column of a kind holds: "double", "uint", "double?" / "uint?" (may
# be empty), "uint32", "flag" (0 or 1), or (how, allowed, description) for text: "choice"
# (one of allowed, read as its index), "names" (allowed names separated by
# |), "text" (one of allowed), "fault-value".
def _column_type(kind, name):
    if kind in ("outputs", "scenario", "trajectory"):
        if name in ("in7", "in8"):
            return "uint32"
        if name in TRAJECTORY_FLAGS:
            return "flag"
        return "uint" if name in TRAJECTORY_INTEGERS else "double"
    if kind == "diff":
        return {"step": "uint", "output": _choice(OUTPUT_COLUMNS),
                "kind": _choice(KIND_NAMES)}.get(name, "double")
    if kind == "fault-script":
        return {"step": "uint", "element": _SCRIPT_ELEMENT, "copy": _choice(("1", "2", "3")),
                "value": ("fault-value", [], "a double or flip:BIT (0 to 63)")}[name]
    if kind == "campaign":
        if name.startswith("latent_max_diff_"):
            return "double"
        return {"first_differing_step": "uint?", "outputs": _names(OUTPUT_COLUMNS),
                "outcome": _choice(OUTCOMES)}.get(name, "uint")
    if kind == "sweep":
        if name.startswith("first_in") and name[8:9].isdigit():  # the case's inputs
            return "double?"
        return {"category": _choice(CATEGORIES), "element": _ELEMENT,
                "outputs": _names(OUTPUT_COLUMNS), "first_outputs": _names(OUTPUT_COLUMNS),
                "first_kinds": _names(KIND_NAMES),
                "first_family": ("choice", ["", "random", "axis", "file"],
                                 "random, axis, file or empty"),
                "first_variant": _choice(("", "fresh", "warm")),
                "first_index": "uint?", "first_differing_steps": "uint?",
                "first_differing_values": "uint?"}.get(name, "uint")
    if kind == "upset":
        if name == "implementation":
            return _choice(IMPLEMENTATIONS)
        if name in ("scrub_every", "runs", "steps", "bits", "runs_with_upsets") or name.endswith("_runs"):
            return "uint"
        optional = ("mean_first_wrong_step", "failure_ratio_to_single_copy", "mean_failure_step",
                    "acceleration")
        return "double?" if name in optional else "double"
    if kind == "curves":
        return {"curve": _choice(CURVES), "implementation": _choice(IMPLEMENTATIONS), "scrub_every": "uint",
                "rate_per_bit_per_day": "double?", "days": "double?", "target": "double?"}.get(name, "double")
    raise AssertionError(kind)


def _reader_column(kind, name, keep):
    """(the reader's column spec, what a bad field should have been)."""
    kind_of = _column_type(kind, name)
    if isinstance(kind_of, tuple):
        how, allowed, what = kind_of
        return (how, 0, allowed, keep), what
    if kind_of.startswith("double"):
        return (kind_of, 0, [], keep), "a double"
    top = _TOP[kind_of]
    if kind_of == "flag":
        return ("uint", top, [], keep), "0 or 1"
    return (kind_of.replace("32", ""), top, [], keep), f"an unsigned integer (0 to {top})"


#: Bytes read from a file at once, and rows in each chunk the pages get.
BLOCK_BYTES = 1 << 20
CHUNK_ROWS = 1 << 13
#: The column that counts the rows, by kind: a gap means a damaged file.
_COUNTING = {"outputs": "step", "trajectory": "step", "campaign": "run"}


class Chunk:
    """Consecutive rows of a table: the first one's index, each row's line
    number, and the columns asked for. `chunk[name]` is a numpy array for
    numbers (`int64`, `float64`), a list for text; optional numbers come as
    a list with None where empty, and as arrays from `values()`."""

    def __init__(self, table, start, lines, columns):
        self.table, self.start, self.lines = table, start, lines
        self.rows = len(lines)
        self._columns = columns

    def __getitem__(self, name):
        value = self._columns[name]
        how = _column_type(self.table.kind, name)
        if how in ("uint?", "double?"):
            values, present = self.values(name)
            return [v if p else None for v, p in zip(values.tolist(), present.tolist())]
        if isinstance(how, tuple) and how[0] == "choice":
            return [how[1][c] for c in value.tolist()]
        return value

    def values(self, name):
        """(values, present) of an optional column; the codes of a choice."""
        value = self._columns[name]
        if isinstance(value, tuple):
            return value
        if _column_type(self.table.kind, name) == "uint?":
            return value, value >= 0
        return value

    def where(self, row):
        return f"{self.table.path}:{self.lines[row]}"


def _join(parts):
    """One chunk's columns from the pieces read block by block."""
    if len(parts) == 1:
        return parts[0]
    joined = {}
    for name, first in parts[0].items():
        pieces = [p[name] for p in parts]
        if isinstance(first, tuple):
            joined[name] = tuple(np.concatenate(x) for x in zip(*pieces))
        elif isinstance(first, list):
            joined[name] = [v for piece in pieces for v in piece]
        else:
            joined[name] = np.concatenate(pieces)
    return joined


class Table:
    """One input file, read a chunk of rows at a time: its kind and header;
    its row count and digest once it has been read to the end."""

    def __init__(self, path, kind, header, file, data_start, flip=False, closed_loop=False,
                 provenance=None, header_line=1):
        self.path = path
        self.kind = kind
        self.header = header
        # A study report's first lines: where it comes from (parse_provenance).
        self.provenance = provenance
        self.header_line = header_line
        self.flip = flip  # a sweep report of --flip
        self.closed_loop = closed_loop  # an upset report of --fly
        self.rows = None
        self.sha256 = None
        self._file, self._data_start = file, data_start
        self._counted = None

    def close(self):
        self._file.close()

    def _blocks(self):
        """(offset, bytes, end of file): the file's bytes from its start in
        pieces of whole lines, hashed as they pass. One buffer serves the
        whole file, so that reading leaves no trail of freed blocks behind."""
        digest = hashlib.sha256() if self.sha256 is None else None
        f = self._file
        f.seek(0)
        buffer = bytearray(2 * BLOCK_BYTES)
        view = memoryview(buffer)
        offset, kept = 0, 0  # kept: the start of a line not yet whole
        try:
            while True:
                if len(buffer) - kept < BLOCK_BYTES:  # a line longer than a block
                    view.release()
                    buffer.extend(bytes(BLOCK_BYTES))
                    view = memoryview(buffer)
                got = f.readinto(view[kept:kept + BLOCK_BYTES])
                if digest is not None:
                    digest.update(view[kept:kept + got])
                size = kept + got
                end = got < BLOCK_BYTES
                cut = size if end else buffer.rfind(b"\n", 0, size) + 1
                if end and size and buffer[size - 1] != ord("\n"):
                    raise ReportError(f"{self.path}: the last line has no line end: the file is truncated")
                piece = view[:cut]
                yield offset, piece, end
                piece.release()
                offset += cut
                kept = size - cut
                buffer[:kept] = view[cut:size].tobytes() if kept else b""
                if end:
                    break
        finally:
            view.release()
        if digest is not None:
            self.sha256 = digest.hexdigest()

    def count_rows(self):
        """The rows, counted without reading them (for a page that must know
        them before it starts)."""
        if self.rows is not None:
            return self.rows
        if self._counted is None:
            count = 0
            for offset, data, _ in self._blocks():
                count += _block._count_rows(data, max(0, self._data_start - offset))
            self._counted = count
        if not self._counted and self.kind not in ("diff", "fault-script"):
            raise ReportError(f"{self.path}: the {DESCRIPTIONS[self.kind]} has no rows: nothing to report")
        return self._counted

    def chunks(self, columns=None):
        """The rows in chunks of CHUNK_ROWS, each checked against what the
        command writes; only `columns` (all by default) are kept."""
        counting = _COUNTING.get(self.kind)
        specs, what = [], []
        for name in self.header:
            keep = columns is None or name in columns or name == counting
            spec, description = _reader_column(self.kind, name, keep)
            specs.append(spec)
            what.append(description)
        line, row, parts, in_parts = self.header_line + 1, 0, [], 0
        for offset, data, end in self._blocks():
            try:
                if _block._first_non_ascii(data) >= 0:  # text columns may hold any UTF-8
                    codecs.utf_8_decode(data, "strict", True)
            except UnicodeDecodeError as e:
                raise ReportError(f"{self.path}: not a text file (byte {offset + e.start} "
                                  "is not UTF-8)") from e
            pos = max(0, self._data_start - offset)
            while pos < len(data):
                pos, line, lines, values, problem = _block._parse_rows(
                    data, pos, specs, CHUNK_ROWS - in_parts, line, end)
                if problem is not None:
                    self._problem(problem, what)
                if len(lines):
                    parts.append((lines, {n: v for n, v in zip(self.header, values) if v is not None}))
                    in_parts += len(lines)
                if in_parts == CHUNK_ROWS:
                    yield self._chunk(row, parts, counting)
                    row += in_parts
                    parts, in_parts = [], 0
        if in_parts:
            yield self._chunk(row, parts, counting)
            row += in_parts
        self.rows = row
        if not row and self.kind not in ("diff", "fault-script"):  # none differed, none written
            raise ReportError(f"{self.path}: the {DESCRIPTIONS[self.kind]} has no rows: nothing to report")

    def _chunk(self, row, parts, counting):
        lines = np.concatenate([p[0] for p in parts]) if len(parts) > 1 else parts[0][0]
        chunk = Chunk(self, row, lines, _join([p[1] for p in parts]))
        if counting is not None:
            values = chunk[counting]
            bad = np.flatnonzero(values != np.arange(row, row + chunk.rows))
            if bad.size:
                i = int(bad[0])
                raise ReportError(f"{chunk.where(i)}: column {counting}: expected {row + i}, found "
                                  f"{values[i]} (rows missing or out of order)")
        return chunk

    def _problem(self, problem, what):
        if problem[0] == "width":
            _, line, found, last = problem
            cut = ": the file is truncated" if last and found < len(self.header) else ""
            raise ReportError(f"{self.path}:{line}: expected {len(self.header)} columns, "
                              f"found {found}{cut}")
        _, line, column, field = problem
        _problem(self.path, line, column + 1, self.header[column], what[column], field)

    def finish(self):
        """Reads what the page did not, so that every row is checked and the
        digest known."""
        if self.sha256 is None or self.rows is None:
            for _ in self.chunks(columns=()):
                pass

    def read_all(self, columns=None):
        """Every row at once, for the small tables that a page shows whole (a
        sweep's or an upset study's rows): {name: column} over the file."""
        found = list(self.chunks(columns))
        names = [n for n in self.header if columns is None or n in columns]
        joined = {}
        for name in names:
            pieces = [c[name] for c in found]
            joined[name] = ([v for p in pieces for v in p] if pieces and isinstance(pieces[0], list)
                            else np.concatenate(pieces) if pieces else np.array([]))
        lines = np.concatenate([c.lines for c in found]) if found else np.array([], dtype=np.int64)
        return Rows(self, joined, lines)


class Rows:
    """A whole small table in memory: columns by name, each row's line."""

    def __init__(self, table, columns, lines):
        self.table, self.columns, self.lines = table, columns, lines
        self.path, self.kind, self.flip, self.closed_loop = (table.path, table.kind, table.flip,
                                                             table.closed_loop)
        self.rows = len(lines)

    def __getitem__(self, name):
        return self.columns[name]

    def where(self, row):
        return f"{self.path}:{self.lines[row]}"


def _problem(path, line, column, name, what, found):
    shown = found if len(found) <= 40 else found[:40] + "..."
    raise ReportError(f'{path}:{line}: column {column} ({name}): expected {what}, found "{shown}"')


def _recognise(path, header, line=1):
    for kind, expected in HEADERS.items():
        if header == expected:
            return kind
    for kind in ("upset", "upset-timed", "upset-fly"):
        if header + UPSET_CLASS_COLUMNS == HEADERS[kind]:
            return kind
    if header == STORES_DUMP_HEADER:
        raise ReportError(f"{path}: a stores dump (run --stores): no report page shows one")
    # The kind whose columns it shares most, to say what does not match.
    best = max(HEADERS, key=lambda k: len(set(HEADERS[k]) & set(header)))
    expected = HEADERS[best]
    if len(set(expected) & set(header)) * 2 < len(expected):
        first = ",".join(header[:4])
        raise ReportError(f'{path}: not one of the command\'s outputs (header "{first}...")')
    for i, (got, want) in enumerate(zip(header, expected)):
        if got != want:
            break
    else:
        i = min(len(header), len(expected))
    kind_name = a(_VARIANTS.get(best, best))
    if i >= len(header):
        found = f"ends after {len(header)} columns"
    elif i >= len(expected):
        found = f'has {len(header)} columns, one too many at column {i + 1} "{header[i]}"'
    else:
        found = f'has "{header[i]}" in column {i + 1}'
    want = f'"{expected[i]}"' if i < len(expected) else f"{len(expected)} columns"
    raise ReportError(f"{path}:{line}: the columns do not match {kind_name}: the header {found}, "
                      f"expected {want}")


def read_table(path):
    """Opens one of the command's files and recognises it by its header;
    ReportError when it is not one. Its rows are read by the page, a chunk
    at a time (Table.chunks)."""
    try:
        f = open(path, "rb")
    except OSError as e:
        raise ReportError(f"{path}: {e.strerror or e}") from e
    try:
        return _open_table(path, f)
    except BaseException:
        f.close()
        raise


#: The longest mission file taken, as the command's mission reader takes it.
MISSION_BYTES = 1 << 20


class Mission:
    """A mission file (TOML), read whole by the command's mission reader:
    the phases a flight page judges the flight against. Its rows are its
    phases."""

    kind, flip, closed_loop = "mission", False, False

    def __init__(self, path, data):
        self.path = path
        self.sha256 = hashlib.sha256(data).hexdigest()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as e:
            raise ReportError(f"{path}: not a text file (byte {e.start} is not UTF-8)") from e
        try:
            found = _block._mission_phases(text, path)
        except ValueError as e:
            raise ReportError(str(e)) from e
        self.control_period_s = found["control_period_s"]
        self.phases = found["phases"]
        self.rows = len(self.phases)

    def close(self):
        pass

    def finish(self):
        pass


#: How a study's report starts: its provenance lines, then its header.
PROVENANCE_START = b"# command vesperlanthorn "


def parse_provenance(lines):
    """The provenance lines of a study's report ("# key value", the "# "
    gone) as a dict: command, version, seed (an int, when recorded),
    inputs, a list of (name, SHA-256), and for a study of a law other than
    the block law (its name), law_plugin (path, SHA-256) and
    law_parameters, a list of (key, value as written)."""
    found = {"inputs": []}
    for line in lines:
        key, _, value = line.partition(" ")
        if key == "input":
            digest, _, name = value.partition(" ")
            found["inputs"].append((name, digest))
        elif key == "law_plugin":
            digest, _, name = value.partition(" ")
            found["law_plugin"] = (name, digest)
        elif key == "law_parameter":
            name, _, number = value.rpartition(" ")
            found.setdefault("law_parameters", []).append((name, number))
        elif key == "seed" and value.isdigit():
            found["seed"] = int(value)
        else:
            found[key] = value
    return found


def _is_toml(start):
    """A mission file rather than one of the command's tables: its first
    line that is not blank is a comment, a table or a key = value; none of
    the tables' headers holds "#", "[" or "="."""
    text = start.decode("utf-8", "replace").removeprefix("\ufeff")
    line = next((line.strip() for line in text.split("\n") if line.strip()), "")
    return line.startswith(("#", "[")) or "=" in line


def _open_table(path, f):
    try:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            # A pipe is read once: into a file of its own, to be read again.
            spool = tempfile.TemporaryFile()
            shutil.copyfileobj(f, spool, BLOCK_BYTES)
            f.close()
            f = spool
        size = f.seek(0, os.SEEK_END)
        if size:
            f.seek(size - 1)
            last = f.read(1)
        f.seek(0)
        first = b""
        while b"\n" not in first and len(first) < size:
            first += f.read(1 << 16)
        # A study's report: its provenance lines come first.
        at, lines = 0, []
        if first.startswith(PROVENANCE_START):
            while True:
                while b"\n" not in first[at:] and len(first) < size:
                    first += f.read(1 << 16)
                end = first.find(b"\n", at)
                if end < 0 or not first.startswith(b"# ", at):
                    break
                lines.append(first[at + 2:end].decode("utf-8", "replace"))
                at = end + 1
            while b"\n" not in first[at:] and len(first) < size:
                first += f.read(1 << 16)
    except OSError as e:
        f.close()
        raise ReportError(f"{path}: {e.strerror or e}") from e
    if not size:
        raise ReportError(f"{path}: the file is empty")
    if not lines and _is_toml(first):
        if size > MISSION_BYTES:
            raise ReportError(f"{path}: a mission file of {size} bytes: longer than any mission "
                              f"({MISSION_BYTES} bytes at most)")
        try:
            f.seek(0)
            data = f.read()
        except OSError as e:
            raise ReportError(f"{path}: {e.strerror or e}") from e
        finally:
            f.close()
        return Mission(path, data)
    if last != b"\n":
        raise ReportError(f"{path}: the last line has no line end: the file is truncated")
    if b"\n" not in first[at:]:
        raise ReportError(f"{path}: a report's provenance lines and no header: the file is truncated")
    data_start = first.index(b"\n", at) + 1
    try:
        text = first[at:data_start].decode("utf-8")
    except UnicodeDecodeError as e:
        raise ReportError(f"{path}: not a text file (byte {e.start} is not UTF-8)") from e
    text = text.removeprefix("\ufeff")
    header = tuple(text[:-1].removesuffix("\r").split(","))
    kind = _recognise(path, header, len(lines) + 1)
    flip, closed_loop = kind == "sweep-flip", kind == "upset-fly"
    if kind == "trajectory-old":  # the same columns: the page reads them by today's names
        header = TRAJECTORY_COLUMNS
    kind = _VARIANTS.get(kind, kind)
    return Table(path, kind, header, f, data_start, flip, closed_loop,
                 parse_provenance(lines) if lines else None, len(lines) + 1)

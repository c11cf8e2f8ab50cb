"""The command's files, recognised by their header and read exactly.

Every field is checked against what the command writes in that column, with
the command's own number parser (vesperlanthorn._block._parse_doubles), so
a page shows the bits the command wrote: negative zeros, NaN payloads. A
file the command did not write, one cut short (the command ends every line,
the last one too) or one whose columns do not match stops the report with a
ReportError naming the file, line and column.
"""

import hashlib

import numpy as np

from .. import _block

KINDS = ("outputs", "scenario", "diff", "fault-script", "campaign", "sweep", "upset",
         "trajectory")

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
}

KIND_NAMES = ("zero-sign", "pi-flip", "sign-flip", "other")
CATEGORIES = ("input", "output", "state", "parameter")
STORES = ("input", "output", "state", "parameter", "signal")
OUTCOMES = ("masked", "zero-sign", "within-tolerance", "changed")
IMPLEMENTATIONS = ("tmr", "tmr-scrubbed", "single-copy")
OUTPUT_COLUMNS = tuple(_block.OUTPUT_COLUMNS)
SCENARIO_COLUMNS = tuple(_block.SCENARIO_COLUMNS)


def a(kind):
    """The kind's description with its article: "a scenario", "an upset report"."""
    text = DESCRIPTIONS[kind]
    return ("an " if text[0] in "aeiou" else "a ") + text


class ReportError(Exception):
    """Bad input or arguments. The message names the file; exit status 2."""


def _vector(name, n):
    return tuple(f"{name}_{i}" for i in range(n))


def _campaign_header():
    latent = tuple(f"latent_{s}" for s in STORES)
    latent_max = tuple(f"latent_max_diff_{s}" for s in STORES)
    sites = tuple(f"faults_{c}_site{i + 1}" for c, names in zip(CATEGORIES, _block.FAULT_SITES)
                  for i in range(len(names)))
    return (("run", "seed", "steps", "faults") + tuple(f"faults_{c}" for c in CATEGORIES)
            + ("script_writes", "differing_outputs", "first_differing_step", "nan_outputs")
            + latent + latent_max + sites
            + tuple("differing_" + k.replace("-", "_") for k in KIND_NAMES)
            + ("differing_within_tolerance", "outputs", "outcome"))


def _sweep_header(flip):
    return (("mode", "category", "site", "element") + (("copy", "bit") if flip else ())
            + ("cases", "unchanged", "leaking_fresh", "leaking_warm", "outputs",
               "zero_sign", "pi_flip", "sign_flip", "other", "max_differing_steps",
               "first_family", "first_index", "first_variant", "first_outputs", "first_kinds",
               "first_differing_steps", "first_differing_values")
            + tuple("first_" + c for c in SCENARIO_COLUMNS[:20])
            + ("latent_runs",) + tuple(f"latent_max_{s}" for s in STORES))


UPSET_SHARES = ("failed", "zero_sign", "pi_flip", "sign_flip", "other", "wrong_at_end")


def _upset_header():
    shares = tuple(f"{n}_{p}" for n in UPSET_SHARES for p in ("runs", "share", "low", "high"))
    return (("rate", "implementation", "scrub_every", "runs", "steps", "bits", "upsets_per_run",
             "runs_with_upsets") + shares + ("mean_first_wrong_step", "mean_work_to_failure")
            + tuple(f"latent_{p}" for p in ("runs", "share", "low", "high"))
            + tuple(f"latent_copies_{s}" for s in STORES)
            + ("latent_unnamed_signal", "failure_ratio_to_single_copy"))


#: What `upset --fly` adds after the open-loop columns: how the missions failed.
UPSET_FLIGHT_SHARES = ("wrong_output", "detumble_not_finished", "pointing_above_bound", "non_finite")


def _upset_flight_header():
    return (_upset_header() + tuple(f"{n}_{p}" for n in UPSET_FLIGHT_SHARES
                                    for p in ("runs", "share", "low", "high"))
            + ("mean_failure_step",))


#: What an upset report adds at the end when the control period is known
#: (always in closed loop; open loop with --control-period).
UPSET_RATE_COLUMNS = ("rate_per_bit_per_day", "acceleration")


TRAJECTORY_INTEGERS = ("step", "phase", "mode", "in7", "in8", "faults")

HEADERS = {
    "outputs": ("step",) + OUTPUT_COLUMNS,
    "scenario": SCENARIO_COLUMNS,
    "diff": ("step", "output", "faulty", "twin", "kind"),
    "fault-script": ("step", "element", "copy", "value"),
    "campaign": _campaign_header(),
    "sweep": _sweep_header(False),
    "sweep-flip": _sweep_header(True),
    "upset": _upset_header(),
    "upset-timed": _upset_header() + UPSET_RATE_COLUMNS,
    "upset-fly": _upset_flight_header() + UPSET_RATE_COLUMNS,
    "trajectory": (("step", "time", "phase", "mode") + _vector("rate", 3) + _vector("q", 4)
                   + ("pointing_error",) + SCENARIO_COLUMNS + OUTPUT_COLUMNS
                   + _vector("dipole", 3) + _vector("wheel_torque", 3)
                   + _vector("wheel_momentum", 3) + ("faults",)),
}
# Headers of the same kind with more columns: --flip, --fly.
_VARIANTS = {"sweep-flip": "sweep", "upset-fly": "upset", "upset-timed": "upset"}
STORES_DUMP_HEADER = ("store", "element", "copy", "value")


def _check_enum(allowed):
    allowed = frozenset(allowed)
    return lambda v: v in allowed, "one of " + ", ".join(sorted(allowed))


def _check_list(allowed):
    allowed = frozenset(allowed)
    return (lambda v: v == "" or all(p in allowed for p in v.split("|")),
            "names separated by |, each one of " + ", ".join(sorted(allowed)))


_ELEMENTS = frozenset(_block.ELEMENTS)


def _fault_value(v):
    if v.startswith("flip:"):
        bit = v[5:]
        return bit.isdigit() and bit.isascii() and int(bit) <= 63
    return _block._parse_doubles([v])[1] < 0


# Column type by kind: "double", "uint", "double?" / "uint?" (may be empty),
# or a (predicate, description) pair for text.
def _column_type(kind, name):
    if kind in ("outputs", "scenario", "trajectory"):
        if name in ("in7", "in8"):
            return "uint32"
        return "uint" if name in TRAJECTORY_INTEGERS else "double"
    if kind == "diff":
        return {"step": "uint", "output": _check_enum(OUTPUT_COLUMNS),
                "kind": _check_enum(KIND_NAMES)}.get(name, "double")
    if kind == "fault-script":
        return {"step": "uint", "element": (lambda v: v in _ELEMENTS, "an element name"),
                "copy": _check_enum(("1", "2", "3")),
                "value": (_fault_value, "a double or flip:BIT (0 to 63)")}[name]
    if kind == "campaign":
        if name.startswith("latent_max_diff_"):
            return "double"
        return {"first_differing_step": "uint?", "outputs": _check_list(OUTPUT_COLUMNS),
                "outcome": _check_enum(OUTCOMES)}.get(name, "uint")
    if kind == "sweep":
        if name.startswith("first_in") and name[8:9].isdigit():  # the case's inputs
            return "double?"
        return {"category": _check_enum(CATEGORIES),
                "element": (lambda v: v in _ELEMENTS, "an element name"),
                "outputs": _check_list(OUTPUT_COLUMNS), "first_outputs": _check_list(OUTPUT_COLUMNS),
                "first_kinds": _check_list(KIND_NAMES),
                "first_family": (lambda v: v in ("", "random", "axis", "file"),
                                 "random, axis, file or empty"),
                "first_variant": _check_enum(("", "fresh", "warm")),
                "first_index": "uint?", "first_differing_steps": "uint?",
                "first_differing_values": "uint?"}.get(name, "uint")
    if kind == "upset":
        if name == "implementation":
            return _check_enum(IMPLEMENTATIONS)
        if name in ("scrub_every", "runs", "steps", "bits", "runs_with_upsets") or name.endswith("_runs"):
            return "uint"
        optional = ("mean_first_wrong_step", "failure_ratio_to_single_copy", "mean_failure_step",
                    "acceleration")
        return "double?" if name in optional else "double"
    raise AssertionError(kind)


class Table:
    """One input file: its kind, its columns by name, where each row was."""

    def __init__(self, path, kind, columns, lines, digest, flip=False, closed_loop=False):
        self.path = path
        self.kind = kind
        self.columns = columns  # name -> parsed column (numpy array or list)
        self.lines = lines  # the line number of each row
        self.rows = len(lines)
        self.sha256 = digest
        self.flip = flip  # a sweep report of --flip
        self.closed_loop = closed_loop  # an upset report of --fly

    def __getitem__(self, name):
        return self.columns[name]

    def where(self, row):
        return f"{self.path}:{self.lines[row]}"


def _problem(path, line, column, name, what, found):
    shown = found if len(found) <= 40 else found[:40] + "..."
    raise ReportError(f'{path}:{line}: column {column} ({name}): expected {what}, found "{shown}"')


def _parse_column(path, kind, index, name, fields, lines):
    kind_of = _column_type(kind, name)
    if kind_of in ("double", "double?"):
        optional = kind_of == "double?"
        present = [i for i, v in enumerate(fields) if v != ""] if optional else None
        values, bad = _block._parse_doubles([fields[i] for i in present] if optional else list(fields))
        if bad >= 0:
            row = present[bad] if optional else bad
            _problem(path, lines[row], index + 1, name, "a double", fields[row])
        if not optional:
            return values
        column = [None] * len(fields)
        for i, v in zip(present, values.tolist()):
            column[i] = v
        return column
    if kind_of in ("uint", "uint?", "uint32"):
        column = []
        top = 2 ** 32 - 1 if kind_of == "uint32" else 2 ** 63 - 1
        for row, v in enumerate(fields):
            if v == "" and kind_of == "uint?":
                column.append(None)
            elif v.isascii() and v.isdigit() and int(v) <= top:
                column.append(int(v))
            else:
                _problem(path, lines[row], index + 1, name, f"an unsigned integer (0 to {top})", v)
        return column if kind_of == "uint?" else np.array(column, dtype=np.int64)
    check, what = kind_of
    for row, v in enumerate(fields):
        if not check(v):
            _problem(path, lines[row], index + 1, name, what, v)
    return list(fields)


def _recognise(path, header):
    for kind, expected in HEADERS.items():
        if header == expected:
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
    raise ReportError(f"{path}:1: the columns do not match {kind_name}: the header {found}, "
                      f"expected {want}")


def read_table(path):
    """Reads one of the command's files; ReportError when it is not one."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ReportError(f"{path}: {e.strerror or e}") from e
    digest = hashlib.sha256(data).hexdigest()
    if not data:
        raise ReportError(f"{path}: the file is empty")
    if not data.endswith(b"\n"):
        raise ReportError(f"{path}: the last line has no line end: the file is truncated")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ReportError(f"{path}: not a text file (byte {e.start} is not UTF-8)") from e
    text = text.removeprefix("\ufeff")
    all_lines = text.split("\n")[:-1]
    header = tuple(all_lines[0].removesuffix("\r").split(","))
    kind = _recognise(path, header)
    flip, closed_loop = kind == "sweep-flip", kind == "upset-fly"
    kind = _VARIANTS.get(kind, kind)
    rows, lines = [], []
    width = len(header)
    for number, line in enumerate(all_lines[1:], start=2):
        line = line.removesuffix("\r")
        if not line:
            continue
        fields = line.split(",")
        if len(fields) != width:
            last = number == len(all_lines)
            cut = ": the file is truncated" if last and len(fields) < width else ""
            raise ReportError(f"{path}:{number}: expected {width} columns, found {len(fields)}{cut}")
        rows.append(fields)
        lines.append(number)
    if not rows and kind not in ("diff", "fault-script"):  # none differed, none written
        raise ReportError(f"{path}: the {DESCRIPTIONS[kind]} has no rows: nothing to report")
    columns = {}
    transposed = list(zip(*rows)) if rows else [()] * width
    for index, (name, fields) in enumerate(zip(header, transposed)):
        columns[name] = _parse_column(path, kind, index, name, fields, lines)
    table = Table(path, kind, columns, lines, digest, flip, closed_loop)
    _check_order(table)
    return table


def _expect_counting(table, name, start=0):
    values = table[name]
    for row, v in enumerate(values):
        if v != start + row:
            raise ReportError(f"{table.where(row)}: column {name}: expected {start + row}, found {v}"
                              " (rows missing or out of order)")


def _check_order(table):
    """What the command always writes in order; a gap means a damaged file."""
    if table.kind in ("outputs", "trajectory"):
        _expect_counting(table, "step")
    elif table.kind == "campaign":
        _expect_counting(table, "run")

"""One self-contained HTML page per study, from the command's own outputs.

    python3 -m vesperlanthorn.report INPUT... -o REPORT.html [--seed S] [--title T]

Each input is recognised by its header: a run's output (`run -o`, then its
twin's, `--twin-output`), with its scenario, its differences (`--diff`)
and its fault script; a campaign report (with its scenario and fault
script, for the reproducer commands); a sweep report; an upset report
(with a census's curves, `upset --census --curves`); a
flight trajectory (`fly -o`, then a second flight to compare with, its
twin; with its mission file, recognised by its TOML, for the phases' names,
bounds and verdicts). The page holds its figures as inline SVG, its CSS and
a tiny sorting script, and fetches nothing: it works offline, at phone width and on paper.

A bad input (not one of the command's outputs, truncated, columns that do
not match, files of different runs) raises ReportError, and the command
line exits with status 2; no page is written then, nor ever a partial one.
"""

import datetime
import os
import shlex
import sys

from .. import _block
from .._version import __version__
from . import campaign_page, flight_page, run_page, sweep_page, upset_page
from .inputs import ReportError, a, read_table
from .page import Page, Provenance

__all__ = ["make_report", "ReportError", "main"]

# The study a page shows, by the kind of its main input, and what may come
# with it.
STUDIES = {
    "outputs": (run_page, {"scenario", "diff", "fault-script"}),
    "campaign": (campaign_page, {"scenario", "fault-script"}),
    "sweep": (sweep_page, set()),
    "upset": (upset_page, {"curves"}),
    "trajectory": (flight_page, {"mission"}),
}


def _study(tables):
    kinds = {}
    for t in tables:
        kinds.setdefault(t.kind, []).append(t)
    main = [k for k in STUDIES if k in kinds]
    if not main:
        first = tables[0]
        raise ReportError(f"{first.path}: {a(first.kind)} alone makes no page; give the "
                          "study's own output with it (run -o, a campaign, sweep or upset report, "
                          "or a trajectory)")
    if len(main) > 1:
        one, other = kinds[main[0]][0], kinds[main[1]][0]
        raise ReportError(f"{other.path}: {a(other.kind)}, but {one.path} is "
                          f"{a(one.kind)}: one page shows one study; make a page for each")
    module, companions = STUDIES[main[0]]
    for kind, found in kinds.items():
        if kind != main[0] and kind not in companions:
            raise ReportError(f"{found[0].path}: {a(kind)} does not go with "
                              f"{a(main[0])}")
    return main[0], module, kinds


def _date():
    # SOURCE_DATE_EPOCH: the reproducible-builds convention for a fixed date.
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is not None and epoch.isdigit():
        moment = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
    else:
        moment = datetime.datetime.now(datetime.timezone.utc)
    return moment.strftime("%Y-%m-%d %H:%M:%S UTC")


def _open_page(path):
    """The page's file, checked before any work. It appears complete under
    its name on commit(), or not at all, by the command's own rules (a link
    is followed and stays, a replaced page keeps its mode, /dev/stdout and
    "-" write to standard output)."""
    try:
        return _block._OutputFile(path)
    except OSError as e:
        raise ReportError(str(e)) from e


def make_report(inputs, output, *, seed=None, title=None, command_line=None):
    """make_report(inputs, output, *, seed=None, title=None, command_line=None) -> str

    Reads the command's files `inputs` (paths), recognises what each one is,
    and writes the page of their study to `output`. `seed` states the
    study's seed on the page where the inputs do not carry it (a campaign
    report carries its run seeds, and a seed given must give them);
    `title` replaces the page's title; `command_line` is what the page says
    made it (by default this call). Returns the page's path.

    Raises ReportError for a bad input, with the file, line and column.
    """
    inputs = [os.fspath(p) for p in inputs]
    output = os.fspath(output)
    if not inputs:
        raise ReportError("no input: give one or more of the command's output files")
    for p in inputs:
        if os.path.exists(output) and os.path.exists(p) and os.path.samefile(p, output):
            raise ReportError(f"{output}: is also an input; the page would overwrite it")
    if seed is not None and not (isinstance(seed, int) and 0 <= seed < 2 ** 64):
        raise ReportError(f"seed {seed!r}: expected a whole number from 0 to 2^64 - 1")
    with _open_page(output) as page_file:
        tables = []
        try:
            for p in inputs:
                tables.append(read_table(p))
            kind, module, by_kind = _study(tables)
            page = Page(kind, "", "")
            # The page reads its inputs' rows as it goes, a chunk at a time;
            # what it did not need is still read through, to check it and
            # hash it.
            module.build(page, by_kind, seed=seed)
            for t in tables:
                t.finish()
            # A campaign's rows have told of a wrong seed by now; any report
            # states its own.
            for t in tables:
                recorded = (getattr(t, "provenance", None) or {}).get("seed")
                if seed is not None and recorded is not None and recorded != seed:
                    raise ReportError(f"{t.path}: made with seed {recorded} (its provenance), "
                                      f"not the seed {seed} given")
        finally:
            for t in tables:
                t.close()
        if title:
            page.title = title
        if command_line is None:
            command_line = (f"vesperlanthorn.report.make_report({inputs!r}, {output!r}"
                            + (f", seed={seed!r}" if seed is not None else "") + ")")
        provenance = Provenance(command_line, __version__, _date(), tables, seed)
        page_file.write(page.render(provenance))
        try:
            page_file.commit()
        except OSError as e:
            raise ReportError(str(e)) from e
    return output


def main(argv=None):
    import argparse

    argv = sys.argv[1:] if argv is None else list(argv)
    parser = argparse.ArgumentParser(
        prog="python3 -m vesperlanthorn.report",
        description="Writes one self-contained HTML page for a study from the command's outputs.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="the command's files: run -o (then --twin-output), the scenario, "
                             "--diff, a fault script; a campaign, sweep or upset report (with "
                             "upset --census --curves); fly -o (with its MISSION.toml)")
    parser.add_argument("-o", "--output", required=True, metavar="REPORT.html")
    parser.add_argument("--seed", type=int, help="the study's seed, stated on the page")
    parser.add_argument("--title", help="the page's title instead of the one made from the inputs")
    a = parser.parse_args(argv)
    command_line = "python3 -m vesperlanthorn.report " + shlex.join(argv)
    try:
        make_report(a.inputs, a.output, seed=a.seed, title=a.title, command_line=command_line)
    except ReportError as e:
        print(f"vesperlanthorn.report: {e}", file=sys.stderr)
        return 2
    # Not into the page when the page takes standard output.
    print(f"vesperlanthorn.report: wrote {a.output}",
          file=sys.stderr if _block._output_descriptor(a.output) == 1 else sys.stdout)
    return 0

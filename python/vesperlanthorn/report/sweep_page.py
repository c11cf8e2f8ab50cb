"""The page of a fault-site sweep (`sweep -o`): the heat map of mode × site,
coloured by leaking runs, and every leaking pair with its kinds and its
reproducer."""

import math
import os

import numpy as np

from matplotlib import colormaps
from matplotlib.colors import to_hex

from .. import _block
from .inputs import CATEGORIES, KIND_COLUMNS, KIND_NAMES, ReportError
from .page import Cell, code, facts, h, num, table
from .text import exact, kinds_text

HEATMAP_CSS = """
.heatmap { border-collapse: separate; border-spacing: 1px; margin: .3rem 0 .6rem; }
.heatmap th, .heatmap td { border: 0; padding: 0; white-space: nowrap; overflow-wrap: normal; }
.heatmap th.cat { text-align: center; font-size: .8rem; border-bottom: 2px solid var(--ink); }
.heatmap th.site { font: 9px/1.2 ui-monospace, monospace; text-align: center; color: var(--muted);
  background: none; width: 11px; min-width: 11px; font-size: 8px; letter-spacing: -.5px; }
.heatmap th.mode { padding: 0 .5rem 0 0; font-size: .8rem; text-align: right; background: #fff;
  position: sticky; left: 0; z-index: 1; }
.heatmap td.cell { width: 11px; min-width: 11px; height: 26px; }
td.case { min-width: 16rem; }
td.repro { min-width: 18rem; }
td.case .mono { font-size: .8em; }
.heatmap td.cell a { display: block; width: 100%; height: 100%; }
.heatmap .first { border-left: 3px solid #fff; }
.swatches { display: flex; gap: .15rem; align-items: center; font-size: .8rem; flex-wrap: wrap; }
.swatches span.s { display: inline-block; width: 1.4rem; height: .9rem; }
@media print {
  .heatmap td.cell, .heatmap th.site { width: 6px; min-width: 6px; height: 14px; }
  .heatmap tr.sites { display: none; }
}
"""
EMPTY = "#eef0f3"


def _colour(leaking, top):
    if leaking == 0:
        return EMPTY
    return to_hex(colormaps["YlOrRd"](0.2 + 0.8 * math.log1p(leaking) / math.log1p(top)))


def _sites():
    """(category, site, element) in the sweep's order."""
    return [(c, i + 1, e) for c, names in zip(CATEGORIES, _block.FAULT_SITES)
            for i, e in enumerate(names)]


FIRST_CASE = (("first_family", "first_index", "first_variant")
              + tuple("first_" + c for c in _block.SCENARIO_COLUMNS[:20]))


class _Cells:
    """The (mode, site) cells, gathered row by row as the chunks pass, with
    the check that the rows are whole modes, each with every site (and copy
    and bit) in the sweep's order."""

    def __init__(self, t, rows):
        self.t, self.sites = t, _sites()
        self.bits, self.modes = [], []
        self.cells = {}  # (mode, category, site) -> [element, leaking, runs, kinds, outputs, rows]
        self.rows = rows

    def _layout(self, c):
        t = self.t
        if t.flip:
            mode, site, copy, bit = c["mode"], c["site"], c["copy"], c["bit"]
            for row in range(c.rows):
                if mode[row] != mode[0] or site[row] != 1 or copy[row] != 1:
                    break
                self.bits.append(int(bit[row]))
        self.cases = int(c["cases"][0])
        self.per_site = [(c, b) for c in (1, 2, 3) for b in self.bits] if t.flip else [None]
        self.block = len(self.sites) * len(self.per_site)
        if self.rows % self.block:
            raise ReportError(f"{t.path}: {self.rows} rows is not a whole number of modes of "
                              f"{self.block} rows: rows are missing")

    def add(self, c):
        if c.start == 0:
            self._layout(c)
        t, block, per_site = self.t, self.block, self.per_site
        names = ("mode", "category", "site", "element", "cases", "leaking_fresh", "leaking_warm",
                 "outputs") + KIND_COLUMNS + (("copy", "bit") if t.flip else ())
        columns = {name: c[name] for name in names}
        columns = {name: v.tolist() if isinstance(v, np.ndarray) else v for name, v in columns.items()}
        first_case = None
        for i in range(c.rows):
            row = c.start + i
            if row % block == 0:
                self.modes.append(columns["mode"][i])
            category, site, element = self.sites[(row % block) // len(per_site)]
            got = (columns["mode"][i], columns["category"][i], columns["site"][i], columns["element"][i])
            want = (self.modes[-1], category, site, element)
            if t.flip:
                got += (columns["copy"][i], columns["bit"][i])
                want += per_site[row % len(per_site)]
            if got != want or (len(self.modes) > 1 and self.modes[-1] <= self.modes[-2]):
                raise ReportError(f"{c.where(i)}: expected the row of mode {want[0]}, {category} site "
                                  f"{site} ({element}) here: rows missing or out of order")
            key = got[:3]
            cell = self.cells.setdefault(key, [element, 0, 0, [0] * 4, set(), []])
            leaking = columns["leaking_fresh"][i] + columns["leaking_warm"][i]
            cell[1] += leaking
            cell[2] += 2 * columns["cases"][i]
            for j, k in enumerate(KIND_COLUMNS):
                cell[3][j] += columns[k][i]
            cell[4].update(o for o in columns["outputs"][i].split("|") if o)
            if leaking:
                # What the page shows of a leaking row: its flip, and for the
                # pair's first one its case.
                record = {"mode": got[0], "category": category, "site": site, "element": element}
                if t.flip:
                    record.update(copy=got[4], bit=got[5])
                if not cell[5]:
                    first_case = first_case or {name: c[name] for name in FIRST_CASE}
                    record.update((name, first_case[name][i]) for name in FIRST_CASE)
                cell[5].append(record)


def _reproducer(t, r):
    name = f"mode{r['mode']}-{r['category']}-site{r['site']}"
    copy, value = 1, str(r["site"])
    if t.flip:
        name += f"-copy{r['copy']}-bit{r['bit']}"
        copy, value = r["copy"], f"flip:{r['bit']}"
    step = "1" if r["first_variant"] == "fresh" else "1 + K"
    return (name, f"{step},{r['element']},{copy},{value}",
            f"vesperlanthorn run DIR/{name}.scenario.csv --fault-script DIR/{name}.faults.csv --twin")


def _case_text(r):
    values = exact([r["first_" + c] for c in _block.SCENARIO_COLUMNS[:20]])
    ports, at = [], 0
    for port, width in enumerate((3, 4, 3, 4, 3, 3)):
        ports.append(f"in{port} ({', '.join(values[at:at + width])})")
        at += width
    return " ".join(ports)


def build(page, tables, seed=None):
    t = tables["sweep"][0]
    if len(tables["sweep"]) > 1:
        raise ReportError(f"{tables['sweep'][1].path}: a second sweep report; one page shows one sweep")
    gathered = _Cells(t, t.count_rows())
    for chunk in t.chunks():
        gathered.add(chunk)
    modes, bits, cells = gathered.modes, gathered.bits, gathered.cells
    top = max([c[1] for c in cells.values()] + [1])
    leaking_pairs = [k for k, c in cells.items() if c[1]]
    page.title = f"Sweep: {os.path.basename(t.path)}"
    page.lead = (f"{len(leaking_pairs)} of {len(cells)} (mode, site) pairs leak: one "
                 + ("bit flip" if t.flip else "injector write")
                 + " reaches the outputs past the votes.")
    page.seeds.append(("seed", "none drawn at run time: the sweep's random cases come from a fixed "
                               "seed of its own, its axis cases are exact"))
    by_mode = ", ".join(f"mode {m}: {sum(1 for k in leaking_pairs if k[0] == m)}" for m in modes)
    by_kind = [(k, sum(1 for c in cells.values() if c[3][i])) for i, k in enumerate(KIND_NAMES)]
    items = [("modes", h(", ".join(map(str, modes)))), ("sites", h(f"{len(_sites())} per mode "
             f"({', '.join(f'{c} {len(n)}' for c, n in zip(CATEGORIES, _block.FAULT_SITES))})")),
             ("cases", h(f"{gathered.cases}, each fresh and warm"))]
    if t.flip:
        items.append(("bit flips", h(f"copies 1 to 3, bits {', '.join(map(str, bits))}")))
    items += [("leaking pairs", h(f"{len(leaking_pairs)} of {len(cells)} ({by_mode})")),
              ("pairs by kind", h(kinds_text(by_kind)))]
    page.section("Summary", facts(items))

    groups = [(c, len(n)) for c, n in zip(CATEGORIES, _block.FAULT_SITES)]
    head = ['<tr><th class="mode" rowspan="2" scope="col">mode</th>'] + [
        f'<th class="cat first" colspan="{n}" scope="colgroup">{c} ({n})</th>' for c, n in groups]
    head.append("</tr><tr class=sites>")
    for category, site, _ in _sites():
        head.append(f'<th class="site{" first" if site == 1 else ""}" scope="col">{site}</th>')
    body = []
    for m in modes:
        body.append(f'<tr><th class="mode" scope="row">mode {m}</th>')
        for category, site, element in _sites():
            element, leaking, runs, kinds, outputs, rows = cells[(m, category, site)]
            kinds_shown = kinds_text(zip(KIND_NAMES, kinds))
            title = (f"mode {m}, {category} site {site} ({element}): {leaking} of {runs} runs leak"
                     + (f"; {kinds_shown}; outputs {' '.join(sorted(outputs))}" if leaking else ""))
            anchor = f"pair-{m}-{category}-{site}"
            inner = (f'<a href="#{anchor}" aria-label="{h(title)}"></a>' if leaking else "")
            body.append(f'<td class="cell{" first" if site == 1 else ""}" data-mode="{m}" '
                        f'data-category="{category}" data-site="{site}" data-element="{h(element)}" '
                        f'data-leaking="{leaking}" data-kinds="{h(kinds_shown if leaking else "")}" '
                        f'style="background:{_colour(leaking, top)}" title="{h(title)}">{inner}</td>')
        body.append("</tr>")
    swatches = "".join(f'<span class="s" style="background:{_colour(v, top)}"></span>{v}'
                       for v in sorted({0, 1, max(1, round(math.sqrt(top))), top}))
    page.css += HEATMAP_CSS
    heatmap = (f'<div class="scroll"><table class="heatmap" id="heatmap"><thead>{"".join(head)}</tr>'
               f'</thead><tbody>{"".join(body)}</tbody></table></div>'
               f'<div class="swatches">leaking runs: {swatches}</div>'
               "<p class=note>Each cell is one (mode, site): the injector's site in that mode, "
               f"{'every copy and bit flipped' if t.flip else 'its own write into copy 1'}, on every "
               "case fresh and warm, against the fault-free twin. Hover over a cell for its kinds; a "
               "leaking cell links to its row below.</p>")
    page.section("Where one fault leaks", heatmap, section_id="map")

    rows = []
    for key in leaking_pairs:
        element, leaking, runs, kinds, outputs, pair_rows = cells[key]
        first = pair_rows[0]
        name, fault_row, command = _reproducer(t, first)
        flips = (" ".join(f"c{r['copy']}b{r['bit']}" for r in pair_rows) if t.flip else "")
        rows.append([
            Cell(h(key[0]), attrs=f' id="pair-{key[0]}-{key[1]}-{key[2]}"'),
            Cell(f"{h(key[1])} {key[2]}<br>{code(element)}", sort=f"{CATEGORIES.index(key[1])}{key[2]:03d}"),
            num(leaking, f"{leaking} of {runs}"),
            kinds_text(zip(KIND_NAMES, kinds)), Cell(code(" ".join(sorted(outputs)), command=True)),
            Cell(h(f"{first['first_family']} case {first['first_index']}, "
                   f"{first['first_variant']}") + (f"<br>flips {h(flips)}" if flips else "")
                 + f'<br><span class="mono">{h(_case_text(first))}</span>', attrs=' class="case"'),
            Cell(f"fault row {code(fault_row)}<br>{code(command, command=True)}",
                 attrs=' class="repro"')])
    sweep_command = (f"vesperlanthorn sweep --modes {','.join(map(str, modes))} --examples DIR"
                     + (f" --flip {','.join(map(str, bits))}" if t.flip else ""))
    intro = ("<p>Every leaking pair, its first leaking case and the fault row that reproduces it. "
             f"{code(sweep_command, command=True)} (with the sweep's own --cases and --steps) "
             "writes each reproducer as DIR/NAME.scenario.csv and DIR/NAME.faults.csv; the "
             "command in the last column then shows the same differences. K is the sweep's "
             "--steps (30 unless given).</p>")
    page.section("Leaking pairs", intro + (table(
        ["mode", "site", "leaking runs", "kinds (runs)", "outputs", "first leaking case",
         "reproducer"], rows, numeric=(0, 2), table_id="leaks")
        if rows else "<p class=ok>No (mode, site) pair leaks: every single fault was masked.</p>"))

"""The page of a fault campaign (`campaign -o`): the outcome shares with
their exact intervals, the differing runs by kind, the latent corruption per
store, and the worst runs with the command that repeats each."""

import os

import numpy as np

from .. import _block
from . import figures
from .inputs import CATEGORIES, KIND_COLUMNS, KIND_NAMES, OUTCOMES, STORES, ReportError
from .page import Cell, code, facts, figure, h, num, table
from .text import counted, exact1, interval, kinds_text, percent

STORE_NAMES = ("InputStore", "OutputStore", "StateStore", "ParameterStore", "SignalStore (shared)")
SEVERITY = {"changed": 3, "within-tolerance": 2, "zero-sign": 1, "masked": 0}
WORST_SHOWN = 10


DIFFERING_COLUMNS = tuple("differing_" + c for c in KIND_COLUMNS)
SUMMED = (("faults",) + tuple("faults_" + c for c in CATEGORIES)
          + ("script_writes", "differing_outputs", "nan_outputs") + DIFFERING_COLUMNS
          + ("differing_within_tolerance",))
#: The columns the page reads; the sites' counts are only checked.
USED = (("run", "seed", "steps", "first_differing_step", "outputs", "outcome") + SUMMED
        + tuple(f"latent_{s}" for s in STORES) + tuple(f"latent_max_diff_{s}" for s in STORES))
_SEVERITY_BY_CODE = np.array([SEVERITY[o] for o in OUTCOMES])
_MASKED = OUTCOMES.index("masked")


class _Totals:
    """What the page shows of a campaign, gathered a chunk of runs at a time:
    counts, sums, the latent histograms and the worst runs."""

    def __init__(self, t, seed):
        self.path, self.seed = t.path, seed
        self.n = 0
        self.steps = None
        self.first_seed = self.last_seed = None
        self.outcomes = np.zeros(len(OUTCOMES), dtype=np.int64)
        self.sums = dict.fromkeys(SUMMED, 0)
        self.with_kind = dict.fromkeys(DIFFERING_COLUMNS + ("differing_within_tolerance",), 0)
        self.latent = {s: [0, 0, np.zeros(1, dtype=np.int64), False, None] for s in STORES}
        self.faults = None  # (first, all equal to it, smallest)
        self.worst = []  # (key, record), best first, at most WORST_SHOWN

    def add(self, c):
        runs, seeds, steps = c["run"], c["seed"], c["steps"]
        if self.seed is not None:
            for row in range(c.rows):
                expected = _block._campaign_run_seed(self.seed, int(runs[row]))
                if expected != seeds[row]:
                    raise ReportError(f"{c.where(row)}: run {runs[row]} has seed {seeds[row]}, but "
                                      f"campaign seed {self.seed} gives it {expected}: not this "
                                      "campaign's seed")
        if self.steps is None:
            self.steps = int(steps[0])
        other = np.flatnonzero(steps != self.steps)
        if other.size:
            raise ReportError(f"{c.where(int(other[0]))}: runs of different lengths: not one campaign")
        if self.first_seed is None:
            self.first_seed = int(seeds[0])
        self.last_seed = int(seeds[-1])
        self.n += c.rows
        codes = c.values("outcome")
        self.outcomes += np.bincount(codes, minlength=len(OUTCOMES))
        for name in SUMMED:
            self.sums[name] += int(c[name].sum())
        for name in self.with_kind:
            self.with_kind[name] += int(np.sum(c[name] > 0))
        for store in STORES:
            counts, largest = c[f"latent_{store}"], c[f"latent_max_diff_{store}"]
            entry = self.latent[store]
            entry[0] += int(counts.sum())
            entry[1] += int(np.sum(counts > 0))
            histogram = np.bincount(counts)
            if histogram.size > entry[2].size:
                histogram[:entry[2].size] += entry[2]
                entry[2] = histogram
            else:
                entry[2][:histogram.size] += histogram
            entry[3] = entry[3] or bool(np.any(np.isnan(largest)))
            top = np.max(largest)
            entry[4] = top if entry[4] is None else np.max([entry[4], top])
        faults = c["faults"]
        first = int(faults[0]) if self.faults is None else self.faults[0]
        same = bool(np.all(faults == first)) and (self.faults is None or self.faults[1])
        smallest = int(faults.min()) if self.faults is None else min(self.faults[2], int(faults.min()))
        self.faults = (first, same, smallest)
        self._worst(c, codes)

    def _worst(self, c, codes):
        rows = np.flatnonzero(codes != _MASKED)
        if not rows.size:
            return
        severity = _SEVERITY_BY_CODE[codes[rows]]
        differing = c["differing_outputs"][rows]
        order = np.lexsort((rows, -differing, -severity))[:WORST_SHOWN]
        first_steps = c.values("first_differing_step")[0]
        outputs, outcomes = c["outputs"], OUTCOMES
        for i in order:
            r = int(rows[i])
            first = int(first_steps[r])
            record = {"run": int(c["run"][r]), "seed": int(c["seed"][r]), "outcome": outcomes[codes[r]],
                      "differing_outputs": int(differing[i]), "outputs": outputs[r],
                      "first_differing_step": None if first < 0 else first,
                      "kinds": [(k, int(c[col][r])) for k, col in zip(KIND_NAMES, DIFFERING_COLUMNS)]}
            self.worst.append(((-int(severity[i]), -int(differing[i]), c.start + r), record))
        self.worst.sort(key=lambda w: w[0])
        del self.worst[WORST_SHOWN:]


def _share_rows(totals):
    """(label, k): the summary's outcome lines, in its order."""
    n = totals.n
    masked, zero, within = (int(totals.outcomes[OUTCOMES.index(o)])
                            for o in ("masked", "zero-sign", "within-tolerance"))
    rows = [("masked to the bit", masked), ("masked except zero signs", masked + zero)]
    if within or totals.with_kind["differing_within_tolerance"]:
        rows.append(("masked within the tolerance", masked + zero + within))
    rows.append(("real change", n - masked - zero - within))
    kinds = [("with a pi-flip", totals.with_kind["differing_pi_flip"]),
             ("with a sign-flip", totals.with_kind["differing_sign_flip"]),
             ("with another value", totals.with_kind["differing_other"])]
    return rows, kinds


def _interval_figure(rows, n, name, title, colour):
    fig, (ax,) = figures.new_figure(8, 0.5 + 0.42 * len(rows))
    labels = []
    for i, (label, k) in enumerate(rows):
        low, high = _block._share_interval95(k, n)
        share = k / n
        ax.plot([100 * low, 100 * high], [i, i], color=colour, lw=2.2, solid_capstyle="butt")
        ax.plot([100 * share], [i], "o", color=colour, ms=6)
        labels.append((100 * high, ax.annotate(f"{k} of {n}  {percent(share)}  {interval(low, high)}",
                                               (100 * high, i), xytext=(6, 0),
                                               textcoords="offset points", va="center", fontsize=8)))
    ax.set_yticks(range(len(rows)), [label for label, _ in rows])
    ax.set_ylim(len(rows) - 0.5, -0.5)
    ax.set_xlim(0, 135)
    figures.keep_labels_inside(fig, ax, labels, 135)
    ax.set_xticks(range(0, 101, 20))
    ax.set_xlabel("share of runs, % (dot), with its 95 % Clopper-Pearson interval (bar)")
    ax.set_title(title, loc="left")
    return figures.to_svg(fig, name, title)


def _latent_figure(totals):
    fig, axes = figures.new_figure(10, 2.6, cols=len(STORES), sharex=False, sharey=True)
    for ax, store, title in zip(axes, STORES, STORE_NAMES):
        histogram = totals.latent[store][2]
        top = int(np.flatnonzero(histogram)[-1])
        # The runs per count of elements, drawn as the histogram of the counts.
        ax.hist(np.arange(top + 1), bins=np.arange(top + 2) - 0.5, weights=histogram[:top + 1],
                color="#5a7fa8", rwidth=0.85 if top < 40 else 1.0)
        ax.set_title(title, fontsize=8)
        ax.set_xlabel("elements per run", fontsize=8)
    axes[0].set_ylabel("runs")
    return figures.to_svg(fig, "latent", "Latent corruption per store")


def _scenario_faults(scenario):
    """(rows, faults asked for) of a scenario, read through."""
    rows = faults = 0
    for c in scenario.chunks(("in7", "in8")):
        rows += c.rows
        faults += int(np.sum(np.where(c["in7"] == 1, c["in8"], 0)))
    return rows, faults


def _reproducers(t, totals, scenario, script):
    """The `run` command per run, and notes on what it assumes."""
    steps = totals.steps
    first, same, smallest = totals.faults

    def only(value):  # every run had `value` faults
        return same and first == value
    notes = []
    if scenario is not None:
        rows, asked = _scenario_faults(scenario)
        if rows != steps:
            raise ReportError(f"{scenario.path}: {rows} rows, but the runs of {t.path} have "
                              f"{steps} steps: not the campaign's scenario")
        source = [scenario.path]
        overridden = not only(asked)
    else:
        builtin = _block.default_scenario()
        is_builtin = steps == len(builtin) and only(int(np.sum(builtin[builtin[:, 21] == 1, 22])))
        source = [] if is_builtin else ["SCENARIO.csv"]
        overridden = False
        notes.append("assuming the built-in scenario (no scenario file given)" if is_builtin else
                     "SCENARIO.csv stands for the campaign's scenario: give it to the report to "
                     "fill it in")
    if overridden:
        k = smallest // steps if steps else 0
        notes.append(f"the campaign set in7 = 1, in8 = {k} in every step (--faults {k}); run them on "
                     "a copy of the scenario with those two columns, or let the campaign write "
                     "seed-free reproducers with --examples DIR")
    extra = []
    if totals.sums["script_writes"] > 0:
        extra = ["--fault-script", script.path if script is not None else "FAULTS.csv"]
        if script is None:
            notes.append("FAULTS.csv stands for the campaign's --fault-script file")

    def command(run_seed):
        return " ".join(["vesperlanthorn", "run"] + source + ["--seed", str(run_seed)]
                        + extra + ["--twin"])
    return command, notes


def build(page, tables, seed=None):
    t = tables["campaign"][0]
    if len(tables["campaign"]) > 1:
        raise ReportError(f"{tables['campaign'][1].path}: a second campaign report; one page "
                          "shows one campaign")
    scenario = (tables.get("scenario") or [None])[0]
    script = (tables.get("fault-script") or [None])[0]
    totals = _Totals(t, seed)
    for chunk in t.chunks(USED):
        totals.add(chunk)
    n, steps, sums = totals.n, totals.steps, totals.sums
    rows, kinds = _share_rows(totals)
    masked = rows[0][1]
    low, high = _block._share_interval95(masked, n)
    page.title = f"Campaign: {os.path.basename(t.path)}"
    page.lead = (f"{counted(n, 'run')} of {steps} steps; {masked} masked to the bit "
                 f"({percent(masked / n)}, 95 % interval {interval(low, high)}).")
    page.seeds.append(("run seeds", h(f"srand per run, the report's seed column: run 0 {totals.first_seed}"
                                      + (f", run {n - 1} {totals.last_seed}" if n > 1 else ""))))
    total = sums["faults"]
    per_category = ", ".join(f"{c} {sums['faults_' + c]}" for c in CATEGORIES)
    differing = sums["differing_outputs"]
    value_kinds = [(k, sums[col]) for k, col in zip(KIND_NAMES, DIFFERING_COLUMNS)]
    value_kinds.append(("within tolerance", sums["differing_within_tolerance"]))
    page.section("Summary", facts([
        ("runs", h(f"{n}, {steps} steps each")),
        ("faults injected", h(f"{total}, {total / n:.1f} per run ({per_category})")),
        ("fault-script writes", h(sums["script_writes"])),
        ("differing outputs", h(f"{differing} of {9 * steps * n} output values ({kinds_text(value_kinds)})")),
        ("NaN outputs", h(sums["nan_outputs"])),
    ]))
    if total == 0 and sums["script_writes"] == 0:
        page.section("Outcome", "<p class=bad>Not tested: no fault was injected in any run.</p>")
    else:
        share_table = table(["outcome", "runs", "share", "95 % interval (Clopper-Pearson)"],
                            [[label, num(k, f"{k} of {n}"), num(k / n, percent(k / n)),
                              interval(*_block._share_interval95(k, n))] for label, k in rows + kinds],
                            sortable=False, numeric=(1, 2), table_id="outcomes")
        page.section("Outcome",
                     figure(_interval_figure(rows, n, "outcome", "Runs by outcome", "#0b5cad"),
                            "Each run's outputs against the golden run's, bit for bit (two NaNs "
                            "count as the same value). The intervals are exact binomial ones, "
                            "as the command's summary gives them.", "outcome"),
                     figure(_interval_figure(kinds, n, "kinds", "Runs with a real change, by kind",
                                             "#b3261e"),
                            "A run can show several kinds.", "kinds"),
                     share_table)
    latent_rows = []
    for store, name in zip(STORES, STORE_NAMES):
        elements, runs, _, has_nan, largest = totals.latent[store]
        top = float("nan") if has_nan else float(largest)
        latent_rows.append([name, num(elements), num(runs), num(top, code(exact1(top)))])
    page.section("Latent corruption",
                 figure(_latent_figure(totals), "Elements each run left with copy 1 alone wrong at the "
                        "end (copies 2 and 3 agree), per store: hidden by the votes, waiting for a "
                        "second fault.", "latent"),
                 table(["store", "elements", "runs", "largest |copy 1 − copy 2|"], latent_rows,
                       numeric=(1, 2, 3), table_id="latent"))
    command, notes = _reproducers(t, totals, scenario, script)
    rows = []
    for _, r in totals.worst:
        shown_kinds = kinds_text(r["kinds"])
        first = r["first_differing_step"]
        rows.append([num(r["run"]), num(r["seed"]), r["outcome"],
                     num(r["differing_outputs"]), shown_kinds, num(first, h("" if first is None else first)),
                     Cell(code(r["outputs"].replace("|", " "), command=True)),
                     Cell(code(command(r["seed"]), command=True), attrs=' class="repro"')])
    body = (table(["run", "seed", "outcome", "differing values", "kinds", "first step", "outputs",
                   "reproducer"], rows, numeric=(0, 1, 3, 5), table_id="worst")
            if rows else "<p class=ok>No run differs from the golden run.</p>")
    note = "".join(f"<p class=note>Reproducers: {h(x)}.</p>" for x in notes)
    page.css += "td.repro { min-width: 20rem; }\n"
    page.section("Worst runs", f"<p>The runs that differ most: real changes first, then by "
                 f"differing values; at most {WORST_SHOWN}.</p>" + body + note)

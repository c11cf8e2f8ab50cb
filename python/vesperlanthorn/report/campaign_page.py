"""The page of a fault campaign (`campaign -o`): the outcome shares with
their exact intervals, the differing runs by kind, the latent corruption per
store, and the worst runs with the command that repeats each."""

import os

import numpy as np

from .. import _block
from . import figures
from .inputs import CATEGORIES, KIND_NAMES, STORES, ReportError
from .page import Cell, code, facts, figure, h, num, table
from .text import counted, exact1, interval, kinds_text, percent

STORE_NAMES = ("InputStore", "OutputStore", "StateStore", "ParameterStore", "SignalStore (shared)")
SEVERITY = {"changed": 3, "within-tolerance": 2, "zero-sign": 1, "masked": 0}
WORST_SHOWN = 10


def _share_rows(t):
    """(label, k): the summary's outcome lines, in its order."""
    outcome = t["outcome"]
    n = t.rows
    masked = sum(1 for o in outcome if o == "masked")
    zero = sum(1 for o in outcome if o == "zero-sign")
    within = sum(1 for o in outcome if o == "within-tolerance")
    rows = [("masked to the bit", masked), ("masked except zero signs", masked + zero)]
    if within or np.any(t["differing_within_tolerance"] > 0):
        rows.append(("masked within the tolerance", masked + zero + within))
    rows.append(("real change", n - masked - zero - within))
    kinds = [("with a pi-flip", int(np.sum(t["differing_pi_flip"] > 0))),
             ("with a sign-flip", int(np.sum(t["differing_sign_flip"] > 0))),
             ("with another value", int(np.sum(t["differing_other"] > 0)))]
    return rows, kinds


def _interval_figure(rows, n, name, title, colour):
    fig, (ax,) = figures.new_figure(8, 0.5 + 0.42 * len(rows))
    for i, (label, k) in enumerate(rows):
        low, high = _block._share_interval95(k, n)
        share = k / n
        ax.plot([100 * low, 100 * high], [i, i], color=colour, lw=2.2, solid_capstyle="butt")
        ax.plot([100 * share], [i], "o", color=colour, ms=6)
        ax.annotate(f"{k} of {n}  {percent(share)}  {interval(low, high)}", (100 * high, i),
                    xytext=(6, 0), textcoords="offset points", va="center", fontsize=8)
    ax.set_yticks(range(len(rows)), [label for label, _ in rows])
    ax.set_ylim(len(rows) - 0.5, -0.5)
    ax.set_xlim(0, 135)
    ax.set_xticks(range(0, 101, 20))
    ax.set_xlabel("share of runs, % (dot), with its 95 % Clopper-Pearson interval (bar)")
    ax.set_title(title, loc="left")
    return figures.to_svg(fig, name, title)


def _latent_figure(t):
    fig, axes = figures.new_figure(10, 2.6, cols=len(STORES), sharex=False, sharey=True)
    for ax, store, title in zip(axes, STORES, STORE_NAMES):
        counts = t[f"latent_{store}"]
        top = int(counts.max())
        ax.hist(counts, bins=np.arange(top + 2) - 0.5, color="#5a7fa8",
                rwidth=0.85 if top < 40 else 1.0)
        ax.set_title(title, fontsize=8)
        ax.set_xlabel("elements per run", fontsize=8)
    axes[0].set_ylabel("runs")
    return figures.to_svg(fig, "latent", "Latent corruption per store")


def _scenario_faults(scenario):
    return int(np.sum(np.where(scenario["in7"] == 1, scenario["in8"], 0)))


def _reproducers(t, scenario, script):
    """The `run` command per run, and notes on what it assumes."""
    steps = int(t["steps"][0])
    faults = set(t["faults"].tolist())
    notes = []
    if scenario is not None:
        if scenario.rows != steps:
            raise ReportError(f"{scenario.path}: {scenario.rows} rows, but the runs of {t.path} have "
                              f"{steps} steps: not the campaign's scenario")
        source = [scenario.path]
        overridden = faults != {_scenario_faults(scenario)}
    else:
        builtin = _block.default_scenario()
        is_builtin = steps == len(builtin) and faults == {int(np.sum(builtin[builtin[:, 21] == 1, 22]))}
        source = [] if is_builtin else ["SCENARIO.csv"]
        overridden = False
        notes.append("assuming the built-in scenario (no scenario file given)" if is_builtin else
                     "SCENARIO.csv stands for the campaign's scenario: give it to the report to "
                     "fill it in")
    if overridden:
        k = sorted(faults)[0] // steps if steps else 0
        notes.append(f"the campaign set in7 = 1, in8 = {k} in every step (--faults {k}); run them on "
                     "a copy of the scenario with those two columns, or let the campaign write "
                     "seed-free reproducers with --examples DIR")
    extra = []
    if np.any(t["script_writes"] > 0):
        extra = ["--fault-script", script.path if script is not None else "FAULTS.csv"]
        if script is None:
            notes.append("FAULTS.csv stands for the campaign's --fault-script file")

    def command(row):
        return " ".join(["vesperlanthorn", "run"] + source + ["--seed", str(int(t["seed"][row]))]
                        + extra + ["--twin"])
    return command, notes


def _check_seed(t, seed):
    for row in range(t.rows):
        expected = _block._campaign_run_seed(seed, int(t["run"][row]))
        if expected != t["seed"][row]:
            raise ReportError(f"{t.where(row)}: run {t['run'][row]} has seed {t['seed'][row]}, but "
                              f"campaign seed {seed} gives it {expected}: not this campaign's seed")


def build(page, tables, seed=None):
    t = tables["campaign"][0]
    if len(tables["campaign"]) > 1:
        raise ReportError(f"{tables['campaign'][1].path}: a second campaign report; one page "
                          "shows one campaign")
    scenario = (tables.get("scenario") or [None])[0]
    script = (tables.get("fault-script") or [None])[0]
    if seed is not None:
        _check_seed(t, seed)
    n = t.rows
    steps = int(t["steps"][0])
    if np.any(t["steps"] != steps):
        raise ReportError(f"{t.where(int(np.flatnonzero(t['steps'] != steps)[0]))}: runs of "
                          "different lengths: not one campaign")
    rows, kinds = _share_rows(t)
    masked = rows[0][1]
    low, high = _block._share_interval95(masked, n)
    page.title = f"Campaign: {os.path.basename(t.path)}"
    page.lead = (f"{counted(n, 'run')} of {steps} steps; {masked} masked to the bit "
                 f"({percent(masked / n)}, 95 % interval {interval(low, high)}).")
    page.seeds.append(("run seeds", h(f"srand per run, the report's seed column: run 0 {t['seed'][0]}"
                                      + (f", run {n - 1} {t['seed'][n - 1]}" if n > 1 else ""))))
    total = int(t["faults"].sum())
    per_category = ", ".join(f"{c} {int(t['faults_' + c].sum())}" for c in CATEGORIES)
    differing = int(t["differing_outputs"].sum())
    value_kinds = [(k, int(t["differing_" + k.replace("-", "_")].sum())) for k in KIND_NAMES]
    value_kinds.append(("within tolerance", int(t["differing_within_tolerance"].sum())))
    page.section("Summary", facts([
        ("runs", h(f"{n}, {steps} steps each")),
        ("faults injected", h(f"{total}, {total / n:.1f} per run ({per_category})")),
        ("fault-script writes", h(int(t["script_writes"].sum()))),
        ("differing outputs", h(f"{differing} of {9 * steps * n} output values ({kinds_text(value_kinds)})")),
        ("NaN outputs", h(int(t["nan_outputs"].sum()))),
    ]))
    if total == 0 and int(t["script_writes"].sum()) == 0:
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
        counts = t[f"latent_{store}"]
        largest = t[f"latent_max_diff_{store}"]
        top = float(np.nanmax(largest)) if not np.any(np.isnan(largest)) else float("nan")
        latent_rows.append([name, num(int(counts.sum())), num(int(np.sum(counts > 0))),
                            num(top, code(exact1(top)))])
    page.section("Latent corruption",
                 figure(_latent_figure(t), "Elements each run left with copy 1 alone wrong at the "
                        "end (copies 2 and 3 agree), per store: hidden by the votes, waiting for a "
                        "second fault.", "latent"),
                 table(["store", "elements", "runs", "largest |copy 1 − copy 2|"], latent_rows,
                       numeric=(1, 2, 3), table_id="latent"))
    command, notes = _reproducers(t, scenario, script)
    order = sorted(range(n), key=lambda r: (-SEVERITY[t["outcome"][r]], -int(t["differing_outputs"][r]), r))
    worst = [r for r in order if t["outcome"][r] != "masked"][:WORST_SHOWN]
    rows = []
    for r in worst:
        shown_kinds = kinds_text([(k, int(t["differing_" + k.replace("-", "_")][r])) for k in KIND_NAMES])
        first = t["first_differing_step"][r]
        rows.append([num(int(t["run"][r])), num(int(t["seed"][r])), t["outcome"][r],
                     num(int(t["differing_outputs"][r])), shown_kinds, num(first, h("" if first is None else first)),
                     Cell(code(t["outputs"][r].replace("|", " "), command=True)),
                     Cell(code(command(r), command=True), attrs=' class="repro"')])
    body = (table(["run", "seed", "outcome", "differing values", "kinds", "first step", "outputs",
                   "reproducer"], rows, numeric=(0, 1, 3, 5), table_id="worst")
            if rows else "<p class=ok>No run differs from the golden run.</p>")
    note = "".join(f"<p class=note>Reproducers: {h(x)}.</p>" for x in notes)
    page.css += "td.repro { min-width: 20rem; }\n"
    page.section("Worst runs", f"<p>The runs that differ most: real changes first, then by "
                 f"differing values; at most {WORST_SHOWN}.</p>" + body + note)

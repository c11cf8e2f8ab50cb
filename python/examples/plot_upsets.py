#!/usr/bin/env python3
"""Runs `vesperlanthorn upset` on the built-in scenario and plots the share
of runs with a wrong output against the upset rate, on log-log axes, for the
TMR block, the TMR block with the scrub what-if, and the single copy,
each point with its 95 % Clopper-Pearson interval.

    python3 plot_upsets.py OUT.png [--runs N] [--rates R1,R2,...]
                           [--scrub-every K] [--seed S] [--command PATH]

The command is taken from --command, else from $VESPERLANTHORN_COMMAND, else
`vesperlanthorn` on PATH. The report is written beside the picture
(OUT.csv) and the command's summary is printed.
"""

import argparse
import csv
import os
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402

DEFAULT_RATES = "1e-9,3e-9,1e-8,3e-8,1e-7,3e-7,1e-6,3e-6,1e-5,3e-5,1e-4"

# Label, colour, marker and a small sideways shift, so that points and
# intervals at the same rate stay apart.
STYLE = {
    "single-copy": ("single copy (no redundancy)", "tab:red", "o", 0.92),
    "tmr": ("TMR block", "tab:blue", "s", 1.0),
    "tmr-scrubbed": ("TMR block, scrub every {k} steps (what-if)", "tab:green", "^", 1.08),
}


def run_study(command, out_csv, runs, rates, scrub_every, seed):
    args = [command, "upset", "--rates", rates, "--runs", str(runs), "--seed", str(seed),
            "--scrub-every", str(scrub_every), "-o", out_csv]
    done = subprocess.run(args, capture_output=True, text=True)
    sys.stdout.write(done.stdout)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise SystemExit(f"{' '.join(args)} failed with status {done.returncode}")
    with open(out_csv, newline="") as f:
        # The report's first lines ("# ...") say where it comes from.
        return list(csv.DictReader(line for line in f if not line.startswith("# ")))


def plot(rows, out_png, runs, scrub_every):
    fig, ax = plt.subplots(figsize=(8, 6), constrained_layout=True)
    for implementation, (label, colour, marker, shift) in STYLE.items():
        mine = [r for r in rows if r["implementation"] == implementation]
        rate = [float(r["rate"]) * shift for r in mine]
        share = [float(r["failed_share"]) for r in mine]
        low = [float(r["failed_low"]) for r in mine]
        high = [float(r["failed_high"]) for r in mine]
        seen = [i for i, s in enumerate(share) if s > 0 and rate[i] > 0]
        ax.errorbar([rate[i] for i in seen], [share[i] for i in seen],
                    yerr=[[share[i] - low[i] for i in seen], [high[i] - share[i] for i in seen]],
                    color=colour, marker=marker, ms=5, lw=1.4, capsize=3,
                    label=label.format(k=scrub_every))
        # No failing run: only the upper end of the interval says something.
        none = [i for i, s in enumerate(share) if s == 0 and rate[i] > 0]
        if none:
            ax.plot([rate[i] for i in none], [high[i] for i in none], ls="none", marker="v",
                    mfc="none", color=colour, ms=6)
    # Guides proportional to the rate and to its square, through the point
    # with the most failures that is still a small share (below 10 %).
    for implementation, power, text in (("single-copy", 1, "∝ rate"), ("tmr", 2, "∝ rate²")):
        small = [r for r in rows if r["implementation"] == implementation
                 and 0 < float(r["failed_share"]) < 0.1]
        if not small:
            continue
        anchor = max(small, key=lambda r: float(r["failed_share"]))
        x0, y0 = float(anchor["rate"]), float(anchor["failed_share"])
        xs = [x0 / 100, x0]
        ax.plot(xs, [y0 * (x / x0) ** power for x in xs], color="grey", ls=":", lw=1)
        ax.annotate(text, (x0, y0), color="grey", fontsize=8, xytext=(8, -12),
                    textcoords="offset points")
    ax.plot([], [], ls="none", marker="v", mfc="none", color="black",
            label="no failing run: upper end of the 95 % interval")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_ylim(top=1.5)
    ax.set_xlabel("upset rate λ per bit per control step")
    ax.set_ylabel("share of runs with a wrong output")
    bits = {r["implementation"]: r["bits"] for r in rows}
    ax.set_title(f"Bit-flip upsets, built-in scenario (400 steps), {runs} runs per point\n"
                 f"bits the upsets can hit: TMR block {bits.get('tmr')}, "
                 f"single copy {bits.get('single-copy')}; error bars: 95 % Clopper-Pearson intervals",
                 fontsize=10)
    ax.grid(True, which="both", alpha=0.25)
    ax.legend(loc="upper left", fontsize=8)
    fig.savefig(out_png, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("png")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--rates", default=DEFAULT_RATES)
    parser.add_argument("--scrub-every", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--command", default=os.environ.get("VESPERLANTHORN_COMMAND", "vesperlanthorn"))
    a = parser.parse_args()
    out_csv = os.path.splitext(a.png)[0] + ".csv"
    rows = run_study(a.command, out_csv, a.runs, a.rates, a.scrub_every, a.seed)
    plot(rows, a.png, a.runs, a.scrub_every)


if __name__ == "__main__":
    main()

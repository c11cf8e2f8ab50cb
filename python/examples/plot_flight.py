#!/usr/bin/env python3
"""Flies the built-in mission of `vesperlanthorn fly` with the block in the
loop and plots the body rate and the pointing error against time, with the
phases (modes) labelled and the spells of fault injection shaded.

    python3 plot_flight.py [OUT.png]     (default: flight.png)

The module must be importable: PYTHONPATH=<build>/python.
"""

import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import vesperlanthorn as vl  # noqa: E402

MODE_NAMES = {0: "mode 0: field-rate detumble", 1: "mode 1: two rotations",
              2: "mode 2: reference frame", 3: "no law"}


def spans(mask):
    """(first, end) index pairs of every run of True."""
    edges = np.flatnonzero(np.diff(np.concatenate([[0], mask.astype(np.int8), [0]])))
    return list(zip(edges[::2], edges[1::2]))


def main(out_png):
    flight = vl.fly(seed=1, twin=True)  # as `vesperlanthorn fly --seed 1`
    t = flight.trajectory
    s = flight.summary
    time = t["time_s"]
    rate = np.degrees(np.sqrt(t["rate_x_rad_s"] ** 2 + t["rate_y_rad_s"] ** 2 + t["rate_z_rad_s"] ** 2))
    error = np.degrees(t["pointing_error_rad"])
    faulty = (t["in7"] == 1) & (t["in8"] > 0)

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(11, 7), constrained_layout=True)
    for ax in (top, bottom):
        for i, (first, end) in enumerate(spans(faulty)):
            ax.axvspan(time[first], time[end - 1], color="tab:red", alpha=0.12,
                       label="faults injected" if i == 0 else None)
        for phase in s["phases"][1:]:
            ax.axvline(phase["start_s"], color="gray", lw=0.8, ls=":")
        ax.grid(True, which="both", alpha=0.3)
        ax.set_yscale("log")

    top.plot(time, rate, lw=1.0, color="tab:blue", label="body rate")
    for phase in s["phases"]:
        if phase["mode"] == 0:
            top.hlines(phase["rate_threshold_deg_s"], phase["start_s"], phase["end_s"],
                       color="tab:blue", lw=0.8, ls="--",
                       label=f'detumbled below {phase["rate_threshold_deg_s"]:g} deg/s')
    top.set_ylabel("body rate [deg/s]")
    top.legend(loc="upper right", fontsize=8)

    pointing = ~np.isnan(error)
    bottom.plot(time[pointing], error[pointing], lw=1.0, color="tab:green", label="pointing error")
    for phase in s["phases"]:
        if phase["bound_deg"] is not None:
            bottom.hlines(phase["bound_deg"], phase["start_s"], phase["end_s"], color="tab:green",
                          lw=0.8, ls="--", label=f'bound {phase["bound_deg"]:g} deg'
                          if phase is s["phases"][-1] else None)
    bottom.set_ylabel("pointing error [deg]")
    bottom.set_xlabel("time [s]")
    bottom.legend(loc="upper right", fontsize=8)

    # The phases along the top: name, mode, and what the summary says.
    labels, centres = [], []
    for phase in s["phases"]:
        centres.append((phase["start_s"] + phase["end_s"]) / 2)
        name = f'{phase["name"]}\n{MODE_NAMES[phase["mode"]]}'
        if phase["mode"] == 0:
            name += f'\ndetumbled after {phase["detumbled_after_s"]:.0f} s'
        elif phase["settled_after_s"] is not None:
            name += f'\n{phase["target"]}, settled after {phase["settled_after_s"]:.0f} s'
        labels.append(name)
    axis = top.secondary_xaxis("top")
    axis.set_xticks(centres, labels, fontsize=8)
    axis.tick_params(length=0)

    twin = s["twin"]
    verdict = ("identical to its fault-free twin, bit for bit" if twin["identical"]
               else f'left its twin at step {twin["first_step"]}')
    fig.suptitle(f'Vesperlanthorn flying the built-in mission (seed 1): {s["faults"]["total"]} faults '
                 f"injected, the flight {verdict}", fontsize=11)
    fig.savefig(out_png, dpi=110)
    print(f"wrote {out_png}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "flight.png")

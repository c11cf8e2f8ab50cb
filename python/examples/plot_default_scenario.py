#!/usr/bin/env python3
"""Runs the built-in scenario of `vesperlanthorn run` through the Python
module and plots the three voted outputs, with the steps in which faults are
injected shaded.

    python3 plot_default_scenario.py [OUT.png]     (default: default_scenario.png)

The module must be importable: PYTHONPATH=<build>/python.
"""

import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import vesperlanthorn as vl  # noqa: E402


def fault_spans(scenario):
    """(first, last + 1) of every run of steps with faults switched on."""
    faulty = np.concatenate([[False], scenario[:, 21] == 1, [False]])
    edges = np.flatnonzero(np.diff(faulty.astype(np.int8)))
    return list(zip(edges[::2], edges[1::2]))


def main(out_png):
    scenario = vl.default_scenario()
    vl.seed(1)  # the same draws as `vesperlanthorn run --seed 1`
    outputs = vl.run(scenario)
    steps = np.arange(len(scenario))

    titles = ["out0: command (mode 0: field-rate; modes 1, 2: axis laws)",
              "out1: field passed through by mode 0",
              "out2: Euler angles of the attitude error (modes 1, 2) [rad]"]
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(10, 8), constrained_layout=True)
    for port, ax in enumerate(axes):
        for first, end in fault_spans(scenario):
            ax.axvspan(first - 0.5, end - 0.5, color="tab:red", alpha=0.12,
                       label="faults injected (in7 = 1)" if port == 0 else None)
        for k in range(3):
            ax.plot(steps, outputs[:, 3 * port + k], lw=1.2, label=vl.OUTPUT_COLUMNS[3 * port + k])
        ax.set_title(titles[port], fontsize=10)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper right", fontsize=8, ncol=4)
    # out0 spans six decades (the first mode-0 step and the switch back to
    # mode 0 against the fine pointing of modes 1 and 2).
    axes[0].set_yscale("symlog", linthresh=1e-3)
    # The mode of each stretch, along the top.
    mode = scenario[:, 20]
    starts = np.r_[0, np.flatnonzero(np.diff(mode)) + 1]
    ends = np.r_[starts[1:], len(mode)]
    top = axes[0].secondary_xaxis("top")
    top.set_xticks((starts + ends - 1) / 2,
                   [f"mode {m:g}" if m in (0, 1, 2) else f"{m:g}: none" for m in mode[starts]],
                   fontsize=8)
    top.tick_params(length=0)
    for ax in axes:
        for first in starts[1:]:
            ax.axvline(first - 0.5, color="gray", lw=0.6, ls=":")
    axes[-1].set_xlabel("step")
    fig.suptitle("Vesperlanthorn: the built-in scenario (seed 1)")
    fig.savefig(out_png, dpi=110)
    print(f"wrote {out_png}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "default_scenario.png")

#!/usr/bin/env python3
"""Writes NaN-rich scenarios for the cross-build comparison.

nan_scenarios.py DIR [STEPS]: DIR/nan-<n>.csv for n = 1, 2, 3, each STEPS
rows (default 20000) from a fixed seed, so every run writes the same
files. The rows mix NaNs of both signs and with payloads, infinities,
signed zeros, exact axis values and ordinary numbers, every mode value
(the three laws, no law, NaN, fractions, negatives), and random faults in
some rows: everything whose NaN sign a compiler could choose.
"""
import os
import random
import sys

HEADER = ("in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,"
          "in3_0,in3_1,in3_2,in3_3,in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8")
SPECIAL = ["nan", "-nan", "nan(0x1)", "-nan(0x8000000000001)", "nan(0x4000000000000)",
           "inf", "-inf", "0", "-0", "1", "-1", "1e308", "-1e-320"]
MODES = ["0", "1", "2", "1", "2", "0", "3", "nan", "-0", "1.9", "-1", "2.5"]


def value(rng, special_share):
    p = rng.random()
    if p < special_share:
        return rng.choice(SPECIAL)
    if p < special_share + 0.1:
        return rng.choice(["0", "-0", "1", "-1", "0.5", "-0.5"])
    return repr(rng.uniform(-3.0, 3.0))


def write(path, seed, steps):
    rng = random.Random(seed)
    with open(path, "w", encoding="ascii") as f:
        f.write(HEADER + "\n")
        for step in range(steps):
            # Stretches with few specials give finite angles, delays and
            # mode-0 commands between the NaNs.
            share = 0.25 if (step // 500) % 2 == 0 else 0.01
            fields = [value(rng, share) for _ in range(20)]
            fields.append(rng.choice(MODES))
            fields.append("1,%d" % rng.randint(1, 4) if rng.random() < 0.1 else "0,0")
            f.write(",".join(fields) + "\n")


def main():
    directory = sys.argv[1]
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    os.makedirs(directory, exist_ok=True)
    for n in (1, 2, 3):
        write(os.path.join(directory, "nan-%d.csv" % n), 2024 + n, steps)


if __name__ == "__main__":
    main()

"""Shared pieces of the module's tests.

Every test starts from the block as a fresh load of the library leaves it,
so the tests do not depend on their order although they share one block.
"""

import csv
import os
import struct
import subprocess

import numpy as np
import pytest

import vesperlanthorn as vl


@pytest.fixture(autouse=True)
def fresh_block():
    vl.restore(vl.BlockState())
    yield


def bits(a):
    """Bit patterns of a float64 array, so NaNs and signed zeros compare."""
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def double_from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def bits_of_double(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


_FRACTION = (1 << 52) - 1
_QUIET = 1 << 51


def format_double(x):
    """A double as the command's CSV files write it (round trip exact)."""
    x = float(x)
    if x != x:
        b = bits_of_double(x)
        sign = "-" if b >> 63 else ""
        payload = b & _FRACTION
        return sign + ("nan" if payload == _QUIET else "nan(0x%x)" % payload)
    return repr(x)


def parse_double(text):
    sign = 0
    if text[:1] in "+-":
        sign = 1 << 63 if text[0] == "-" else 0
        body = text[1:]
    else:
        body = text
    if body.startswith("nan"):
        payload = int(body[6:-1], 16) if body.startswith("nan(") else _QUIET
        return double_from_bits(sign | (0x7FF << 52) | payload)
    value = float(body)
    return -value if sign else value


def command():
    path = os.environ.get("VESPERLANTHORN_COMMAND")
    if not path:
        pytest.skip("VESPERLANTHORN_COMMAND (the built vesperlanthorn command) is not set")
    return path


def write_scenario(path, scenario):
    with open(path, "w", newline="") as f:
        f.write(",".join(vl.SCENARIO_COLUMNS) + "\n")
        for row in scenario:
            fields = [format_double(v) for v in row[:21]]
            fields += ["%d" % int(v) for v in row[21:]]
            f.write(",".join(fields) + "\n")


def read_outputs(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["step"] + list(vl.OUTPUT_COLUMNS)
    return np.array([[parse_double(v) for v in r[1:]] for r in rows[1:]],
                    dtype=np.float64).reshape(-1, 9)


def run_command(tmp_path, scenario, seed, stores=False, fault_script=None):
    """Runs `vesperlanthorn run` in its own process: outputs, and the stores
    dump as {(store, element, copy): value} when asked for."""
    scenario_csv = tmp_path / "scenario.csv"
    outputs_csv = tmp_path / "outputs.csv"
    stores_csv = tmp_path / "stores.csv"
    write_scenario(scenario_csv, scenario)
    args = [command(), "run", str(scenario_csv), "-o", str(outputs_csv), "--seed", str(seed)]
    if stores:
        args += ["--stores", str(stores_csv)]
    if fault_script is not None:
        args += ["--fault-script", str(fault_script)]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    dump = None
    if stores:
        with open(stores_csv, newline="") as f:
            reader = csv.reader(f)
            assert next(reader) == ["store", "element", "copy", "value"]
            dump = {(s, e, c): v for s, e, c, v in reader}
    return read_outputs(outputs_csv), dump

"""The command's .npy files in numpy and pandas: np.load and
pd.DataFrame(np.load(...)) read what `run` writes (field names, dtypes,
values bit for bit), and `run` reads what np.save writes."""

import csv
import subprocess

import numpy as np
import pandas as pd

import vesperlanthorn as vl
from conftest import bits, command, double_from_bits, parse_double, read_outputs, write_scenario

# NaN payloads of both signs, -0, inf, subnormals: patterns that must survive.
SPECIAL = [double_from_bits(b) for b in (0x7FF8000000000ABC, 0xFFF8000000000001,
                                         0x8000000000000000, 0x7FF0000000000000, 1,
                                         0x800FFFFFFFFFFFFF)]

SCENARIO_DTYPE = np.dtype([(c, "<f8") for c in vl.SCENARIO_COLUMNS[:21]] +
                          [("in7", "<u4"), ("in8", "<u4")])
OUTPUT_DTYPE = np.dtype([("step", "<u8")] + [(c, "<f8") for c in vl.OUTPUT_COLUMNS])


def scenario():
    """The built-in tour's first 200 steps with special values sprinkled in."""
    s = vl.default_scenario()[:200].copy()
    for i in range(0, 200, 7):
        s[i, i % 20] = SPECIAL[i % len(SPECIAL)]
    return s


def run(*args):
    subprocess.run([command(), *map(str, args)], check=True, stdout=subprocess.DEVNULL)


def test_numpy_and_pandas_read_what_run_writes(tmp_path):
    write_scenario(tmp_path / "s.csv", scenario())
    run("run", tmp_path / "s.csv", "--seed", 4, "-o", tmp_path / "o.npy", "--stores",
        tmp_path / "st.npy")
    run("run", tmp_path / "s.csv", "--seed", 4, "-o", tmp_path / "o.csv", "--stores",
        tmp_path / "st.csv")

    out = np.load(tmp_path / "o.npy")
    assert out.dtype == OUTPUT_DTYPE and out.shape == (200,)
    assert (out["step"] == np.arange(200)).all()
    expected = read_outputs(tmp_path / "o.csv")
    for k, name in enumerate(vl.OUTPUT_COLUMNS):
        assert (bits(out[name]) == bits(expected[:, k])).all(), name

    frame = pd.DataFrame(np.load(tmp_path / "o.npy"))
    assert list(frame.columns) == ["step", *vl.OUTPUT_COLUMNS]
    assert frame["step"].dtype == np.uint64 and frame["out0_0"].dtype == np.float64

    stores = pd.DataFrame(np.load(tmp_path / "st.npy"))
    assert list(stores.columns) == ["store", "element", "copy", "value"]
    assert stores["copy"].dtype == np.uint32 and stores["value"].dtype == np.float64
    with open(tmp_path / "st.csv", newline="") as f:
        rows = list(csv.reader(f))[1:]
    assert len(stores) == len(rows)
    assert list(stores["store"]) == [r[0] for r in rows]
    assert list(stores["element"]) == [r[1] for r in rows]
    assert list(stores["copy"]) == [int(r[2]) if r[2] else 0 for r in rows]
    assert (bits(stores["value"].to_numpy()) ==
            bits(np.array([parse_double(r[3]) for r in rows]))).all()


def test_run_reads_what_numpy_and_pandas_save(tmp_path):
    s = scenario()
    array = np.zeros(len(s), dtype=SCENARIO_DTYPE)
    for k, name in enumerate(vl.SCENARIO_COLUMNS):
        array[name] = s[:, k]
    np.save(tmp_path / "np.npy", array)
    # Through pandas and back: the dtypes stay those of the fields.
    np.save(tmp_path / "pd.npy", pd.DataFrame(array).to_records(index=False))
    write_scenario(tmp_path / "s.csv", s)

    run("run", tmp_path / "s.csv", "--seed", 9, "-o", tmp_path / "csv.csv")
    for name in ("np", "pd"):
        run("run", tmp_path / f"{name}.npy", "--seed", 9, "-o", tmp_path / f"{name}.csv")
        assert (tmp_path / f"{name}.csv").read_bytes() == (tmp_path / "csv.csv").read_bytes()
    run("convert", tmp_path / "np.npy", "-o", tmp_path / "back.npy")
    assert (bits(np.load(tmp_path / "back.npy")[vl.SCENARIO_COLUMNS[0]]) ==
            bits(array[vl.SCENARIO_COLUMNS[0]])).all()


def test_a_plain_float_array_is_refused(tmp_path):
    np.save(tmp_path / "plain.npy", np.zeros((4, 23)))
    r = subprocess.run([command(), "run", str(tmp_path / "plain.npy")], capture_output=True,
                       text=True)
    assert r.returncode == 2
    assert "plain.npy: a plain array of '<f8'" in r.stderr

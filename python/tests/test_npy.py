"""The command's .npy files in numpy and pandas: np.load and
pd.DataFrame(np.load(...)) read what `run` writes (field names, dtypes,
values bit for bit), and `run` reads what np.save writes."""

import csv
import subprocess

import numpy as np
import pandas as pd
import pytest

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


STORES_DTYPE = np.dtype([("store", "<U16"), ("element", "<U32"), ("copy", "<u4"), ("value", "<f8")])

# Names a CSV field and a '<U' field both hold: UTF-8 of every length, a
# TAB, each field's full width (16 and 32 characters, more bytes than that).
NAMES = [("Störe", "élément\tzwei", 1), ("信号", "😀" * 32, 0), ("ü" * 16, "x", 3)]


def test_stores_names_round_trip_through_numpy_as_characters(tmp_path):
    csv_text = "store,element,copy,value\n" + "".join(
        f"{s},{e},{c or ''},0.5\n" for s, e, c in NAMES)
    (tmp_path / "st.csv").write_bytes(csv_text.encode())
    run("convert", tmp_path / "st.csv", "-o", tmp_path / "st.npy")
    got = np.load(tmp_path / "st.npy")
    assert got.dtype == STORES_DTYPE
    assert [(r["store"], r["element"], int(r["copy"])) for r in got] == NAMES

    ours = np.array([(s, e, c, 0.5) for s, e, c in NAMES], dtype=STORES_DTYPE)
    np.save(tmp_path / "np.npy", ours)
    for name in ("st", "np"):
        run("convert", tmp_path / f"{name}.npy", "-o", tmp_path / f"{name}-back.csv")
        assert (tmp_path / f"{name}-back.csv").read_bytes() == csv_text.encode()


def refused(tmp_path, name):
    r = subprocess.run([command(), "convert", str(tmp_path / name), "-o", str(tmp_path / "out.csv")],
                       capture_output=True)
    assert not (tmp_path / "out.csv").exists()
    return r.returncode, r.stderr.decode("utf-8", "replace")


# What a '<U' field holds that a CSV field cannot, as numpy writes it.
@pytest.mark.parametrize("element, message", [
    ("in0Elem0\0junk", "row 2: character 9 of a text is a NUL with more text after it"),
    ("a,b", "row 2: character 2 of a text is a comma, which CSV cannot hold"),
    ("a\nb", "row 2: character 2 of a text is a line end"),
    ("a\rb", "row 2: character 2 of a text is a line end"),
], ids=["NUL inside", "comma", "LF", "CR"])
def test_numpy_text_csv_cannot_hold_is_refused(tmp_path, element, message):
    np.save(tmp_path / "st.npy", np.array([("s", "e", 1, 0.0), ("s", element, 1, 0.0)], STORES_DTYPE))
    code, stderr = refused(tmp_path, "st.npy")
    assert code == 2 and "st.npy: " + message in stderr


def test_a_code_point_beyond_unicode_is_refused(tmp_path):
    np.save(tmp_path / "st.npy", np.array([("s", "e", 1, 0.0)], STORES_DTYPE))
    data = bytearray((tmp_path / "st.npy").read_bytes())
    at = data.index("s".encode("utf-32-le"), 64)
    data[at:at + 4] = (0x110000).to_bytes(4, "little")
    (tmp_path / "st.npy").write_bytes(bytes(data))
    code, stderr = refused(tmp_path, "st.npy")
    assert code == 2 and "row 1: character 1 of a text is U+110000, no Unicode character" in stderr


@pytest.mark.parametrize("field, message", [
    (b"in0Elem0\0junk", r'"in0Elem0\0junk" holds a NUL (character 9), which a .npy text cannot hold'),
    (b"caf\xe9", "is not UTF-8 (byte 4)"),
    (b"\xc0\xaf", "is not UTF-8 (byte 1)"),  # an overlong '/'
    (b"\xed\xa0\x80", "is not UTF-8 (byte 1)"),  # a surrogate
    ("ü".encode() * 33, "is longer than 32 characters"),
], ids=["NUL", "Latin-1", "overlong", "surrogate", "33 characters"])
def test_csv_text_a_npy_field_cannot_hold_is_refused(tmp_path, field, message):
    (tmp_path / "st.csv").write_bytes(b"store,element,copy,value\nInputStore," + field + b",1,0\n")
    r = subprocess.run([command(), "convert", str(tmp_path / "st.csv"), "-o", str(tmp_path / "st.npy")],
                       capture_output=True)
    assert r.returncode == 2
    assert "st.csv:2: column 2 (element): " in r.stderr.decode("utf-8", "replace")
    assert message in r.stderr.decode("utf-8", "replace")
    assert not (tmp_path / "st.npy").exists()

"""read_scenario() and read_outputs() read the command's files exactly, and
run() takes what pandas reads from them."""

import subprocess

import numpy as np
import pytest

import vesperlanthorn as vl
from conftest import bits, command, double_from_bits, read_outputs, write_scenario
from test_run import SEED, mixed_scenario

HEADER = ",".join(vl.SCENARIO_COLUMNS) + "\n"
# Awkward spellings: a signed zero in a column of whole numbers, a NaN
# payload, a negative NaN, a hex float, the smallest subnormal, a decimal
# that a fast parser may round the wrong way.
AWKWARD = HEADER + (
    "-0,nan(0x1),0x1.8p+1,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,0,0\n"
    "0,-nan,4.9406564584124654e-324,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,1,3\r\n"
    "\n"
    "1,2.2250738585072011e-308,0.30000000000000004,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,0,0"
)


def test_read_scenario_keeps_every_bit(tmp_path):
    path = tmp_path / "awkward.csv"
    path.write_text(AWKWARD)
    s = vl.read_scenario(path)
    assert s.shape == (3, 23) and s.dtype == np.float64
    expected = [0x8000_0000_0000_0000, 0x7FF0_0000_0000_0001, 0x4008_0000_0000_0000,
                0x0000_0000_0000_0000, 0xFFF8_0000_0000_0000, 0x0000_0000_0000_0001,
                0x3FF0_0000_0000_0000, 0x000F_FFFF_FFFF_FFFF, 0x3FD3_3333_3333_3334]
    np.testing.assert_array_equal(bits(s[:, :3].ravel()), np.array(expected, dtype=np.uint64))
    assert list(s[:, 21:].ravel()) == [0, 0, 1, 3, 0, 0]
    # The frame form holds the same values, in7 and in8 as uint32.
    pandas = pytest.importorskip("pandas")
    frame = vl.read_scenario(path, as_frame=True)
    assert list(frame.columns) == list(vl.SCENARIO_COLUMNS)
    assert frame["in7"].dtype == np.uint32 and frame["in0_0"].dtype == np.float64
    np.testing.assert_array_equal(bits(frame.iloc[:, :21].to_numpy()), bits(s[:, :21]))
    # pandas' own reader makes -0 an integer 0 and leaves the payload as text.
    plain = pandas.read_csv(path)
    assert plain["in0_0"].dtype == np.int64 and plain["in0_1"].dtype == object


def test_run_on_read_files_is_the_command_and_read_outputs_reads_its_output(tmp_path):
    scenario = mixed_scenario()
    scenario_csv = tmp_path / "scenario.csv"
    outputs_csv = tmp_path / "out.csv"
    write_scenario(scenario_csv, scenario)
    subprocess.run([command(), "run", str(scenario_csv), "-o", str(outputs_csv), "--seed", str(SEED)],
                   check=True, stdout=subprocess.DEVNULL)
    np.testing.assert_array_equal(bits(vl.read_scenario(scenario_csv)), bits(scenario))
    expected = vl.read_outputs(outputs_csv)
    np.testing.assert_array_equal(bits(expected), bits(read_outputs(outputs_csv)))
    vl.seed(SEED)
    np.testing.assert_array_equal(bits(vl.run(vl.read_scenario(scenario_csv))), bits(expected))

    pytest.importorskip("pandas")
    vl.restore(vl.BlockState())
    vl.seed(SEED)
    frame = vl.run(vl.read_scenario(scenario_csv, as_frame=True), as_frame=True)
    read = vl.read_outputs(outputs_csv, as_frame=True)
    assert list(frame.columns) == list(vl.OUTPUT_COLUMNS) == list(read.columns)
    assert frame.index.name == read.index.name == "step"
    assert list(frame.index) == list(read.index) == list(range(len(scenario)))
    np.testing.assert_array_equal(bits(frame.to_numpy()), bits(read.to_numpy()))


def test_run_takes_the_integer_columns_pandas_reads(tmp_path):
    pandas = pytest.importorskip("pandas")
    # Values that every float parser reads exactly, and columns of whole
    # numbers, which pandas makes int64.
    rows = HEADER + "".join(
        "%s,%s,0.5,1,0,0,0,%d,1,0,1,0,0,0,0,1,0,0,0,-1,%d,%d,%d\n"
        % (0.25 * (i % 5) + 1, 0.125 * i, i % 3, (i // 10) % 3, i % 2, i % 4) for i in range(60))
    path = tmp_path / "ints.csv"
    path.write_text(rows)
    frame = pandas.read_csv(path)
    assert frame["in1_0"].dtype == np.int64 and frame["in6"].dtype == np.int64
    vl.seed(3)
    from_pandas = vl.run(frame)
    vl.restore(vl.BlockState())
    vl.seed(3)
    exact = vl.run(vl.read_scenario(path))
    np.testing.assert_array_equal(bits(from_pandas), bits(exact))
    vl.restore(vl.BlockState())
    vl.seed(3)
    np.testing.assert_array_equal(bits(vl.run(frame.to_numpy())), bits(exact))  # float64 matrix
    # An all-integer scenario as an int64 matrix is the same as in float64.
    whole = frame.round().astype(np.int64).to_numpy()
    assert whole.dtype == np.int64
    vl.restore(vl.BlockState())
    vl.seed(3)
    from_ints = vl.run(whole)
    vl.restore(vl.BlockState())
    vl.seed(3)
    np.testing.assert_array_equal(bits(from_ints), bits(vl.run(whole.astype(np.float64))))


OUTPUT_HEADER = "step," + ",".join(vl.OUTPUT_COLUMNS) + "\n"


@pytest.mark.parametrize("read, text, message", [
    (vl.read_scenario, HEADER + "1,2\n", "bad.csv:2: expected 23 columns, found 2"),
    (vl.read_scenario, HEADER.replace("in3_1", "in3_9"), "bad.csv:1: wrong header: column 12 is \"in3_9\""),
    (vl.read_scenario, "", "bad.csv: the file is empty"),
    (vl.read_scenario, HEADER + "0,0,0,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,zero,0,0\n",
     "bad.csv:2: column 21 (in6): expected a double"),
    (vl.read_outputs, "step,out0_0\n", "bad.csv:1: wrong header"),
    (vl.read_outputs, OUTPUT_HEADER + "0,1,2,3,4,5,6,7,8,9\n2,1,2,3,4,5,6,7,8,9\n",
     "bad.csv:3: column 1 (step): expected step 1, found \"2\""),
    (vl.read_outputs, OUTPUT_HEADER + "0,1,2,3,4,x,6,7,8,9\n",
     "bad.csv:2: column 6 (out1_1): expected a double, found \"x\""),
], ids=["columns", "header", "empty", "double", "output header", "step", "output double"])
def test_a_bad_file_names_the_file_line_and_column(tmp_path, read, text, message):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    with pytest.raises(ValueError) as raised:
        read(path)
    assert message in str(raised.value)


def test_files_that_cannot_be_read_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        vl.read_scenario(tmp_path / "missing.csv")
    with pytest.raises(IsADirectoryError):
        vl.read_outputs(tmp_path)
    with pytest.raises(FileNotFoundError):
        vl.run(vl.default_scenario()[:3], faults=tmp_path / "missing.csv")

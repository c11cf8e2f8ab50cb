"""Every bad argument raises, and leaves the block and the generator as
they were."""

import ctypes
import struct

import numpy as np
import pytest

import vesperlanthorn as vl

libc = ctypes.CDLL(None)

GOOD = vl.default_scenario()[30:45].copy()  # crosses into the fault steps


def with_row(row, column, value):
    s = GOOD.copy()
    s[row, vl.SCENARIO_COLUMNS.index(column)] = value
    return s


def int_scenario(row, column, value):
    s = GOOD.astype(np.int64)
    s[row, vl.SCENARIO_COLUMNS.index(column)] = value
    return s


def mapping(**changes):
    m = {name: GOOD[:, j].copy() for j, name in enumerate(vl.SCENARIO_COLUMNS)}
    for name, value in changes.items():
        if value is None:
            del m[name]
        else:
            m[name] = value
    return m


def with_flag(flag):
    """The bytes of a state whose firstCallFlag (the last four bytes) is `flag`."""
    return vl.BlockState().to_bytes()[:-4] + struct.pack("=i", flag)


V3, V4 = [0.0, 0.0, 1.0], [1.0, 0.0, 0.0, 0.0]
STEP = [V3, V4, V3, V4, V3, V3, 1.0, 1, 2]


def step_with(i, value):
    args = list(STEP)
    args[i] = value
    return lambda: vl.step(*args)


CASES = [
    # run(): shape, dtype, fault columns
    ("run 22 columns", lambda: vl.run(GOOD[:, :22]), ValueError, "shape (N, 23)"),
    ("run 1-D", lambda: vl.run(GOOD[0]), ValueError, "got shape (23,)"),
    ("run int64 beyond 2^53", lambda: vl.run(int_scenario(2, "in0_1", 2**53 + 1)),
     ValueError, "row 2, column 'in0_1': 9007199254740993 is not exactly a double"),
    ("run uint64 2^64-1", lambda: vl.run(mapping(in2_2=np.full(15, 2**64 - 1, np.uint64))),
     ValueError, "row 0, column 'in2_2': 18446744073709551615 is not exactly a double"),
    ("run float32", lambda: vl.run(GOOD.astype(np.float32)), ValueError, "float32"),
    ("run big-endian", lambda: vl.run(GOOD.astype(">f8")), ValueError, "native byte order"),
    ("run in7 fraction", lambda: vl.run(with_row(7, "in7", 1.5)), ValueError, "row 7, column 'in7': 1.5"),
    ("run in7 NaN", lambda: vl.run(with_row(3, "in7", np.nan)), ValueError, "row 3, column 'in7'"),
    ("run in8 negative", lambda: vl.run(with_row(14, "in8", -1.0)), ValueError, "row 14, column 'in8'"),
    ("run in8 2^32", lambda: vl.run(with_row(0, "in8", 2.0**32)), ValueError, "4294967296.0"),
    ("run no array", lambda: vl.run("scenario"), ValueError, "shape"),
    ("run list of text", lambda: vl.run([["0"] * 23]), ValueError, "dtype float64 or an integer"),
    ("run faults not rows", lambda: vl.run(GOOD, faults=5), TypeError, "faults must be"),
    ("run faults short row", lambda: vl.run(GOOD, faults=[(1, "in0Elem0", 1)]), ValueError,
     "faults[0] must hold 4 values"),
    ("run faults beyond", lambda: vl.run(GOOD, faults=[(0, "in0Elem0", 1, 2.0), (15, "in0Elem0", 1, 2.0)]),
     ValueError, "faults[1]: step 15 is beyond the scenario, which has 15 steps (0 to 14)"),
    ("run faults negative", lambda: vl.run(GOOD, faults=[(-1, "in0Elem0", 1, 2.0)]), ValueError,
     "faults[0]: the step must not be negative, got -1"),
    ("run faults step 2^64", lambda: vl.run(GOOD, faults=[(2**64, "in0Elem0", 1, 2.0)]), ValueError,
     "faults[0]: step 18446744073709551616 is beyond the scenario, which has 15 steps (0 to 14)"),
    ("run faults step -2^64", lambda: vl.run(GOOD, faults=[(-2**64, "in0Elem0", 1, 2.0)]), ValueError,
     "faults[0]: the step must not be negative, got -18446744073709551616"),
    ("run faults element", lambda: vl.run(GOOD, faults=[(3, "mode1Integrater0", 2, 1.0)]), KeyError,
     "unknown element 'mode1Integrater0'; did you mean 'mode1Integrator0'?"),
    ("run faults copy", lambda: vl.run(GOOD, faults=[(3, "param5", 4, 1.0)]), ValueError,
     "faults[0]: the copy must be 1, 2 or 3"),
    ("run faults value", lambda: vl.run(GOOD, faults=[(3, "param5", 1, "x")]), TypeError,
     "faults[0]: the value must be a real number"),
    ("run faults missing file", lambda: vl.run(GOOD, faults="no-such-script.csv"), FileNotFoundError,
     "no-such-script.csv"),
    # run() with a mapping
    ("mapping missing", lambda: vl.run(mapping(in3_2=None)), KeyError, "no column 'in3_2'"),
    ("mapping unknown", lambda: vl.run(mapping(in9=GOOD[:, 0])), KeyError, "'in9'"),
    ("mapping length", lambda: vl.run(mapping(in5_1=GOOD[:-1, 0])), ValueError, "'in5_1' has 14 rows"),
    ("mapping 2-D", lambda: vl.run(mapping(in0_0=GOOD[:, :2])), ValueError, "one-dimensional"),
    ("mapping text column", lambda: vl.run(mapping(in1_0=np.array(["1"] * 15, object))),
     ValueError, "'in1_0' must have dtype float64 or an integer dtype (native byte order), got "
     "object (text a CSV reader left as it was? read_scenario()"),
    ("mapping in8 too large", lambda: vl.run(mapping(in8=np.full(15, 2**32, np.int64))),
     ValueError, "row 0, column 'in8': 4294967296"),
    ("mapping in7 negative", lambda: vl.run(mapping(in7=np.full(15, -1, np.int8))),
     ValueError, "column 'in7': -1"),
    ("mapping in7 bool", lambda: vl.run(mapping(in7=np.ones(15, bool))), ValueError, "bool"),
    # step()
    ("step in1 short", step_with(1, V3), ValueError, "in1 must hold 4 values"),
    ("step in0 2-D", step_with(0, [V3]), ValueError, "in0 must hold 3 values"),
    ("step in2 text", step_with(2, ["a", "b", "c"]), ValueError, "in2 must be float64"),
    ("step in4 string", step_with(4, "abc"), TypeError, "in4"),
    ("step in6 text", step_with(6, "1"), TypeError, "in6"),
    ("step in7 negative", step_with(7, -1), ValueError, "in7"),
    ("step in7 fraction", step_with(7, 1.5), ValueError, "in7"),
    ("step in8 2^32", step_with(8, 2**32), ValueError, "in8"),
    ("step in8 text", step_with(8, "2"), TypeError, "in8"),
    ("step row short", lambda: vl.step(GOOD[0, :22]), ValueError, "23 values"),
    ("step row in7 fraction", lambda: vl.step(with_row(0, "in7", 0.5)[0]), ValueError,
     "row[21] (in7) must be a whole number"),
    ("step writes element", lambda: vl.step(*STEP, writes=[("in0Elem9", 1, 1.0)]), KeyError,
     "step: writes[0]: unknown element 'in0Elem9'; did you mean 'in0Elem0', 'in0Elem1' or 'in0Elem2'?"),
    ("step writes row", lambda: vl.step(*STEP, writes=[("in0Elem0", 1)]), ValueError,
     "writes[0] must hold 3 values"),
    ("step writes text", lambda: vl.step(*STEP, writes="in0Elem0"), TypeError, "writes must be rows"),
    # read(), write()
    ("read unknown", lambda: vl.read("in9Elem0", 1), KeyError, "unknown element 'in9Elem0'"),
    ("read copy 0", lambda: vl.read("in0Elem0", 0), ValueError, "copy must be 1, 2 or 3"),
    ("read copy 4", lambda: vl.read("in0Elem0", 4), ValueError, "got 4"),
    ("read copy float", lambda: vl.read("in0Elem0", 1.0), TypeError, "copy"),
    ("write unknown", lambda: vl.write("nothing", 1, 1.0), KeyError, "'nothing'"),
    ("write copy 4", lambda: vl.write("param3", 4, 1.0), ValueError, "copy"),
    ("write text value", lambda: vl.write("param3", 1, "1.0"), TypeError, "real number"),
    # seed(), restore(), states
    ("seed negative", lambda: vl.seed(-1), ValueError, "0 to 4294967295"),
    ("seed 2^32", lambda: vl.seed(2**32), ValueError, "4294967296"),
    ("restore bytes", lambda: vl.restore(vl.snapshot().to_bytes()), TypeError, ""),
    ("state short bytes", lambda: vl.BlockState.from_bytes(b"123"), ValueError, "got 3"),
    ("state flag 2", lambda: vl.BlockState.from_bytes(with_flag(2)), ValueError, "firstCallFlag is 2"),
    ("state flag -1", lambda: vl.BlockState.from_bytes(with_flag(-1)), ValueError, "firstCallFlag is -1"),
    ("state flag max", lambda: vl.BlockState.from_bytes(with_flag(2**31 - 1)), ValueError,
     "firstCallFlag is 2147483647"),
    ("setstate flag", lambda: vl.BlockState().__setstate__(with_flag(2)), ValueError, "firstCallFlag is 2"),
    ("setstate junk", lambda: vl.BlockState().__setstate__("junk"), TypeError, "expected the bytes"),
]


@pytest.mark.parametrize("call, error, message", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_bad_arguments_raise_and_change_nothing(call, error, message):
    vl.run(vl.default_scenario()[:35])  # some state worth keeping
    vl.write("param5", 1, -0.0)
    before = vl.snapshot()
    vl.seed(11)
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)
    assert vl.snapshot() == before
    # No fault was drawn: the generator is where seed(11) put it.
    draws = [libc.rand() for _ in range(4)]
    vl.seed(11)
    assert draws == [libc.rand() for _ in range(4)]

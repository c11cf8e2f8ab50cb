"""Writes at the fault point from Python, against the command's --fault-script."""

import numpy as np
import pytest

import vesperlanthorn as vl
from conftest import bits, bits_of_double, double_from_bits, format_double, parse_double, run_command
from test_run import SEED, mixed_scenario

PAYLOAD = double_from_bits(0x7FF0_0000_0000_0ABC)  # a signalling NaN with a payload

# Rows (step, element, copy, value) in every category, several in one step
# and element (applied in order), with values a write() before step() could
# never bring to the law: the inputs and the output copies, which the step
# rewrites first.
ROWS = [
    (3, "in0Elem1", 1, 7.5), (3, "in0Elem1", 2, 7.5),          # two copies: through the vote
    (45, "in2Elem0", 1, -0.0), (45, "in2Elem0", 2, -0.0),
    (70, "modeInput", 1, 7.0), (70, "modeInput", 3, 7.0),      # no law in this step
    (90, "in1Elem3", 2, PAYLOAD),
    (130, "in3Elem0", 1, 0.0), (130, "in3Elem0", 1, 2.0),      # the last write wins
    (131, "out1Elem2", 1, 1e300), (131, "out1Elem2", 2, 1e300),
    (160, "mode2Integrator1", 3, float("-inf")),
    (200, "out2Elem0", 2, -5.0), (200, "out0ResultElem1", 1, 3.0),
    (250, "secondaryAxis0", 1, 21.0), (250, "secondaryAxis0", 2, 21.0),
    (251, "param12", 1, 0.0),
]


def script_file(tmp_path, rows=ROWS):
    path = tmp_path / "faults.csv"
    with open(path, "w") as f:
        f.write("step,element,copy,value\n")
        for step, element, copy, value in rows:
            f.write("%d,%s,%d,%s\n" % (step, element, copy, format_double(value)))
    return path


def by_steps(scenario, rows):
    outputs = []
    for i, r in enumerate(scenario):
        writes = [(e, c, v) for step, e, c, v in rows if step == i]
        out = vl.step(r[0:3], r[3:7], r[7:10], r[10:14], r[14:17], r[17:20], r[20],
                      int(r[21]), int(r[22]), writes=writes)
        outputs.append(np.concatenate(out))
    return np.array(outputs)


def test_writes_match_the_commands_fault_script(tmp_path):
    scenario = mixed_scenario()
    script = script_file(tmp_path)
    expected, dump = run_command(tmp_path, scenario, SEED, stores=True, fault_script=script)
    twin, _ = run_command(tmp_path, scenario, SEED)
    assert (bits(expected) != bits(twin)).any()  # the writes change outputs

    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(ROWS, columns=["step", "element", "copy", "value"])
    # Steps in any order; the rows of one step keep their order.
    last_step_first = sorted(ROWS, key=lambda row: -row[0])
    forms = {
        "path": lambda: vl.run(scenario, faults=script),
        "str path": lambda: vl.run(scenario, faults=str(script)),
        "rows": lambda: vl.run(scenario, faults=ROWS),
        "steps in any order": lambda: vl.run(scenario, faults=last_step_first),
        "data frame": lambda: vl.run(scenario, faults=frame),
        "step by step": lambda: by_steps(scenario, ROWS),
    }
    for name, form in forms.items():
        vl.restore(vl.BlockState())
        vl.seed(SEED)
        np.testing.assert_array_equal(bits(form()), bits(expected), err_msg=name)
        state = vl.snapshot()
        for (store, element, copy), text in dump.items():
            if store == "firstCallFlag" or (store == "SignalStore" and not copy):
                continue
            assert bits_of_double(vl.read(element, int(copy))) == bits_of_double(parse_double(text)), \
                (name, element, copy)
        assert state.first_call_flag == 1


def test_a_write_before_a_step_cannot_reach_an_input_but_a_fault_point_write_does():
    args = ([2.0, 0.0, 0.0], [1, 0, 0, 0], [1, 0, 0], [1, 0, 0, 0], [0, 1, 0], [0, 0, -1], 0.0, 0, 0)
    start = vl.snapshot()
    vl.write("in0Elem0", 1, 9.0)
    vl.write("in0Elem0", 2, 9.0)
    before = vl.step(*args)
    assert before.out1[0] == 2.0  # triplication overwrote both copies
    vl.restore(start)
    after = vl.step(*args, writes=[("in0Elem0", 1, 9.0), ("in0Elem0", 2, 9.0)])
    assert after.out1[0] == 9.0  # two copies outvote the third
    # One copy alone is outvoted, and stays behind in the stores.
    vl.restore(start)
    single = vl.step(*args, writes=[("in0Elem0", 3, 9.0)])
    assert single.out1[0] == 2.0 and vl.read("in0Elem0", 3) == 9.0


def test_step_takes_a_row_and_returns_a_named_tuple():
    scenario = vl.default_scenario()[35:60]
    vl.seed(5)
    rows = [vl.step(r) for r in scenario]
    vl.restore(vl.BlockState())
    vl.seed(5)
    ports = [vl.step(r[0:3], r[3:7], r[7:10], r[10:14], r[14:17], r[17:20], r[20], r[21], r[22])
             for r in scenario]
    for a, b in zip(rows, ports):
        assert isinstance(a, vl.StepOutputs) and a._fields == ("out0", "out1", "out2")
        for x, y in zip(a, b):
            np.testing.assert_array_equal(bits(x), bits(y))
    assert rows[0].out2 is rows[0][2]
    # An integer row is the same row.
    vl.restore(vl.BlockState())
    int_row = np.array([3, 0, 4, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0])
    a = vl.step(int_row)
    vl.restore(vl.BlockState())
    b = vl.step(int_row.astype(np.float64))
    np.testing.assert_array_equal(bits(np.concatenate(a)), bits(np.concatenate(b)))


# Flips in every front end as in the command's scripts: "flip:BIT" flips the
# copy as it is at that step, latent corruption included (bit 40 of a copy
# already written at step 120 flips the written value, not the clean one).
FLIP_ROWS = [
    (20, "in0Elem2", 1, "flip:63"), (20, "in0Elem2", 2, "flip:63"),  # a sign through the vote
    (120, "mode1Integrator0", 1, 3.5), (150, "mode1Integrator0", 1, "flip:40"),
    (180, "mode1Integrator0", 2, "flip:40"),
    (260, "param12", 3, "flip:0"), (260, "param12", 3, "flip:0"),    # twice: back as it was
]


def test_flip_rows_match_the_commands_flip_rows(tmp_path):
    scenario = mixed_scenario()
    path = tmp_path / "flips.csv"
    path.write_text("step,element,copy,value\n" + "".join(
        "%d,%s,%d,%s\n" % (s, e, c, v if isinstance(v, str) else format_double(v))
        for s, e, c, v in FLIP_ROWS))
    expected, dump = run_command(tmp_path, scenario, SEED, stores=True, fault_script=path)
    pandas = pytest.importorskip("pandas")
    forms = {
        "rows": lambda: vl.run(scenario, faults=FLIP_ROWS),
        "data frame": lambda: vl.run(scenario, faults=pandas.DataFrame(
            FLIP_ROWS, columns=["step", "element", "copy", "value"])),
        "step by step": lambda: by_steps(scenario, FLIP_ROWS),
    }
    for name, form in forms.items():
        vl.restore(vl.BlockState())
        vl.seed(SEED)
        np.testing.assert_array_equal(bits(form()), bits(expected), err_msg=name)
        for element in ("mode1Integrator0", "param12", "in0Elem2"):
            for copy in (1, 2, 3):
                assert bits_of_double(vl.read(element, copy)) == \
                    bits_of_double(parse_double(dump[("StateStore" if element.startswith("mode") else
                                                     "ParameterStore" if element.startswith("param")
                                                     else "InputStore", element, str(copy))])), \
                    (name, element, copy)


@pytest.mark.parametrize("value, error, words", [
    ("flip:64", ValueError, "flip:BIT needs a bit number 0 to 63"),
    ("flip:", ValueError, "flip:BIT needs a bit number 0 to 63"),
    ("flip:-1", ValueError, "flip:BIT needs a bit number 0 to 63"),
    ("flop:3", TypeError, "must be a real number or \"flip:BIT\""),
    ("0.5", TypeError, "must be a real number or \"flip:BIT\""),
])
def test_a_bad_flip_is_refused_naming_the_row(value, error, words):
    scenario = vl.default_scenario()[:10]
    for call in (lambda: vl.run(scenario, faults=[(1, "in0Elem0", 1, 2.0), (3, "in0Elem0", 1, value)]),
                 lambda: vl.step(scenario[0], writes=[("in0Elem0", 1, 2.0), ("in0Elem0", 1, value)])):
        with pytest.raises(error) as e:
            call()
        assert words in str(e.value) and "[1]" in str(e.value), str(e.value)


# firstCallFlag, the block's one int32 flag, in every front end as in the
# command's scripts: cleared at the fault point (by a flip or a value) the
# next step initialises the stores again; other values and the sign bit.
FLAG_ROWS = [
    (12, "firstCallFlag", 1, "flip:0"),
    (40, "firstCallFlag", 1, 0),
    (41, "mode1Integrator0", 2, 3.5),
    (70, "firstCallFlag", 1, -0.0),
    (71, "firstCallFlag", 1, 7),
    (90, "firstCallFlag", 1, "flip:31"),
    (91, "firstCallFlag", 1, -2147483648.0),
    (120, "firstCallFlag", 1, 5),
]


def test_first_call_flag_rows_match_the_commands(tmp_path):
    scenario = mixed_scenario()
    path = tmp_path / "flag.csv"
    path.write_text("step,element,copy,value\n" + "".join(
        "%d,%s,%d,%s\n" % (s, e, c, v if isinstance(v, str) else format_double(float(v)))
        for s, e, c, v in FLAG_ROWS))
    expected, dump = run_command(tmp_path, scenario, SEED, stores=True, fault_script=path)
    vl.restore(vl.BlockState())
    vl.seed(SEED)
    assert not np.array_equal(bits(vl.run(scenario)), bits(expected)), "the rows do not reach the outputs"
    for name, form in {"rows": lambda: vl.run(scenario, faults=FLAG_ROWS),
                       "step by step": lambda: by_steps(scenario, FLAG_ROWS)}.items():
        vl.restore(vl.BlockState())
        vl.seed(SEED)
        np.testing.assert_array_equal(bits(form()), bits(expected), err_msg=name)
        assert vl.snapshot().first_call_flag == int(dump[("firstCallFlag", "", "")]) == 5, name
        for copy in (1, 2, 3):
            assert bits_of_double(vl.read("mode1Integrator0", copy)) == \
                bits_of_double(parse_double(dump[("StateStore", "mode1Integrator0", str(copy))])), (name, copy)


@pytest.mark.parametrize("copy, value, error, words", [
    (2, 0, ValueError, "the copy: firstCallFlag is one value, not three: expected 1, got 2"),
    (4, 0, ValueError, "the copy must be 1, 2 or 3, got 4"),
    (1, "flip:32", ValueError, "the value: firstCallFlag is an int32: flip:BIT needs a bit number 0 to 31, got 'flip:32'"),
    (1, "flip:64", ValueError, "flip:BIT needs a bit number 0 to 63"),
    (1, "1", TypeError, "must be a real number or \"flip:BIT\""),
    (1, 0.5, ValueError, "firstCallFlag is an int32: expected a whole number from -2147483648 to 2147483647, got 0.5"),
    (1, 2147483648, ValueError, "to 2147483647, got 2147483648"),
    (1, -2147483649.0, ValueError, "to 2147483647, got -2147483649.0"),
    (1, float("nan"), ValueError, "to 2147483647, got nan"),
])
def test_a_bad_first_call_flag_row_is_refused_naming_the_row(copy, value, error, words):
    scenario = vl.default_scenario()[:10]
    before = vl.snapshot()
    for call in (lambda: vl.run(scenario, faults=[(1, "in0Elem0", 1, 2.0), (3, "firstCallFlag", copy, value)]),
                 lambda: vl.step(scenario[0], writes=[("in0Elem0", 1, 2.0), ("firstCallFlag", copy, value)])):
        with pytest.raises(error) as e:
            call()
        assert words in str(e.value) and "[1]" in str(e.value), str(e.value)
        assert vl.snapshot() == before

"""run() and step() against the command-line simulator, bit for bit."""

import numpy as np
import pytest

import vesperlanthorn as vl
from conftest import bits, bits_of_double, double_from_bits, parse_double, run_command

SEED = 20261221
PAYLOAD_NAN = double_from_bits(0xFFF4_0000_DEAD_BEEF)  # sign bit set, quiet, with a payload


def mixed_scenario():
    """Every law, mode values that select none or convert oddly, NaN, -0.0
    and infinite inputs, and every kind of fault-port value."""
    rng = np.random.default_rng(7)
    modes = [0.0, 1.0, 2.0, 7.0, -0.0, 1.9, 2.7, float("nan"), 4294967297.0, -1.0, 0.99,
             float("inf"), 2.0, 1.0, 0.0]
    lengths = [40, 60, 60, 10, 20, 30, 30, 10, 20, 10, 20, 5, 25, 25, 15]
    n = sum(lengths)
    s = np.empty((n, 23))
    s[:, 0:3] = 2.5e-5 * rng.standard_normal((n, 3))
    for first in (3, 10):  # the two attitude quaternions, roughly unit
        q = rng.standard_normal((n, 4))
        s[:, first:first + 4] = q / np.linalg.norm(q, axis=1, keepdims=True)
    for first in (7, 14, 17):
        s[:, first:first + 3] = rng.standard_normal((n, 3))
    s[:, 20] = np.repeat(modes, lengths)
    s[5, 0] = float("nan")
    s[6, 1] = -0.0
    s[50, 4] = -0.0
    s[120, 8] = float("inf")
    s[130, 11] = PAYLOAD_NAN
    s[140, 15] = -0.0
    s[170, 2] = float("-inf")
    enable = rng.choice([0, 1, 1, 2], size=n)
    count = rng.integers(0, 4, size=n)
    enable[200:210] = 1
    count[200:210] = 0   # enabled, but nothing to inject
    enable[210:220] = 2
    count[210:220] = 5   # a count, but not enabled
    count[300] = 40      # many faults in one step
    enable[300] = 1
    s[:, 21] = enable
    s[:, 22] = count
    return s


def test_run_matches_the_command_outputs_and_stores(tmp_path):
    scenario = mixed_scenario()
    expected, dump = run_command(tmp_path, scenario, SEED, stores=True)
    vl.seed(SEED)
    outputs = vl.run(scenario)
    assert outputs.shape == (len(scenario), 9) and outputs.dtype == np.float64
    np.testing.assert_array_equal(bits(outputs), bits(expected))

    # The stores the run leaves behind, every double of them.
    state = vl.snapshot()
    for (store, element, copy), text in dump.items():
        if store == "SignalStore" and not copy:
            got = state.signal[int(element)]
        elif store == "firstCallFlag":
            assert state.first_call_flag == int(text)
            continue
        else:
            got = vl.read(element, int(copy))
        assert bits_of_double(got) == bits_of_double(parse_double(text)), (store, element, copy)
    assert len(dump) == 3 * len(vl.ELEMENTS) + 1910 + 1


def as_mapping(scenario):
    columns = {name: scenario[:, j] for j, name in enumerate(vl.SCENARIO_COLUMNS)}
    columns["in7"] = scenario[:, 21].astype(np.uint32)
    columns["in8"] = scenario[:, 22].astype(np.int64)
    return columns


def by_steps(scenario):
    rows = []
    for r in scenario:
        outs = vl.step(r[0:3], r[3:7], r[7:10], r[10:14], r[14:17], r[17:20], r[20],
                       int(r[21]), int(r[22]))
        rows.append(np.concatenate(outs))
    return np.array(rows)


@pytest.mark.parametrize("form", [
    lambda s: vl.run(np.asfortranarray(s)),
    lambda s: vl.run(np.repeat(s, 2, axis=1)[:, ::2]),   # strided view
    lambda s: vl.run(as_mapping(s)),
    lambda s: np.concatenate([vl.run(s[:100]), vl.run(s[100:])]),  # state carries over
    by_steps,
], ids=["fortran-order", "strided", "mapping", "two-runs", "step-by-step"])
def test_every_form_of_input_gives_the_same_outputs(form):
    scenario = mixed_scenario()
    vl.seed(SEED)
    reference = vl.run(scenario)
    vl.restore(vl.BlockState())
    vl.seed(SEED)
    np.testing.assert_array_equal(bits(form(scenario)), bits(reference))


def test_default_scenario_is_the_commands(tmp_path):
    import subprocess
    from conftest import command, read_outputs
    scenario_csv = tmp_path / "default.csv"
    subprocess.run([command(), "scenario", "-o", str(scenario_csv)], check=True)
    with open(scenario_csv) as f:
        lines = f.read().splitlines()
    assert lines[0].split(",") == list(vl.SCENARIO_COLUMNS)
    expected = np.array([[parse_double(v) for v in line.split(",")] for line in lines[1:]])
    scenario = vl.default_scenario()
    assert scenario.shape == (400, 23)
    np.testing.assert_array_equal(bits(scenario), bits(expected))

    outputs_csv = tmp_path / "out.csv"
    subprocess.run([command(), "run", "-o", str(outputs_csv), "--seed", "3"], check=True,
                   stdout=subprocess.DEVNULL)
    vl.seed(3)
    np.testing.assert_array_equal(bits(vl.run(scenario)), bits(read_outputs(outputs_csv)))


def test_an_empty_scenario_changes_nothing():
    vl.run(mixed_scenario()[:10])
    before = vl.snapshot()
    assert vl.run(np.empty((0, 23))).shape == (0, 9)
    assert vl.snapshot() == before

"""Store access by name, snapshots and restores."""

import pickle

import numpy as np

import vesperlanthorn as vl
from conftest import bits, bits_of_double, double_from_bits


def payload_nan(i):
    """A distinct quiet NaN per i, half of them with the sign bit set."""
    return double_from_bits((i % 2) << 63 | 0x7FF8_0000_0000_0000 | (0xA5 << 20) | i + 1)


def test_write_then_read_every_copy_of_every_element_bit_for_bit():
    copies = [(e, c) for e in vl.ELEMENTS for c in (1, 2, 3)]
    for i, (e, c) in enumerate(copies):
        vl.write(e, c, payload_nan(i))
    for i, (e, c) in enumerate(copies):
        assert bits_of_double(vl.read(e, c)) == bits_of_double(payload_nan(i)), (e, c)

    # Each write landed where the snapshot sees that element: the Triple
    # stores in store order, then the SignalStore's two shared groups.
    expected = bits(np.array([payload_nan(i) for i in range(len(copies))]))
    s = vl.snapshot()
    triples = np.concatenate([s.input.ravel(), s.output.ravel(), s.state.ravel(),
                              s.parameter.ravel()])
    signal = np.concatenate([s.signal[3:12], s.signal[1586:1595]])
    np.testing.assert_array_equal(bits(np.concatenate([triples, signal])), expected)
    rest = np.delete(s.signal, np.r_[3:12, 1586:1595])
    np.testing.assert_array_equal(bits(rest), 0)  # nothing else was written


def test_signed_zero_and_specials_survive_a_write():
    for value in (-0.0, 0.0, float("inf"), float("-inf"), 5e-324, -1.5):
        vl.write("param12", 2, value)
        assert bits_of_double(vl.read("param12", 2)) == bits_of_double(value)
        assert vl.read("param12", 1) == 0.0 and vl.read("param12", 3) == 0.0


def test_a_written_copy_is_outvoted_and_a_step_initialises_a_restored_fresh_block():
    scenario = vl.default_scenario()[:60]
    vl.run(scenario)
    assert vl.snapshot().first_call_flag == 1
    assert bits_of_double(vl.read("param12", 1)) == bits_of_double(-0.0)
    # One wrong copy of a stored output is outvoted at the next step.
    vl.write("out2Elem0", 1, 1e300)
    state = vl.snapshot()
    first = vl.run(scenario[60:61])
    vl.restore(state)
    vl.write("out2Elem0", 1, state.signal[1587])  # copy 1 repaired
    np.testing.assert_array_equal(bits(vl.run(scenario[60:61])), bits(first))

    vl.restore(vl.BlockState())
    assert vl.snapshot() == vl.BlockState() and vl.snapshot().first_call_flag == 0
    vl.step([0, 0, 1], [1, 0, 0, 0], [1, 0, 0], [1, 0, 0, 0], [0, 1, 0], [0, 0, 1], 9.0, 0, 0)
    assert vl.snapshot().first_call_flag == 1
    np.testing.assert_array_equal(bits(vl.snapshot().parameter[12]), bits(-0.0 * np.ones(3)))


def test_restore_gives_twin_runs_and_states_travel_as_bytes_and_pickles():
    scenario = vl.default_scenario()
    vl.run(scenario[:50])
    vl.write("mode1Integrator2", 3, float("nan"))
    start = vl.snapshot()
    vl.seed(99)
    faulty = vl.run(scenario[50:300])
    end = vl.snapshot()
    assert end != start

    for state in (start, pickle.loads(pickle.dumps(start)),
                  vl.BlockState.from_bytes(start.to_bytes())):
        assert state == start
        vl.restore(state)
        vl.seed(99)
        np.testing.assert_array_equal(bits(vl.run(scenario[50:300])), bits(faulty))
        assert vl.snapshot() == end


def test_constants():
    assert len(vl.SCENARIO_COLUMNS) == 23 and vl.SCENARIO_COLUMNS[20:] == ("in6", "in7", "in8")
    assert vl.OUTPUT_COLUMNS == tuple(f"out{p}_{k}" for p in range(3) for k in range(3))
    assert [len(sites) for sites in vl.FAULT_SITES] == [21, 6, 15, 44]
    # Every element of the four Triple stores is the target of exactly one site.
    assert sorted(e for sites in vl.FAULT_SITES for e in sites) == sorted(vl.ELEMENTS[:86])
    assert vl.FAULT_SITES[0][3] == "modeInput" and vl.FAULT_SITES[3][0] == "fixedPairParallelGap"

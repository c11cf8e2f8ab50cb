"""A BlockState always holds a state a block can be in."""

import pickle

import numpy as np
import pytest

import vesperlanthorn as vl


class Reduced:
    """Pickles as the given reduce tuple, to build pickles by hand."""

    def __init__(self, *reduced):
        self.reduced = reduced

    def __reduce__(self):
        return self.reduced


# A pickle of a BlockState with its state stripped: the class, called
# through __new__ alone (protocol 2: GLOBAL, EMPTY_TUPLE, NEWOBJ, STOP).
STRIPPED = b"\x80\x02cvesperlanthorn._block\nBlockState\n)\x81."
STATE_BYTES = len(vl.BlockState().to_bytes())


def test_a_state_made_without_init_is_the_state_of_a_fresh_load():
    for state in (vl.BlockState.__new__(vl.BlockState), pickle.loads(STRIPPED)):
        assert state == vl.BlockState()
        assert state.to_bytes() == bytes(len(state.to_bytes()))
        assert state.first_call_flag == 0
        vl.run(vl.default_scenario()[:5])
        vl.restore(state)
        assert vl.snapshot() == vl.BlockState()


def test_setstate_checks_its_bytes_and_never_does_nothing():
    with pytest.raises(TypeError, match="expected the bytes"):
        pickle.loads(pickle.dumps(Reduced(vl.BlockState, (), "junk")))
    with pytest.raises(ValueError, match="expected %d bytes, got 3" % STATE_BYTES):
        pickle.loads(pickle.dumps(Reduced(vl.BlockState, (), b"123")))
    vl.run(vl.default_scenario()[:50])
    state = vl.snapshot()
    loaded = pickle.loads(pickle.dumps(Reduced(vl.BlockState, (), state.to_bytes())))
    assert loaded == state and loaded != vl.BlockState()
    target = vl.BlockState()
    target.__setstate__(state.to_bytes())
    assert target == state


def test_the_repr_tells_what_is_in_a_state():
    assert repr(vl.BlockState()) == \
        "<vesperlanthorn.BlockState: as loaded, every store zero, firstCallFlag 0>"
    vl.run(vl.default_scenario()[:30])  # no faults before step 40
    clean = repr(vl.snapshot())
    assert clean == ("<vesperlanthorn.BlockState: firstCallFlag 1, modeInput 0, "
                     "the copies agree in every element>")
    vl.write("param5", 1, 3.0)
    vl.write("mode1Integrator2", 3, np.nan)
    vl.write("in2Elem0", 1, 1.0)
    vl.write("in2Elem0", 2, 2.0)
    assert repr(vl.snapshot()) == (
        "<vesperlanthorn.BlockState: firstCallFlag 1, modeInput 0, copies disagree in 3 "
        "elements: in2Elem0 (all three differ), mode1Integrator2 (copy 3 differs), "
        "param5 (copy 1 differs)>")
    for e in vl.ELEMENTS[:10]:
        vl.write(e, 2, -1.0)
    assert repr(vl.snapshot()).endswith("in1Elem0 (copy 2 differs) and 8 more>")
    vl.restore(vl.BlockState())
    vl.write("modeInput", 1, 2.5)
    vl.write("modeInput", 2, 2.5)
    vl.write("modeInput", 3, 2.5)
    assert repr(vl.snapshot()) == (
        "<vesperlanthorn.BlockState: firstCallFlag 0 (the next step initialises the stores), "
        "modeInput 2.5, the copies agree in every element>")

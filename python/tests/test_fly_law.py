"""vesperlanthorn.fly() with a law other than the block: the controller
argument or the mission's [controller] table, bit for bit the command's
flight of the same law."""

import os
import subprocess

import numpy as np
import pytest

import vesperlanthorn as vl
from conftest import bits, command

DETUMBLE = {
    "spacecraft": {"rate_deg_s": [1.0, -1.5, 0.5]},
    "phase": [{"mode": 0, "duration_s": 6000, "until_detumbled": True, "hold_s": 30}],
}

DETUMBLE_TOML = """
[spacecraft]
rate_deg_s = [1.0, -1.5, 0.5]
[[phase]]
mode = 0
duration_s = 6000
until_detumbled = true
hold_s = 30
"""


def law():
    path = os.environ.get("VESPERLANTHORN_TEST_LAW")
    if not path:
        pytest.skip("VESPERLANTHORN_TEST_LAW (the example law as a plugin) is not set")
    return path


def test_the_argument_and_the_table_fly_bit_for_bit_what_the_command_flies(tmp_path):
    plugin = law()
    chosen = vl.fly(DETUMBLE, controller={"law": plugin, "gain_torque": 0.5})
    assert chosen.summary["law"] == {"name": "rate-damper", "plugin": plugin, "form": "triple",
                                     "parameters": {"gain_dipole": 4e6, "gain_torque": 0.5,
                                                    "smoothing": 1.0}}
    assert not chosen.summary["failed"]
    tabled = vl.fly(dict(DETUMBLE, controller={"law": plugin, "gain_torque": 0.5}))
    assert tabled.summary == chosen.summary
    mission = tmp_path / "m.toml"
    mission.write_text(DETUMBLE_TOML)
    subprocess.run([command(), "fly", str(mission), "-o", str(tmp_path / "t.csv"), "--law", plugin],
                   check=True, capture_output=True)
    written = vl.read_trajectory(tmp_path / "t.csv")
    for name, column in chosen.trajectory.items():
        assert np.array_equal(bits(np.asarray(written[name], dtype=np.float64)),
                              bits(np.asarray(column, dtype=np.float64))), name
    block = vl.fly(DETUMBLE)
    assert block.summary["law"] == {"name": "block", "plugin": None, "form": None, "parameters": {}}
    assert not np.array_equal(block.trajectory["dipole_x_am2"], chosen.trajectory["dipole_x_am2"])


def test_the_single_form_flies_bit_for_bit_what_the_command_flies(tmp_path):
    single = vl.fly(DETUMBLE, controller={"law": "bdot", "form": "single"})
    assert single.summary["law"]["form"] == "single"
    mission = tmp_path / "m.toml"
    mission.write_text('[controller]\nlaw = "bdot"\nform = "single"\n' + DETUMBLE_TOML)
    subprocess.run([command(), "fly", str(mission), "-o", str(tmp_path / "t.csv")], check=True, capture_output=True)
    written = vl.read_trajectory(tmp_path / "t.csv")
    for name, column in single.trajectory.items():
        assert np.array_equal(bits(np.asarray(written[name], dtype=np.float64)),
                              bits(np.asarray(column, dtype=np.float64))), name
    # Fault-free the two forms fly the same, bit for bit.
    triple = vl.fly(DETUMBLE, controller={"law": "bdot"})
    assert triple.summary["law"]["form"] == "triple"
    for name, column in triple.trajectory.items():
        assert np.array_equal(bits(np.asarray(single.trajectory[name], dtype=np.float64)),
                              bits(np.asarray(column, dtype=np.float64))), name


def test_the_argument_replaces_the_missions_table():
    plugin = law()
    mission = dict(DETUMBLE, controller={"law": plugin, "gain_torque": 0.5})
    assert vl.fly(mission, controller={"law": "block"}).summary == vl.fly(DETUMBLE).summary


@pytest.mark.parametrize("controller, error, message", [
    ({"law": "nope"}, ValueError, "fly: controller.law: no law named \"nope\"; the laws: block"),
    ({"law": "missing/law.so"}, ValueError, "fly: controller.law: missing/law.so: no such law plugin"),
    ({"law": None}, TypeError, "mission: controller.law: a NoneType has no place"),
    ({"law": 3}, ValueError, "fly: controller.law: expected a law's name"),
    ({"gain": 1}, ValueError, "fly: controller.gain: the block takes no parameters here"),
    ("rate-damper", TypeError, "fly: controller must be a dict"),
    ({"law": "bdot", "form": "double"}, ValueError, "fly: controller.form: expected \"single\""),
])
def test_bad_controllers_are_refused_with_the_key(controller, error, message):
    with pytest.raises(error, match="^" + message.replace(".", r"\.").replace("(", r"\(")):
        vl.fly(DETUMBLE, controller=controller)


def test_a_plugins_parameters_are_refused_by_the_law():
    with pytest.raises(ValueError, match=r"^fly: controller\.smoothing: must be above 0 and at most 1"):
        vl.fly(DETUMBLE, controller={"law": law(), "smoothing": 2})
    with pytest.raises(ValueError, match=r"fault script writes the block's elements"):
        vl.fly(DETUMBLE, controller={"law": law()}, fault_script=[(1, "mode1Integrator0", 1, 1.0)])


def test_a_fault_script_path_names_the_laws_elements_as_the_commands_does(tmp_path):
    one = tmp_path / "one.csv"
    one.write_text("step,element,copy,value\n20,last_direction[0],2,0.5\n")
    two = tmp_path / "two.csv"
    two.write_text("step,element,copy,value\n20,last_direction[0],2,0.5\n20,last_direction[0],1,0.5\n")
    assert vl.fly(DETUMBLE, twin=True, controller={"law": "bdot"}, fault_script=one).summary["twin"]["identical"]
    flight = vl.fly(DETUMBLE, twin=True, controller={"law": "bdot"}, fault_script=str(two))
    assert flight.summary["twin"]["first_step"] == 20
    mission = tmp_path / "m.toml"
    mission.write_text(DETUMBLE_TOML)
    subprocess.run([command(), "fly", str(mission), "-o", str(tmp_path / "t.csv"), "--law", "bdot",
                    "--fault-script", str(two)], check=True, capture_output=True)
    written = vl.read_trajectory(tmp_path / "t.csv")
    for name, column in flight.trajectory.items():
        assert np.array_equal(bits(np.asarray(written[name], dtype=np.float64)),
                              bits(np.asarray(column, dtype=np.float64))), name
    bad = tmp_path / "bad.csv"
    bad.write_text("step,element,copy,value\n1,primed,4,1\n")
    with pytest.raises(ValueError, match=r"bad\.csv:2: column 3 \(copy\): expected 1 to 3"):
        vl.fly(DETUMBLE, controller={"law": "bdot"}, fault_script=bad)


# The law's rows in memory and the same rows in a file: one flight, bit for
# bit (values that only a float carries exactly, a flip, name[k], a law's
# element of one value).
LAW_ROWS = [
    (20, "last_direction[0]", 2, 0.1),
    (20, "last_direction[0]", 1, 0.1),
    (30, "gain_Nms", 3, "flip:62"),
    (31, "last_direction[2]", 3, -0.0),
    (35, "primed", 1, "flip:63"),
    (35, "primed", 2, "flip:63"),
]


def test_in_memory_rows_of_a_law_fly_bit_for_bit_what_the_same_file_flies(tmp_path):
    script = tmp_path / "law.csv"
    script.write_text("step,element,copy,value\n20,last_direction[0],2,0.1\n20,last_direction[0],1,0.1\n"
                      "30,gain_Nms,3,flip:62\n31,last_direction[2],3,-0\n35,primed,1,flip:63\n"
                      "35,primed,2,flip:63\n")
    from_file = vl.fly(DETUMBLE, twin=True, controller={"law": "bdot"}, fault_script=str(script))
    import pandas
    frame = pandas.DataFrame(LAW_ROWS, columns=["step", "element", "copy", "value"])
    for rows in (LAW_ROWS, frame):
        in_memory = vl.fly(DETUMBLE, twin=True, controller={"law": "bdot"}, fault_script=rows)
        assert in_memory.summary == from_file.summary
        for name, column in from_file.trajectory.items():
            assert np.array_equal(bits(np.asarray(in_memory.trajectory[name], dtype=np.float64)),
                                  bits(np.asarray(column, dtype=np.float64))), name
    # The fixture's rows reach the flight: it leaves the twin at step 20.
    assert from_file.summary["twin"]["first_step"] == 20
    assert vl.fly(DETUMBLE, twin=True, controller={"law": "bdot"},
                  fault_script=LAW_ROWS[:1]).summary["twin"]["identical"]


# A bad law row in memory is refused with the file's words: the same
# message after the row's place ("fly: fault_script[0]: " against
# "FILE:2: column 2 (element): ", "...: the copy: " against "column 3 (copy): ").
@pytest.mark.parametrize("element, copy, column", [
    ("gain_nms", 1, "element"),
    ("no_such_thing", 1, "element"),
    ("last_direction", 1, "element"),
    ("last_direction[3]", 1, "element"),
    ("primed[1]", 1, "element"),
    ("primed[0", 1, "element"),
    ("primed[x]", 1, "element"),
    ("primed[-1]", 1, "element"),
    ("primed", 4, "copy"),
    ("primed", 0, "copy"),
    ("primed", -1, "copy"),
    ("last_direction[1]", 12, "copy"),
])
def test_bad_law_rows_in_memory_are_refused_as_the_file_refuses_them(tmp_path, element, copy, column):
    script = tmp_path / "bad.csv"
    script.write_text("step,element,copy,value\n1,%s,%d,1\n" % (element, copy))
    with pytest.raises(ValueError) as from_file:
        vl.fly(DETUMBLE, controller={"law": "bdot"}, fault_script=str(script))
    prefix = "%s:2: column %d (%s): " % (script, 2 if column == "element" else 3, column)
    assert str(from_file.value).startswith(prefix)
    with pytest.raises(ValueError) as in_memory:
        vl.fly(DETUMBLE, controller={"law": "bdot"}, fault_script=[(1, element, copy, 1.0)])
    place = "fly: fault_script[0]: " + ("" if column == "element" else "the copy: ")
    assert str(in_memory.value) == place + str(from_file.value)[len(prefix):]


@pytest.mark.parametrize("row, error, message", [
    ((1, "primed", 1.0, 1.0), TypeError, "fly: fault_script[0]: the copy must be an integer, got float"),
    ((1, "primed", True, 1.0), TypeError, "fly: fault_script[0]: the copy must be an integer, got bool"),
    ((1, "primed", 1, "flip:64"), ValueError, "fly: fault_script[0]: the value: flip:BIT needs a bit number 0 to 63"),
    ((1, "primed", 1, "1"), TypeError, "fly: fault_script[0]: the value must be a real number or \"flip:BIT\""),
    ((-1, "primed", 1, 1.0), ValueError, "fly: fault_script[0]: the step must not be negative"),
    ((1, 3, 1, 1.0), TypeError, "fly: fault_script[0]: the element must be a name (str)"),
    # The block's names with a law: refused as a file of the block's rows is.
    ((1, "in0Elem0", 1, 1.0), ValueError, "a fault script writes the block's elements; the law bdot flies"),
])
def test_law_rows_in_memory_refuse_what_is_no_row(row, error, message):
    with pytest.raises(error) as raised:
        vl.fly(DETUMBLE, controller={"law": "bdot"}, fault_script=[row])
    assert message in str(raised.value)


def test_a_law_row_beyond_the_flight_is_refused_as_in_the_file(tmp_path):
    with pytest.raises(ValueError, match=r"step 100000000 is beyond"):
        vl.fly(DETUMBLE, controller={"law": "bdot"}, fault_script=[(100000000, "primed", 1, 0.0)])

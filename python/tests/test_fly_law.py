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

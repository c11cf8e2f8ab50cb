"""vesperlanthorn.fly(): the closed loop from Python, bit for bit the
command's flight, from a dict or a file."""

import re
import subprocess
import sys

import numpy as np
import pandas
import pytest

import vesperlanthorn as vl
from conftest import bits, command, parse_double

TOUR = {
    "orbit": {"raan_deg": 25, "phase_deg": 70},
    "phase": [
        {"mode": 0, "duration_s": 30, "faults": [{"from_s": 5, "count": 3}]},
        {"mode": 2, "duration_s": 30, "faults": [{"count": 2}]},
        {"mode": 1, "target": "orbit_normal", "duration_s": 30},
    ],
}

TOUR_TOML = """
[orbit]
raan_deg = 25
phase_deg = 70
[[phase]]
mode = 0
duration_s = 30
faults = [{ from_s = 5, count = 3 }]
[[phase]]
mode = 2
duration_s = 30
faults = [{ count = 2 }]
[[phase]]
mode = 1
target = "orbit_normal"
duration_s = 30
"""


def read_trajectory(path):
    with open(path) as f:
        header = f.readline().strip().split(",")
        rows = [[parse_double(v) for v in line.strip().split(",")] for line in f]
    return header, np.array(rows, dtype=np.float64)


def test_a_dict_and_a_file_fly_bit_for_bit_what_the_command_writes(tmp_path):
    mission = tmp_path / "tour.toml"
    mission.write_text(TOUR_TOML)
    out = tmp_path / "trajectory.csv"
    # The tour's short phases miss its bounds: status 3, with the trajectory written.
    done = subprocess.run([command(), "fly", str(mission), "--seed", "5", "-o", str(out)],
                          stdout=subprocess.DEVNULL)
    assert done.returncode == 3
    header, expected = read_trajectory(out)
    for source in (TOUR, mission, str(mission)):
        flight = vl.fly(source, seed=5)
        assert list(flight.trajectory) == header
        got = np.column_stack([flight.trajectory[name].astype(np.float64) for name in header])
        assert got.shape == (450, 54)
        assert np.array_equal(bits(got), bits(expected))
    assert flight.summary["faults"]["total"] == 125 * 3 + 150 * 2  # steps 25..149, 150..299
    assert flight.trajectory["in8"].dtype == np.int64
    assert header[:5] == ["step", "time_s", "phase", "mode", "rate_x_rad_s"]
    # read_trajectory gives back the command's file as fly() gave it, bit for bit.
    for as_frame in (False, True):
        read = vl.read_trajectory(out, as_frame=as_frame)
        assert list(read) == header
        for name in header:
            assert read[name].dtype == flight.trajectory[name].dtype, name
            assert np.array_equal(bits(np.asarray(read[name], dtype=np.float64)),
                                  bits(flight.trajectory[name].astype(np.float64))), name


OLD_NAMES = {"time": "time_s", "rate_0": "rate_x_rad_s", "rate_1": "rate_y_rad_s",
             "rate_2": "rate_z_rad_s", "pointing_error": "pointing_error_rad",
             "dipole_0": "dipole_x_am2", "dipole_1": "dipole_y_am2", "dipole_2": "dipole_z_am2",
             "wheel_torque_0": "wheel_torque_x_nm", "wheel_torque_1": "wheel_torque_y_nm",
             "wheel_torque_2": "wheel_torque_z_nm", "wheel_momentum_0": "wheel_momentum_x_nms",
             "wheel_momentum_1": "wheel_momentum_y_nms", "wheel_momentum_2": "wheel_momentum_z_nms"}


def _trajectory_text(header, rows):
    return ",".join(header) + "\n" + "".join(",".join(r) + "\n" for r in rows)


def test_read_trajectory_is_exact_and_takes_the_names_stored_files_carry(tmp_path):
    header = list(vl.fly(TOUR).trajectory)
    row = ["0"] * 54
    # Values pandas' default float parser reads 1 ulp off, a negative zero, a payload.
    row[1], row[4], row[5], row[11] = "0.30000000000000004", "-0", "nan(0x5)", "1.2345678901234567e-300"
    row[44] = "9007199254740991"
    second = list(row)
    second[0], second[2], second[53] = "1", "3", "7"
    old = [{v: k for k, v in OLD_NAMES.items()}.get(n, n) for n in header]
    assert old[1] == "time" and old[11] == "pointing_error" and old[12] == "in0_0"
    for names in (header, old):
        path = tmp_path / "t.csv"
        path.write_text(_trajectory_text(names, [row, second]))
        t = vl.read_trajectory(path)
        assert list(t) == header
        assert bits(t["time_s"])[0] == bits(np.array([0.30000000000000004]))[0]
        assert bits(t["rate_x_rad_s"])[0] == bits(np.array([-0.0]))[0]
        assert bits(t["rate_y_rad_s"])[0] == np.uint64(0x7FF0000000000005)  # nan(0x5) is the payload itself
        assert t["pointing_error_rad"][0] == 1.2345678901234567e-300
        assert t["step"].tolist() == [0, 1] and t["faults"].tolist() == [0, 7]
        assert t["phase"].dtype == np.int64
    cases = [
        (_trajectory_text(header[:-1] + ["fault"], [row]), "wrong header"),
        (_trajectory_text(header, [row[:-1]]), ":2: expected 54 columns, found 53"),
        (_trajectory_text(header, [second]), "column 1 (step): expected step 0"),
        (_trajectory_text(header, [row[:2] + ["x"] + row[3:]]), "column 3 (phase): expected a whole number"),
        (_trajectory_text(header, [row[:4] + ["1e"] + row[5:]]), "column 5 (rate_x_rad_s): expected a double"),
        ("", "the file is empty"),
    ]
    for text, message in cases:
        path = tmp_path / "bad.csv"
        path.write_text(text)
        with pytest.raises(ValueError, match=re.escape(message)):
            vl.read_trajectory(path)
    with pytest.raises(OSError):
        vl.read_trajectory(tmp_path / "none.csv")


ENVIRONMENT = ["in_saa", "in_eclipse", "disturbance_torque_x_nm", "disturbance_torque_y_nm",
               "disturbance_torque_z_nm"]


def test_the_environments_columns_and_shares_are_the_commands(tmp_path):
    """The built-in mission flies the environment: fly() gives the five more
    columns of fly -o bit for bit, the summary the shares of its summary
    line, and read_trajectory reads the file back to the same bits."""
    out = tmp_path / "trajectory.csv"
    done = subprocess.run([command(), "fly", "--seed", "1", "-o", str(out)], check=True,
                          stdout=subprocess.PIPE, text=True)
    header, expected = read_trajectory(out)
    assert header[54:] == ENVIRONMENT
    flight = vl.fly(seed=1)
    assert list(flight.trajectory) == header
    got = np.column_stack([flight.trajectory[name].astype(np.float64) for name in header])
    assert got.shape == (len(expected), 59)
    assert np.array_equal(bits(got), bits(expected))
    t = flight.trajectory
    for name in ("in_saa", "in_eclipse"):
        assert t[name].dtype == np.int64
        assert set(t[name].tolist()) == {0, 1}, name  # the flight passes both in and out
    assert np.all(np.abs(t["disturbance_torque_x_nm"]) > 0)
    env = flight.summary["environment"]
    steps = flight.summary["steps"]
    assert env["saa_steps"] == int(t["in_saa"].sum()) and env["eclipse_steps"] == int(t["in_eclipse"].sum())
    assert bits(np.array([env["saa_share"], env["eclipse_share"]])).tolist() == \
        bits(np.array([env["saa_steps"] / steps, env["eclipse_steps"] / steps])).tolist()
    line = re.search(r"environment +inside the SAA ([0-9.]+) % of the time, in eclipse ([0-9.]+) %",
                     done.stdout)
    assert line.groups() == ("%.1f" % (100.0 * env["saa_share"]), "%.1f" % (100.0 * env["eclipse_share"]))
    for as_frame in (False, True):
        read = vl.read_trajectory(out, as_frame=as_frame)
        assert list(read) == header
        for name in header:
            assert read[name].dtype == t[name].dtype, name
            assert np.array_equal(bits(np.asarray(read[name], dtype=np.float64)),
                                  bits(t[name].astype(np.float64))), name
    # Without the environment's tables: the columns and the summary as before.
    plain = vl.fly(TOUR)
    assert len(plain.trajectory) == 54 and plain.summary["environment"] is None


def test_read_trajectory_reads_the_environments_columns_exactly(tmp_path):
    header = list(vl.fly(TOUR).trajectory) + ENVIRONMENT
    row = ["0"] * 59
    row[54], row[55] = "1", "0"
    # A negative zero, a payload and a value pandas' default parser reads 1 ulp off.
    row[56], row[57], row[58] = "-0", "nan(0x5)", "3.0000000000000004e-7"
    second = list(row)
    second[0], second[54], second[55] = "1", "0", "1"
    path = tmp_path / "t.csv"
    path.write_text(_trajectory_text(header, [row, second]))
    t = vl.read_trajectory(path)
    assert list(t) == header
    assert t["in_saa"].tolist() == [1, 0] and t["in_eclipse"].tolist() == [0, 1]
    assert t["in_saa"].dtype == np.int64
    assert bits(t["disturbance_torque_x_nm"])[0] == bits(np.array([-0.0]))[0]
    assert bits(t["disturbance_torque_y_nm"])[0] == np.uint64(0x7FF0000000000005)
    assert t["disturbance_torque_z_nm"][0] == 3.0000000000000004e-7
    old = [{v: k for k, v in OLD_NAMES.items()}.get(n, n) for n in header]
    cases = [
        (_trajectory_text(header, [row[:54]]), ":2: expected 59 columns, found 54"),
        (_trajectory_text(header[:54], [row]), ":2: expected 54 columns, found 59"),
        (_trajectory_text(header, [row[:54] + ["2"] + row[55:]]), "column 55 (in_saa): expected 0 or 1"),
        (_trajectory_text(header, [row[:55] + ["1.0"] + row[56:]]), "column 56 (in_eclipse): expected 0 or 1"),
        (_trajectory_text(header, [row[:58] + ["1e"]]), "column 59 (disturbance_torque_z_nm): expected a double"),
        (_trajectory_text(header[:-1], [row[:-1]]), "wrong header"),
        # Trajectories with the old names were written before the environment.
        (_trajectory_text(old, [row]), "wrong header"),
    ]
    for text, message in cases:
        path = tmp_path / "bad.csv"
        path.write_text(text)
        with pytest.raises(ValueError, match=re.escape(message)):
            vl.read_trajectory(path)


def test_the_built_in_mission_meets_its_bounds_and_masks_every_fault():
    flight = vl.fly(seed=1, twin=True)
    s = flight.summary
    assert s["mission"] == "the built-in mission"
    assert [p["mode"] for p in s["phases"]] == [0, 2, 1]
    assert s["phases"][0]["detumbled_after_s"] < 3000
    assert all(p["final_error_deg"] < 1 for p in s["phases"][1:])
    assert not s["failed"] and s["failures"] == []
    assert s["faults"]["total"] > 10000
    assert s["twin"]["identical"] and s["twin"]["first_step"] is None
    assert len(flight.trajectory["time_s"]) == s["steps"]


def test_a_dataframe_when_asked():
    frame = vl.fly(TOUR, dataframe=True).trajectory
    assert isinstance(frame, pandas.DataFrame)
    assert frame.shape == (450, 54)
    assert frame["phase"].tolist()[::150] == [1, 2, 3]
    assert np.isnan(frame["pointing_error_rad"][0]) and frame["pointing_error_rad"][200] >= 0


def test_the_block_state_is_put_back():
    vl.step([0, 0, 1e-5], [1, 0, 0, 0], [1, 0, 0], [1, 0, 0, 0], [0, 1, 0], [0, 0, 1], 1.0, 0, 0)
    before = vl.snapshot()
    vl.fly(TOUR)
    assert vl.snapshot() == before


def test_two_corrupted_copies_part_the_flight_from_its_twin(tmp_path):
    script = tmp_path / "faults.csv"
    script.write_text("step,element,copy,value\n200,mode2Integrator1,1,1e-3\n"
                      "200,mode2Integrator1,2,1e-3\n")
    twin = vl.fly(TOUR, twin=True, fault_script=script).summary["twin"]
    assert not twin["identical"]
    assert twin["first_step"] == 200 and twin["first_difference"].startswith("out0")


def test_a_fault_script_may_be_a_path_rows_or_a_data_frame(tmp_path):
    rows = [(200, "mode2Integrator1", 1, 1e-3), (200, "mode2Integrator1", 2, "flip:52"),
            (260, "mode2Integrator1", 2, "flip:52")]
    script = tmp_path / "faults.csv"
    script.write_text("step,element,copy,value\n200,mode2Integrator1,1,0.001\n"
                      "200,mode2Integrator1,2,flip:52\n260,mode2Integrator1,2,flip:52\n")
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(rows, columns=["step", "element", "copy", "value"])
    flights = [vl.fly(TOUR, twin=True, fault_script=f) for f in (script, str(script), rows, frame)]
    for other in flights[1:]:
        for column in flights[0].trajectory:
            a, b = flights[0].trajectory[column], other.trajectory[column]
            assert (np.asarray(a).view(np.uint64) == np.asarray(b).view(np.uint64)).all() \
                if np.asarray(a).dtype == np.float64 else (np.asarray(a) == np.asarray(b)).all(), column
        assert other.summary["twin"] == flights[0].summary["twin"]
    assert not flights[0].summary["twin"]["identical"]
    with pytest.raises(ValueError, match=r"fly: fault_script\[0\]: the step must not be negative"):
        vl.fly(TOUR, fault_script=[(-1, "in0Elem0", 1, 2.0)])
    with pytest.raises(ValueError, match="fly: fault_script:0: step 99999 is beyond"):
        vl.fly(TOUR, fault_script=[(99999, "in0Elem0", 1, 2.0)])
    with pytest.raises(KeyError, match="fly: fault_script has no column 'copy'"):
        vl.fly(TOUR, fault_script={"step": [1], "element": ["in0Elem0"], "value": [2.0]})


def test_progress_shows_on_standard_error_and_changes_nothing(capfd):
    plain = vl.fly(TOUR, seed=3)
    capfd.readouterr()
    shown = vl.fly(TOUR, seed=3, progress=True)
    err = capfd.readouterr().err
    assert "fly" in err and "steps" in err, err
    for column in plain.trajectory:
        a, b = np.ascontiguousarray(plain.trajectory[column]), np.ascontiguousarray(shown.trajectory[column])
        assert a.dtype == b.dtype and a.tobytes() == b.tobytes(), column
    assert plain.summary == shown.summary


def test_what_a_progress_callback_raises_comes_back():
    calls = []

    def progress(done, total):
        calls.append((done, total))
        raise KeyboardInterrupt

    long_tour = {"phase": [{"mode": 2, "duration_s": 3000}]}
    before = vl.snapshot()
    with pytest.raises(KeyboardInterrupt):
        vl._block._fly(long_tour, None, None, False, None, False, progress)
    assert calls and calls[0][1] == 15000
    assert vl.snapshot() == before


def test_a_missing_mission_file_is_file_not_found(tmp_path):
    for missing in ("nosuch.toml", tmp_path / "nosuch.toml", tmp_path / "nodir" / "m.toml"):
        with pytest.raises(FileNotFoundError) as caught:
            vl.fly(missing)
        assert caught.value.filename == str(missing)


def test_a_non_finite_flight_raises_with_its_step(tmp_path):
    script = tmp_path / "nan.csv"
    script.write_text("step,element,copy,value\n50,mode2Integrator0,1,nan\n"
                      "50,mode2Integrator0,2,nan\n")
    with pytest.raises(vl.FlightError, match="non-finite in step 50") as caught:
        vl.fly({"phase": [{"mode": 2, "duration_s": 20}]}, fault_script=script)
    assert caught.value.step == 50
    assert len(caught.value.trajectory["step"]) == 51


@pytest.mark.parametrize("mission, error, message", [
    ({"phase": [{"mode": 0, "duration_s": 10}], "orbits": {}}, ValueError,
     "mission: orbits: unknown key"),
    ({"phase": [{"mode": 0}]}, ValueError, r"mission: phase\[1\].duration_s: missing"),
    ({"phase": [{"mode": 0, "duration_s": 10}], "spacecraft": {"inertia_kgm2": [1, -2, 2]}},
     ValueError, "the moments of inertia must be positive"),
    ({"phase": [{"mode": 0, "duration_s": 10}], "flight": {"control_period_s": 0}}, ValueError,
     "mission: flight.control_period_s: must be positive"),
    ({"phase": [{"mode": "zero", "duration_s": 10}]}, ValueError,
     r"mission: phase\[1\].mode: expected an integer, found a string"),
    ({"phase": [{"mode": 0, "duration_s": {1, 2}}]}, TypeError, "a set has no place in a mission"),
    ({1: 2}, TypeError, "keys must be strings"),
    ([1, 2], TypeError, "the mission must be a dict"),
    ("/nonexistent.toml", ValueError, "cannot open the mission file"),
])
def test_bad_missions_name_the_key(mission, error, message):
    with pytest.raises(error, match=message):
        vl.fly(mission)


def _containing_itself():
    mission = {"phase": [{"mode": 0, "duration_s": 10}]}
    mission["flight"] = mission
    return mission


def _list_containing_itself():
    phases = [{"mode": 0, "duration_s": 10}]
    phases.append(phases)
    return {"phase": phases}


def _array_containing_itself():
    a = np.empty(1, dtype=object)
    a[0] = a
    return {"phase": [{"mode": 0, "duration_s": 10, "faults": a}]}


def _nested(depth, wrap):
    inner = [{"mode": 0, "duration_s": 10}]
    for _ in range(depth):
        inner = wrap(inner)
    return {"phase": inner}


# Each would recurse without end, or deeper than the C++ stack goes.
@pytest.mark.parametrize("make, message", [
    (_containing_itself, r"^mission: flight: the dict contains itself \(it is the mission\)$"),
    (_list_containing_itself, r"^mission: phase\[2\]: the list contains itself \(it is phase\)$"),
    (_array_containing_itself,
     r"^mission: phase\[1\]\.faults\[1\]: the ndarray contains itself \(it is phase\[1\]\.faults\)$"),
    (lambda: _nested(10 ** 6, lambda x: [x]),
     r"^mission: phase(\[1\]){99}: nested more than 100 dicts and lists deep$"),
    (lambda: _nested(10 ** 5, lambda x: {"a": x}),
     r"^mission: phase(\.a){99}: nested more than 100 dicts and lists deep$"),
], ids=["dict in itself", "list in itself", "array in itself", "list 10**6 deep", "dict 10**5 deep"])
def test_a_mission_without_end_is_refused_with_its_path(make, message):
    with pytest.raises(ValueError, match=message):
        vl.fly(make())


def test_a_mission_nested_to_the_limit_reaches_the_mission_reader():
    # 100 levels (the mission, 98 lists, the phase) are converted.
    with pytest.raises(ValueError, match=r"^mission: phase\[1\]: expected a table"):
        vl.fly(_nested(97, lambda x: [x]))


# In a fresh interpreter without pandas, whose import hides a Python object
# destroyed after the interpreter has gone.
FLY_AND_EXIT = """
import pathlib, sys
import vesperlanthorn as vl
vl.fly({"phase": [{"mode": 0, "duration_s": 1}]})
vl.fly(pathlib.Path(sys.argv[1]))
assert "pandas" not in sys.modules
"""


def test_the_interpreter_exits_cleanly_after_a_flight(tmp_path):
    mission = tmp_path / "short.toml"
    mission.write_text("[[phase]]\nmode = 0\nduration_s = 1\n")
    done = subprocess.run([sys.executable, "-c", FLY_AND_EXIT, str(mission)], capture_output=True,
                          text=True, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")


def test_bad_arguments():
    with pytest.raises(TypeError, match="seed must be an integer"):
        vl.fly(TOUR, seed="1")
    with pytest.raises(ValueError, match="seed must be 0 to 4294967295"):
        vl.fly(TOUR, seed=-1)
    with pytest.raises(ValueError, match="noise_seed must be 0 to"):
        vl.fly(TOUR, noise_seed=2 ** 64)

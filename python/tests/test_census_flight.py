"""vesperlanthorn.census(mission=, controller=) against `vesperlanthorn upset --census --fly`."""

import re
import subprocess

import pytest

import vesperlanthorn as vl
from vesperlanthorn.distributed import read_report

from conftest import command
from test_census import same_frames

# 10 s of detumbling, 60 s of earth pointing within 20 degrees from 50 s on:
# 350 steps, met by the fault-free flights.
POINTING = {
    "orbit": {"raan_deg": 40, "phase_deg": 20},
    "spacecraft": {"rate_deg_s": [0.1, -0.05, 0.08], "attitude": [0.5, 0.5, -0.5, 0.5]},
    "phase": [
        {"name": "detumble", "mode": 0, "duration_s": 10, "hold_s": 5},
        {"name": "earth pointing", "mode": 2, "duration_s": 60, "settle_s": 50, "bound_deg": 20},
    ],
}

POINTING_TOML = """[orbit]
raan_deg = 40
phase_deg = 20
[spacecraft]
rate_deg_s = [0.1, -0.05, 0.08]
attitude = [0.5, 0.5, -0.5, 0.5]
[[phase]]
name = "detumble"
mode = 0
duration_s = 10
hold_s = 5
[[phase]]
name = "earth pointing"
mode = 2
duration_s = 60
settle_s = 50
bound_deg = 20
"""

DETUMBLE_TOML = """[spacecraft]
rate_deg_s = [1.0, -1.5, 0.5]
[[phase]]
mode = 0
duration_s = 6000
until_detumbled = true
hold_s = 30
"""


@pytest.fixture(scope="module")
def missions(tmp_path_factory):
    folder = tmp_path_factory.mktemp("census_flight")
    (folder / "pointing.toml").write_text(POINTING_TOML)
    (folder / "detumble.toml").write_text(DETUMBLE_TOML)
    return folder


def flown(args, path):
    done = subprocess.run([command(), "upset", "--census", "--fly"] + args + ["-o", str(path)],
                          check=True, capture_output=True, text=True)
    return read_report(path), done.stdout


def test_the_closed_loop_census_is_the_commands_report_bit_for_bit(missions, tmp_path):
    mission = missions / "pointing.toml"
    ours = vl.census(mission=str(mission), scrub_every=5, draws=1, k_runs=5, seed=3)
    theirs, summary = flown([str(mission), "--scrub-every", "5", "--draws", "1", "--k-runs", "5", "--seed", "3",
                             "--rates", "1e-7", "--jobs", "2"], tmp_path / "c.csv")
    same_frames(ours, theirs)
    assert list(ours["implementation"].unique()) == ["tmr", "tmr-scrubbed", "single-copy"]
    assert set(ours["field"]) == {"sign", "exponent", "high-fraction", "low-fraction"}
    assert set(ours["phase"]) == {0, 1}
    c = ours.attrs["coefficients"]
    for _, row in c.iterrows():
        mine = ours[ours["implementation"] == row["implementation"]]
        assert row["steps"] == 350
        assert row["strata"] == len(mine)
        assert row["draws"] == mine["draws"].sum()
        assert mine["population"].sum() == row["bits"] * row["steps"]
        assert row["c1"] == pytest.approx((mine["population"] * mine["failing"] / mine["draws"]).sum(), rel=1e-12)
        assert row["c1_low"] <= row["c1"] <= row["c1_high"]
    # The extrapolation is the summary's, to its digits.
    x = vl.extrapolate(ours, 1e-7)
    for _, row in x.iterrows():
        expected = "%-13s %.3g upsets per run, failure probability per run %.3g [%.3g, %.3g]" % (
            row["implementation"], row["upsets_per_run"], row["estimate"], row["low"], row["high"])
        assert expected in summary, summary
    # A mission given as a dict flies the same.
    same_frames(vl.census(mission=POINTING, scrub_every=5, draws=1, k_runs=5, seed=3, jobs=2), ours)


def test_a_kit_law_as_fly_takes_it(missions, tmp_path):
    mission = missions / "detumble.toml"
    ours = vl.census(mission=mission, controller={"law": "bdot"}, scrub_every=5, draws=2, k_runs=5)
    theirs, summary = flown([str(mission), "--law", "bdot", "--scrub-every", "5", "--draws", "2", "--k-runs", "5"],
                            tmp_path / "law.csv")
    same_frames(ours, theirs)
    assert "closed loop, bdot" in summary
    assert set(ours["element"]) == {"field_T", "period_s", "last_direction", "primed", "gain_Nms",
                                    "max_dipole_Am2", "field_floor_T", "dipole_Am2"}
    c = ours.attrs["coefficients"]
    for _, row in c.iterrows():
        line = re.search(r"%s +k = 2 +(\d+) of 5" % re.escape(row["implementation"]), summary)
        assert line and row["failed_k2"] == int(line.group(1))


def test_its_refusals(missions):
    with pytest.raises(ValueError, match="give one of them"):
        vl.census("s.csv", mission=str(missions / "pointing.toml"))
    with pytest.raises(ValueError, match="draws are the closed-loop census's"):
        vl.census(draws=3)
    with pytest.raises(ValueError, match="--draws: expected N of 1 to 1000000"):
        vl.census(mission=str(missions / "pointing.toml"), draws=0)
    with pytest.raises(ValueError, match="unknown law|nosuchlaw"):
        vl.census(mission=str(missions / "pointing.toml"), controller={"law": "nosuchlaw"})
    with pytest.raises(TypeError, match="controller must be a dict"):
        vl.census(mission=str(missions / "pointing.toml"), controller="bdot")
    frame = vl.census(mission=str(missions / "pointing.toml"), draws=1, k_runs=2)
    with pytest.raises(ValueError, match="only for the open-loop census"):
        vl.extrapolate(frame, 1e-7, days=10, control_period=0.2)
    with pytest.raises(ValueError, match="give the census\\(\\) frame"):
        vl.extrapolate(frame.attrs["coefficients"], 1e-7)

"""vesperlanthorn.census() and extrapolate() against `vesperlanthorn upset --census`."""

import re
import subprocess

import numpy as np
import pytest

import vesperlanthorn as vl
from vesperlanthorn.distributed import read_report

from conftest import bits, command, write_scenario


def same_frames(a, b):
    assert list(a.columns) == list(b.columns)
    assert len(a) == len(b)
    for name in a.columns:
        x, y = a[name], b[name]
        assert x.dtype == y.dtype, name
        if x.dtype == np.float64:
            assert (bits(x.to_numpy()) == bits(y.to_numpy())).all(), name
        else:
            assert x.equals(y), name


@pytest.fixture(scope="module")
def scenario(tmp_path_factory):
    path = tmp_path_factory.mktemp("census") / "s.csv"
    write_scenario(path, vl.default_scenario()[95:105])
    return path


@pytest.fixture(scope="module")
def ours(scenario):
    return vl.census(str(scenario), scrub_every=3, k_upsets=(2, 3), k_runs=40, seed=4)


def test_the_census_is_the_commands_report_bit_for_bit(scenario, ours, tmp_path):
    path = tmp_path / "c.csv"
    done = subprocess.run([command(), "upset", str(scenario), "--census", "--scrub-every", "3", "--k-runs", "40",
                           "--seed", "4", "--operating-rate", "2.5e-9", "--control-period", "0.2",
                           "--mission-days", "30", "--jobs", "2", "-o", str(path)],
                          check=True, capture_output=True, text=True)
    theirs = read_report(path)
    same_frames(ours, theirs)
    assert list(ours["implementation"].unique()) == ["tmr", "tmr-scrubbed", "single-copy"]
    c = ours.attrs["coefficients"]
    assert list(c["implementation"]) == ["tmr", "tmr-scrubbed", "single-copy"]
    for _, row in c.iterrows():
        mine = ours[ours["implementation"] == row["implementation"]]
        assert row["c1"] == mine["failing"].sum()
        assert row["c1_zero_sign_only"] == mine["failing_zero_sign_only"].sum()
        assert row["bits"] == len(mine)
        assert row["steps"] == 10
        # The sampled shares are the summary's.
        for k in (2, 3):
            line = re.search(r"%s +k = %d +(\d+) of 40" % (re.escape(row["implementation"]), k), done.stdout)
            assert line, done.stdout
            assert row["failed_k%d" % k] == int(line.group(1))
    assert list(c["scrub_every"]) == [0, 3, 0]
    # The extrapolation over the mission is the summary's, to its digits.
    x = vl.extrapolate(ours, 2.5e-9, days=30, control_period=0.2)
    assert list(x["implementation"]) == ["tmr", "tmr-scrubbed", "single-copy"]
    for _, row in x.iterrows():
        assert row["low"] <= row["estimate"] <= row["high"]
        assert row["mission_low"] <= row["mission_estimate"] <= row["mission_high"]
        # The module's passes taken as independent are the summary's, after
        # the implementation's mission line.
        line = "%-13s failure probability over the mission " % row["implementation"]
        assert line in done.stdout, done.stdout
        part = done.stdout[done.stdout.index(line):]
        part = part[:part.find("failure probability over the mission", len(line))]
        expected = "passes alone (independent, as if nothing lasted): %.3g [%.3g, %.3g]" % (
            row["mission_estimate"], row["mission_low"], row["mission_high"])
        assert expected in part, done.stdout
        assert row["passes"] == 30 * 86400 / (10 * 0.2)


def test_the_census_does_not_depend_on_the_workers(scenario, ours):
    same_frames(vl.census(str(scenario), scrub_every=3, k_upsets=(2, 3), k_runs=40, seed=4, jobs=3), ours)


def test_extrapolate_at_a_rate_only_and_its_refusals(ours):
    x = vl.extrapolate(ours, 1e-12)
    assert "mission_estimate" not in x.columns
    single = x[x["implementation"] == "single-copy"].iloc[0]
    tmr = x[x["implementation"] == "tmr"].iloc[0]
    assert single["estimate"] > tmr["estimate"]
    with pytest.raises(ValueError, match="days and control_period go together"):
        vl.extrapolate(ours, 1e-12, days=30)
    with pytest.raises(ValueError, match="--k-runs"):
        vl.census(k_runs=0)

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


def duration_text(seconds):
    # The summary's mean time to failure: days, years from 365.25 days.
    if seconds == float("inf"):
        return "never"
    days = seconds / 86400.0
    return "%.3g years" % (days / 365.25) if days >= 365.25 else "%.3g days" % days


def test_the_mission_is_the_commands_duration_model_to_its_printed_digits(scenario):
    mission = dict(operating_rate=2.5e-9, control_period=0.2, mission_days=30, target=1e-6)
    # The command beside the module's census, each on two workers.
    theirs = subprocess.Popen([command(), "upset", str(scenario), "--census", "--scrub-every", "3", "--k-runs", "40",
                               "--seed", "4", "--operating-rate", "2.5e-9", "--control-period", "0.2",
                               "--mission-days", "30", "--target", "1e-6", "--jobs", "2"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    ours = vl.census(str(scenario), scrub_every=3, k_upsets=(2, 3), k_runs=40, seed=4, jobs=2, **mission)
    out, err = theirs.communicate()
    assert theirs.returncode == 0, err
    done = subprocess.CompletedProcess(theirs.args, theirs.returncode, out, err)
    m = ours.attrs["mission"]
    assert list(m["implementation"]) == ["tmr", "tmr-scrubbed", "single-copy"]
    passes = vl.extrapolate(ours, 2.5e-9, days=30, control_period=0.2)
    text = done.stdout
    for (_, row), (_, alone) in zip(m.iterrows(), passes.iterrows()):
        line = "%-13s failure probability over the mission %.3g [%.3g, %.3g]; %d latent" % (
            row["implementation"], row["estimate"], row["low"], row["high"], row["latent"])
        assert line in text, text
        part = text[text.index(line):]
        part = part[:part.find("failure probability over the mission", len(line))]
        assert "per pass %.3g [%.3g, %.3g], the lasting copies over the mission %.3g [%.3g, %.3g]" % (
            row["per_pass"], row["per_pass_low"], row["per_pass_high"],
            row["lasting"], row["lasting_low"], row["lasting_high"]) in part, part
        assert "passes alone (independent, as if nothing lasted): %.3g [%.3g, %.3g]" % (
            row["passes_alone"], row["passes_alone_low"], row["passes_alone_high"]) in part, part
        # extrapolate()'s passes alone are the same doubles, under both names.
        for end, mine in (("estimate", ""), ("low", "_low"), ("high", "_high")):
            assert bits(np.array([alone["passes_alone_" + end]]))[0] == bits(np.array([row["passes_alone" + mine]]))[0]
            assert bits(np.array([alone["mission_" + end]]))[0] == bits(np.array([row["passes_alone" + mine]]))[0]
        assert row["low"] <= row["estimate"] <= row["high"]
        if row["constant_rate"]:
            assert "mean time to failure %s [%s, %s]" % (
                duration_text(row["mttf_s"]), duration_text(row["mttf_low_s"]), duration_text(row["mttf_high_s"])) in part
        else:
            assert np.isnan(row["mttf_s"])
            assert "no mean time to failure" in part
    scrub = re.search(r"scrub every (\d+) steps", text)
    assert ours.attrs["scrub_for_target"] == (int(scrub.group(1)) if scrub else None), text
    assert "none of them" in text or scrub


def test_without_mission_days_no_mission_rows(ours):
    assert "mission" not in ours.attrs
    assert "scrub_for_target" not in ours.attrs


CURVES_ARGS = ["--census", "--scrub-every", "3", "--k-runs", "40", "--seed", "4", "--control-period", "0.2",
               "--operating-rate", "2.5e-9", "--rates", "1e-7,3e-6", "--mission-days", "30", "--target", "1e-6"]


@pytest.fixture(scope="module")
def curves(scenario, tmp_path_factory):
    """The census's curves file and its summary, from the command."""
    path = tmp_path_factory.mktemp("curves") / "curves.csv"
    done = subprocess.run([command(), "upset", str(scenario), *CURVES_ARGS, "--jobs", "2", "--curves", str(path)],
                          check=True, capture_output=True, text=True)
    return path, read_report(path), done.stdout


def test_the_curves_are_the_censuss_own_extrapolation_to_the_bit(ours, curves):
    path, frame, _ = curves
    assert tuple(frame.columns) == vl.REPORT_COLUMNS["curves"]
    rates = frame[frame["curve"] == "rate"]
    grid = sorted(set(rates["rate"]))
    # Ten a decade from the decade below the lowest given rate (2.5e-9) to
    # the one above the highest (3e-6), and the given rates themselves.
    assert grid[0] == 1e-10 and grid[-1] == 8e-5
    assert {2.5e-9, 1e-7, 3e-6, 1.25e-9, 3.15e-6} <= set(grid)
    assert len(grid) == 60 + 1  # 3e-6 is not on the grid
    assert list(rates["implementation"][:3]) == ["tmr", "tmr-scrubbed", "single-copy"]
    for curve in ("rate", "operating"):
        found = frame[frame["curve"] == curve]
        for rate in sorted(set(found["rate"])):
            x = vl.extrapolate(ours, rate)
            mine = found[found["rate"] == rate]
            assert list(mine["implementation"]) == list(x["implementation"])
            for column in ("estimate", "low", "high"):
                assert (bits(mine[column].to_numpy()) == bits(x[column].to_numpy())).all(), (curve, rate)
    operating = frame[frame["curve"] == "operating"]
    assert set(operating["rate"]) == {2.5e-9}
    assert list(operating["scrub_every"]) == [0, 3, 0]
    # The rate per day at 0.2 s a step, for the page's second axis.
    assert list(operating["rate_per_bit_per_day"]) == [pytest.approx(2.5e-9 * 86400 / 0.2, rel=1e-15)] * 3
    assert (frame[frame["curve"] == "mission"]["days"] == 30).all()


def test_the_curves_say_what_the_summary_says(curves):
    _, frame, summary = curves
    # Over the mission: the summary's mission model (not the passes alone).
    mission = frame[frame["curve"] == "mission"]
    assert list(mission["implementation"]) == ["tmr", "tmr-scrubbed", "single-copy"]
    for _, row in mission.iterrows():
        expected = "%-13s failure probability over the mission %.3g [%.3g, %.3g]" % (
            row["implementation"], row["estimate"], row["low"], row["high"])
        assert expected in summary, summary
    for _, row in frame[frame["curve"] == "target"].iterrows():
        assert row["target"] == 1e-6 and row["high"] <= 1e-6
        expected = "%-13s %s" % (row["implementation"], "any rate" if row["rate"] >= 1 else "%.3g/bit/step" % row["rate"])
        assert expected in summary, summary
    scrub = frame[frame["curve"] == "scrub"]
    assert list(scrub["scrub_every"]) == [1, 2, 3, 5, 10]  # 1, 2, 5 x 10^j up to the 10 steps, and the 3 given
    assert set(scrub["implementation"]) == {"tmr-scrubbed"}
    for _, row in scrub.iterrows():
        line = "every %d steps (%.3g s): " % (row["scrub_every"], row["scrub_every"] * 0.2)
        found = next(s for s in summary.splitlines() if s.strip().startswith(line))
        assert "over the mission %.3g [%.3g, %.3g]" % (row["estimate"], row["low"], row["high"]) in found
        assert row["days"] == 30 and row["target"] == 1e-6


def test_the_curves_do_not_depend_on_the_workers_and_need_a_rate(scenario, curves, tmp_path):
    path, _, _ = curves
    one = tmp_path / "three.csv"
    subprocess.run([command(), "upset", str(scenario), *CURVES_ARGS, "--jobs", "3", "--curves", str(one)],
                   check=True, capture_output=True)
    strip = lambda data: data.split(b"\n", 1)[1]  # the command line names the file
    assert strip(one.read_bytes()) == strip(path.read_bytes())
    # Without a mission the scrub curve is per run; without an operating rate there is none.
    per_run = tmp_path / "per-run.csv"
    subprocess.run([command(), "upset", str(scenario), "--census", "--k-runs", "20", "--operating-rate", "1e-9",
                    "--curves", str(per_run)], check=True, capture_output=True)
    frame = read_report(per_run)
    assert set(frame["curve"]) == {"rate", "operating", "scrub"}
    for empty in ("days", "target", "rate_per_bit_per_day"):  # no mission, target or control period
        assert (frame[empty] == "").all(), empty
    rates_only = tmp_path / "rates-only.csv"
    subprocess.run([command(), "upset", str(scenario), "--census", "--k-runs", "20", "--rates", "1e-7",
                    "--curves", str(rates_only)], check=True, capture_output=True)
    assert set(read_report(rates_only)["curve"]) == {"rate"}

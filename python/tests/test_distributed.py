"""vesperlanthorn.distributed on a real LocalCluster: three worker processes
on loopback, each study against the command's own report, byte for byte."""

import logging
import os
import re
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas
import pytest

from conftest import bits, bits_of_double, command

pytest.importorskip("dask.distributed")
from dask.distributed import Client, LocalCluster  # noqa: E402

from vesperlanthorn import distributed as vd  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None,
                           silence_logs=logging.CRITICAL)
    c = Client(cluster)
    yield c
    c.close()
    cluster.close()


def command_report(tmp_path, args):
    path = tmp_path / "command.csv"
    subprocess.run([command()] + args + ["-o", str(path)], check=True, capture_output=True)
    return path


def assert_same_frames(a, b):
    assert list(a.columns) == list(b.columns)
    assert len(a) == len(b)
    for name in a.columns:
        x, y = a[name], b[name]
        assert x.dtype == y.dtype, name
        if x.dtype == np.float64:
            assert (bits(x.to_numpy()) == bits(y.to_numpy())).all(), name
        else:
            assert x.equals(y), name


# (function, its keywords, the command's arguments, shards)
STUDIES = [
    (vd.campaign, dict(runs=3000, faults=1, seed=11),
     ["campaign", "--runs", "3000", "--faults", "1", "--seed", "11"], 8),
    (vd.upset, dict(rates=[1e-4, 3e-3], runs=25, scrub_every=7, seed=2),
     ["upset", "--rates", "0.0001,0.003", "--runs", "25", "--scrub-every", "7", "--seed", "2"], 5),
    (vd.upset, dict(rates=["30/bit/day", 2e-4], runs=10, control_period=0.5,
                    operating_rate="4e-7/bit/day", scrub_every="2s", seed=3),
     ["upset", "--rates", "30/bit/day,0.0002", "--runs", "10", "--seed", "3", "--control-period",
      "0.5", "--operating-rate", "4e-7/bit/day", "--scrub-every", "2s"], 3),
    (vd.sweep, dict(modes=[2], steps=2, flip=[63]),
     ["sweep", "--modes", "2", "--steps", "2", "--flip", "63"], 7),
]


@pytest.mark.parametrize("study, keywords, args, shards", STUDIES,
                         ids=["campaign", "upset", "upset-units", "sweep"])
def test_a_study_is_the_commands_report_bit_for_bit(tmp_path, client, study, keywords, args,
                                                    shards):
    frame = study(client=client, shards=shards, progress=False, **keywords)
    path = command_report(tmp_path, args)
    assert frame.attrs["report"] == path.read_bytes()
    assert_same_frames(frame, vd.read_report(str(path)))
    assert frame.attrs["summary"].startswith("vesperlanthorn " + args[0])


def test_a_census_is_the_commands_report_and_summary_bit_for_bit(tmp_path, client):
    # Four steps of the built-in scenario: every double and the k-upset runs
    # over the shards.
    scenario = tmp_path / "s.csv"
    subprocess.run([command(), "scenario", "-o", str(scenario)], check=True, capture_output=True)
    scenario.write_text("".join(scenario.read_text().splitlines(True)[:5]))
    frame = vd.census(scenario, scrub_every=2, k_upsets=[2, 4], k_runs=12, seed=4, rates=[1e-7],
                      operating_rate="1e-7/bit/day", control_period=0.2, target=0.5,
                      client=client, shards=6, progress=False)
    args = ["upset", str(scenario), "--census", "--scrub-every", "2", "--k-upsets", "2,4", "--k-runs", "12",
            "--seed", "4", "--rates", "1e-07", "--operating-rate", "1e-7/bit/day", "--control-period", "0.2",
            "--target", "0.5"]
    path = tmp_path / "command.csv"
    done = subprocess.run([command()] + args + ["-o", str(path), "--jobs", "2"], check=True,
                          capture_output=True, text=True)
    assert frame.attrs["report"] == path.read_bytes()
    assert_same_frames(frame, vd.read_report(str(path)))

    def portable(summary):
        lines = [line for line in summary.splitlines() if line and "speed-up" not in line]
        return [re.sub(r"[0-9]+ workers?, [0-9.]+ s$", "W workers, T s", line) for line in lines]

    assert portable(frame.attrs["summary"]) == portable(done.stdout)
    assert "  target " in frame.attrs["summary"]


DETUMBLE = ("[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n[[phase]]\nmode = 0\n"
            "duration_s = 6000\nuntil_detumbled = true\nhold_s = 30\n")


def test_an_upset_study_of_a_law_is_the_commands_and_the_missions_table_reaches_it(tmp_path, client):
    mission = tmp_path / "m.toml"
    mission.write_text(DETUMBLE)
    keywords = dict(fly=True, rates=[1e-5], runs=6, seed=5, scrub_every=10, client=client, shards=3,
                    progress=False)
    frame = vd.upset(str(mission), controller={"law": "bdot", "gain_Nms": 0.02}, **keywords)
    path = command_report(tmp_path, ["upset", str(mission), "--fly", "--law", "bdot", "--law-parameters",
                                     "gain_Nms=0.02", "--rates", "1e-05", "--runs", "6", "--seed", "5",
                                     "--scrub-every", "10"])
    assert frame.attrs["report"] == path.read_bytes()
    assert b"\n# law bdot\n# law_parameter gain_Nms 0.02\n" in frame.attrs["report"]
    assert list(frame["implementation"]) == ["tmr", "tmr-scrubbed", "single-copy"]
    table = tmp_path / "t.toml"
    table.write_text('[controller]\nlaw = "bdot"\ngain_Nms = 0.02\n' + DETUMBLE)
    assert_same_frames(vd.upset(str(table), **keywords), frame)
    # A controller without parameters sets the table's aside: the law's defaults.
    defaults = vd.upset(str(table), controller={"law": "bdot"}, **keywords).attrs["report"]
    assert b"\n# law bdot\n# law_parameter gain_Nms 0.0105\n" in defaults
    with pytest.raises(TypeError, match="controller must be a dict"):
        vd.upset(str(mission), controller="bdot", **keywords)


def test_a_worker_killed_during_a_campaign_changes_nothing(tmp_path, client):
    # Shards long enough that one is running when its worker dies.
    before = client.run(os.getpid)
    killed = []

    def kill_a_busy_worker():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not killed:
            busy = [w for w, keys in client.processing().items() if keys and w in before]
            if busy:
                os.kill(before[busy[0]], signal.SIGKILL)
                killed.append(busy[0])
            time.sleep(0.02)

    killer = threading.Thread(target=kill_a_busy_worker)
    killer.start()
    frame = vd.campaign(runs=2400, faults=2, seed=5, client=client, shards=12, progress=False)
    killer.join()
    assert killed, "no worker was busy to be killed"
    path = command_report(tmp_path, ["campaign", "--runs", "2400", "--faults", "2", "--seed", "5"])
    assert frame.attrs["report"] == path.read_bytes()
    # The nanny started a new worker process in place of the killed one.
    client.wait_for_workers(3, timeout=60)
    assert set(client.run(os.getpid).values()) != set(before.values())


def test_the_command_line_entry_writes_the_commands_csv(tmp_path, client):
    out = tmp_path / "dask.csv"
    address = client.scheduler.address
    done = subprocess.run(
        [sys.executable, "-m", "vesperlanthorn.distributed", "campaign", "--runs", "500",
         "--faults", "1", "--seed", "3", "-o", str(out), "--scheduler", address, "--shards", "4",
         "--no-progress"], capture_output=True, text=True, env=os.environ)
    assert done.returncode == 0, done.stderr
    path = command_report(tmp_path, ["campaign", "--runs", "500", "--faults", "1", "--seed", "3"])
    assert out.read_bytes() == path.read_bytes()
    assert "500 runs of the built-in scenario" in done.stdout
    bad = subprocess.run([sys.executable, "-m", "vesperlanthorn.distributed", "campaign",
                          "--runs", "x", "-o", str(tmp_path / "no.csv")],
                         capture_output=True, text=True, env=os.environ)
    assert bad.returncode == 2 and "--runs: expected a whole number" in bad.stderr
    assert not (tmp_path / "no.csv").exists()


def test_the_summarys_time_is_the_studys_wall_time(client):
    # Three workers run the shards side by side: the parts' own times added
    # up come to about three times the study's, which is what it took.
    start = time.monotonic()
    report = vd.campaign(runs=6000, seed=5, client=client, shards=12, progress=False)
    wall = time.monotonic() - start
    first = report.attrs["summary"].splitlines()[0]
    seconds = float(re.search(r", ([0-9.]+) s$", first).group(1))
    assert 0 < seconds <= wall + 0.01, (first, wall)


def test_the_help_documents_every_option():
    done = subprocess.run([sys.executable, "-m", "vesperlanthorn.distributed", "--help"],
                          capture_output=True, text=True, env=os.environ)
    assert done.returncode == 0 and done.stderr == ""
    for option in ("-o REPORT.csv", "--scheduler", "--shards", "--no-progress", "--quiet", "--help",
                   "campaign, sweep", "Exit status"):
        assert option in done.stdout, option
    # Each option the parser takes is in the help.
    for option in vd._VALUED:
        assert option in done.stdout, option


def test_bad_options_raise_before_anything_runs():
    with pytest.raises(ValueError, match="--examples cannot be given with --shard"):
        vd.run_study("campaign", ["--runs", "5", "--examples", "x"], client=object())
    with pytest.raises(ValueError, match="needs --runs"):
        vd.campaign(runs=0, client=object())
    with pytest.raises(ValueError, match='"1e-07/bit/day" needs the control period'):
        vd.upset(rates=["1e-7/bit/day"], runs=2, client=object())
    with pytest.raises(ValueError, match='unknown unit "/bit/week"'):
        vd.upset(rates=["1e-7/bit/week"], runs=2, control_period=0.2, client=object())
    with pytest.raises(ValueError, match=r"--saa-share: only in closed loop \(--fly\)"):
        vd.upset(rates=[1e-6], runs=2, saa_share=0.97, client=object())
    with pytest.raises(ValueError, match='--saa-share: expected a share from 0 to 1, "1.5" is above 1'):
        vd.upset(rates=[1e-6], runs=2, fly=True, saa_share=1.5, client=object())


def test_only_the_registered_studies_run_and_merge():
    with pytest.raises(ValueError, match=r"no sharded study \"census\" \(campaign, sweep or upset\)"):
        vd.run_study("census", ["--runs", "5"], client=object())
    with pytest.raises(ValueError, match=r"no sharded study \"fly\" \(campaign, sweep or upset\)"):
        vd._shard("fly", [], 1, 1)


def test_read_report_reads_every_double_to_the_bit(tmp_path):
    path = tmp_path / "r.csv"
    path.write_text("n,x,empty_sometimes,name\n1,-0,,a\n2,nan(0x1),3,b\n-3,-nan,,c\n4,1e-300,5,d\n")
    frame = vd.read_report(str(path))
    assert frame["n"].dtype == np.int64 and list(frame["n"]) == [1, 2, -3, 4]
    assert list(bits(frame["x"].to_numpy())) == [
        0x8000000000000000, 0x7FF0000000000001, 0xFFF8000000000000, bits_of_double(1e-300)]
    assert str(frame["empty_sometimes"].dtype) == "Int64"
    assert frame["empty_sometimes"].isna().tolist() == [True, False, True, False]
    assert frame["name"].tolist() == ["a", "b", "c", "d"]
    assert isinstance(frame, pandas.DataFrame)

"""vesperlanthorn.report without a browser: bad inputs stop it with the
file named, exit status 2 and no page; values are read and judged to the
bit; a campaign's seed is checked against its run seeds; a page's memory
does not grow with its input's rows."""

import hashlib
import html
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import vesperlanthorn as vl
from vesperlanthorn import report
from conftest import command, format_double
from report_inputs import synthetic_rows

ROW_OF_NINE = ",".join(["1"] * 9)


@pytest.fixture(scope="module")
def real(tmp_path_factory):
    """A run's outputs with its scenario, an upset report, a campaign and a
    flight, by the command."""
    f = tmp_path_factory.mktemp("real")
    subprocess.run([command(), "scenario", "-o", f / "scenario.csv"], check=True)
    subprocess.run([command(), "run", f / "scenario.csv", "--seed", "1", "-o", f / "outputs.csv",
                    "--twin-output", f / "twin.csv", "--stores", f / "stores.csv"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([command(), "upset", "--rates", "1e-5", "--runs", "4", "-o", f / "upset.csv"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run([command(), "campaign", "--runs", "3", "--seed", "9", "-o", f / "campaign.csv"],
                   check=True, stdout=subprocess.DEVNULL)
    # The built-in mission as it was before its environment: the page reads
    # the trajectory's columns without the environment's.
    old_builtin = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "flight",
                               "missions", "builtin_dipole.toml")
    subprocess.run([command(), "fly", old_builtin, "--twin", "-o", f / "flight.csv",
                    "--mission-out", f / "mission.toml"], check=True, stdout=subprocess.DEVNULL)
    # Today's built-in mission, in its environment: five more columns.
    with open(f / "flight-environment-summary.txt", "w") as summary:
        subprocess.run([command(), "fly", "--seed", "1", "-o", f / "flight-environment.csv",
                        "--mission-out", f / "mission-environment.toml"], check=True, stdout=summary)
    return {p.stem: p.read_bytes() for p in f.iterdir()}


def _cut_last_line_end(data):
    return data[:-1]


def _cut_last_fields(data):
    return data[:data.rstrip(b"\n").rindex(b",")] + b"\n"


def _rename_column(data):
    return data.replace(b"out1_1", b"out1_x", 1)


def _drop_last_column(data):
    return b"\n".join(line[:line.rindex(b",")] if line and not line.startswith(b"# ") else line
                      for line in data.split(b"\n"))


def _bad_flag(data):
    lines = data.split(b"\n")
    fields = lines[3].split(b",")
    fields[54] = b"2"
    lines[3] = b",".join(fields)
    return b"\n".join(lines)


def _bad_double(data):
    lines = data.split(b"\n")
    fields = lines[2].split(b",")
    fields[4] = b"1.5.2"
    lines[2] = b",".join(fields)
    return b"\n".join(lines)


def _swap_rows(data):
    lines = data.split(b"\n")
    lines[5], lines[6] = lines[6], lines[5]
    return b"\n".join(lines)


def _two_lines(data):
    return b"\n".join(data.split(b"\n")[:3]) + b"\n"


# name: (file made from which real one, how it is spoiled, what else is
# given, what the message says after the file's name)
BAD = {
    "not an output": (None, lambda _: b"a,b,c\n1,2,3\n", [], "not one of the command's outputs"),
    "empty": (None, lambda _: b"", [], "the file is empty"),
    "blank first line": (None, lambda _: b"\na,b,c\n1,2,3\n", [], "not one of the command's outputs"),
    "no last line end": ("outputs", _cut_last_line_end, [], "truncated"),
    "last line cut short": ("outputs", _cut_last_fields, [], ": the file is truncated"),
    "renamed column": ("outputs", _rename_column, [], 'has "out1_x" in column 6, expected "out1_1"'),
    "upset column missing": ("upset", _drop_last_column, [], "the columns do not match an upset report"),
    "environment column missing": ("flight-environment", _drop_last_column, [],
                                   'the columns do not match a flight trajectory (fly -o): the header ends '
                                   'after 58 columns, expected "disturbance_torque_z_nm"'),
    "not a flag": ("flight-environment", _bad_flag, [], ':4: column 55 (in_saa): expected 0 or 1, found "2"'),
    "not the number format": ("outputs", _bad_double, [], ':3: column 5 (out1_0): expected a double, found "1.5.2"'),
    "rows out of order": ("outputs", _swap_rows, [], "rows missing or out of order"),
    "stores dump": ("stores", lambda d: d, [], "a stores dump"),
    "scenario alone": ("scenario", lambda d: d, [], "alone makes no page"),
    "two studies": ("outputs", lambda d: d, ["upset"], "one page shows one study"),
    "file of another study": ("upset", lambda d: d, ["scenario"], "a scenario does not go with an upset report"),
    "twin of another run": ("outputs", lambda d: d, ["short-twin"], "not the twin of the same run"),
    "mission alone": ("mission", lambda d: d, [], "a mission file (fly MISSION.toml) alone makes no page"),
    "bad mission": (None, lambda _: b"[[phase]]\nmode = 7\nduration_s = 10\n", ["flight"],
                    ":2:8: phase[1].mode: must be 0, 1, 2, or 3"),
    "mission at another period": ("mission", lambda d: d.replace(b"control_period_s = 0.2", b"control_period_s = 0.25"),
                                  ["flight"], "a control period of 0.25 s, but"),
    "mission in other modes": (None, lambda _: b"[flight]\ncontrol_period_s = 0.2\n[[phase]]\nmode = 1\n"
                               b"duration_s = 10\n", ["flight"],
                               "flies phase 1 in mode 1, but"),
    "mission of fewer phases": (None, lambda _: b"[flight]\ncontrol_period_s = 0.2\n[[phase]]\nmode = 0\n"
                                b"duration_s = 10\n", ["flight"], "has 1 phase, but"),
}


@pytest.mark.parametrize("case", BAD, ids=list(BAD))
def test_bad_input_names_the_file_and_writes_no_page(tmp_path, real, capsys, case):
    source, spoil, others, message = BAD[case]
    bad = tmp_path / "bad.csv"
    bad.write_bytes(spoil(real[source] if source else b""))
    inputs = [bad]
    for other in others:
        p = tmp_path / f"{other}.csv"
        p.write_bytes(_two_lines(real["twin"]) if other == "short-twin" else real[other])
        inputs.append(p)
    page = tmp_path / "page.html"
    assert report.main([*map(str, inputs), "-o", str(page)]) == 2
    err = capsys.readouterr().err
    assert err.startswith("vesperlanthorn.report: ") and str(tmp_path) in err
    assert message in err
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in inputs)
    # An existing page stays as it was.
    page.write_text("old page")
    with pytest.raises(report.ReportError):
        report.make_report(inputs, page)
    assert page.read_text() == "old page"
    assert len(list(tmp_path.iterdir())) == len(inputs) + 1


def test_command_line_exit_status(tmp_path, real):
    bad = tmp_path / "bad.csv"
    bad.write_bytes(_cut_last_line_end(real["outputs"]))
    good = tmp_path / "outputs.csv"
    good.write_bytes(real["outputs"])
    entry = [sys.executable, "-m", "vesperlanthorn.report"]
    failed = subprocess.run(entry + [str(bad), "-o", str(tmp_path / "p.html")], capture_output=True, text=True)
    assert failed.returncode == 2 and f"{bad}: the last line has no line end" in failed.stderr
    done = subprocess.run(entry + [str(good), "-o", str(tmp_path / "p.html")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "<title>Run: outputs.csv</title>" in (tmp_path / "p.html").read_text()


def _outputs(path, rows):
    with open(path, "w") as f:
        f.write(",".join(("step",) + vl.OUTPUT_COLUMNS) + "\n")
        for step, row in enumerate(rows):
            f.write(",".join([str(step)] + row) + "\n")


def _table_rows(page, table_id):
    body = page[page.index(f'id="{table_id}"'):]
    body = body[:body.index("</table>")]
    rows = re.findall(r"<tr>(.*?)</tr>", body, re.S)[1:]
    return [[html.unescape(re.sub(r"<[^>]+>", "", c)) for c in re.findall(r"<td[^>]*>(.*?)</td>", r, re.S)]
            for r in rows]


def test_values_are_read_and_judged_to_the_bit(tmp_path):
    """-0 against +0 differs (zero-sign), two NaNs of different payloads do
    not, one ulp does; the page spells each value as the command does."""
    nan_payload = "nan(0x1234)"
    ulp = format_double(1.0000000000000002)
    faulty = [["-0", nan_payload, ulp, "1", "1", "1", "1", "1", "1"], ROW_OF_NINE.split(",")]
    twin = [["0", "nan", "1", "1", "1", "1", "1", "1", "1"], ROW_OF_NINE.split(",")]
    _outputs(tmp_path / "faulty.csv", faulty)
    _outputs(tmp_path / "twin.csv", twin)
    (tmp_path / "diff.csv").write_text("step,output,faulty,twin,kind\n0,out0_0,-0,0,zero-sign\n"
                                       f"0,out0_2,{ulp},1,other\n")
    page = tmp_path / "page.html"
    report.make_report([tmp_path / "faulty.csv", tmp_path / "twin.csv", tmp_path / "diff.csv"], page)
    rows = _table_rows(page.read_text(), "differences")
    assert rows == [["0", "out0_0", "-0", "0", "zero-sign"], ["0", "out0_2", ulp, "1", "other"]]
    # A --diff file that lists a value the outputs do not hold is of another run.
    (tmp_path / "diff.csv").write_text("step,output,faulty,twin,kind\n0,out0_0,0,0,zero-sign\n")
    with pytest.raises(report.ReportError, match=r"diff.csv:2: the faulty value of step 0 out0_0"):
        report.make_report([tmp_path / "faulty.csv", tmp_path / "diff.csv"], page)


def test_a_reports_provenance_is_on_the_page_and_its_seed_checked(tmp_path, real):
    upset = tmp_path / "upset.csv"
    upset.write_bytes(real["upset"])
    page = tmp_path / "page.html"
    with pytest.raises(report.ReportError, match=r"upset.csv: made with seed 1 \(its provenance\), not the seed 2"):
        report.make_report([upset], page, seed=2)
    assert not page.exists()
    report.make_report([upset], page)
    text = page.read_text()
    assert "vesperlanthorn upset --rates 1e-5 --runs 4</code>" in text
    assert "study seed (recorded in the report)" in text and "<code>1</code>" in text


def test_a_law_studys_page_names_the_law_and_its_parameters(tmp_path):
    mission = tmp_path / "m.toml"
    mission.write_text("[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n[[phase]]\nmode = 0\n"
                       "duration_s = 6000\nuntil_detumbled = true\nhold_s = 30\n")
    upset = tmp_path / "upset.csv"
    subprocess.run([command(), "upset", "--fly", mission, "--law", "bdot", "--law-parameters",
                    "gain_Nms=0.02", "--rates", "1e-5", "--runs", "2", "-o", upset],
                   check=True, stdout=subprocess.DEVNULL)
    page = tmp_path / "page.html"
    report.make_report([upset], page)
    text = page.read_text()
    assert "<dt>study law</dt><dd><code>bdot</code></dd>" in text
    for key, value in (("gain_Nms", "0.02"), ("max_dipole_Am2", "10"), ("field_floor_T", "1e-09")):
        assert f"<dd><code>{key}</code> = <code>{value}</code></dd>" in text, key


def test_campaign_seed_is_checked_against_its_run_seeds(tmp_path, real):
    campaign = tmp_path / "campaign.csv"
    campaign.write_bytes(real["campaign"])
    page = tmp_path / "page.html"
    with pytest.raises(report.ReportError, match=r"campaign.csv:5: run 0 has seed \d+, but campaign seed 8"):
        report.make_report([campaign], page, seed=8)
    assert not page.exists()
    report.make_report([campaign], page, seed=9)
    text = page.read_text()
    assert "study seed (given to the report)" in text and "<code>9</code>" in text


def test_page_is_created_with_the_umask_mode(tmp_path, real):
    """The page is created with the umask's mode, like any new file."""
    outputs = tmp_path / "outputs.csv"
    outputs.write_bytes(real["outputs"])
    mask = os.umask(0o027)
    try:
        report.make_report([outputs], tmp_path / "page.html")
    finally:
        os.umask(mask)
    assert (tmp_path / "page.html").stat().st_mode & 0o777 == 0o640


# The report command, telling its own peak resident memory (VmHWM of the
# process it runs in: a child's getrusage would count what it shared with
# this process before its exec).
_PEAK = """
import atexit, runpy, sys
def peak():
    with open("/proc/self/status") as f:
        print("peak", next(l for l in f if l.startswith("VmHWM")).split()[1], file=sys.stderr)
atexit.register(peak)
sys.argv[0] = "vesperlanthorn.report"
runpy.run_module("vesperlanthorn.report", run_name="__main__")
"""


def _report_in_a_process(inputs, page):
    """(exit status, peak resident memory in bytes) of the report command."""
    done = subprocess.run([sys.executable, "-c", _PEAK, *map(str, inputs), "-o", str(page)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return done.returncode, int(done.stderr.split()[-1]) * 1024


# page: (its files in `real`, the smaller and the larger number of rows, what
# the page says of the rows)
GROWING = {
    "campaign": (["campaign"], 10 ** 5, 10 ** 6, "{} runs of "),
    "run": (["outputs", "twin"], 10 ** 4, 2 * 10 ** 5, "{} steps; 0 output values of "),
    "flight": (["flight"], 10 ** 4, 2 * 10 ** 5, "{} control steps of "),
    "flight-environment": (["flight-environment"], 10 ** 4, 2 * 10 ** 5, "{} control steps of "),
}


@pytest.mark.parametrize("kind", GROWING)
def test_memory_does_not_grow_with_rows(tmp_path, real, kind):
    """Ten and more times the rows (for a campaign 32 and 320 MB) take the
    same memory: the rows stream past, and the page holds counts and
    thinned series, of every row across the chunks they were read in."""
    files, small, large, says = GROWING[kind]
    templates = []
    for name in files:
        templates.append(tmp_path / f"template-{name}.csv")
        templates[-1].write_bytes(real[name])
    peak = {}
    for rows in (small, large):
        inputs = [tmp_path / f"{name}-{rows}.csv" for name in files]
        for path, template in zip(inputs, templates):
            synthetic_rows(path, rows, template)
        page = tmp_path / f"page-{rows}.html"
        status, peak[rows] = _report_in_a_process(inputs, page)
        for path in inputs:
            path.unlink()
        assert status == 0
        text = page.read_text()
        assert says.format(rows) in text
        if kind == "campaign":
            outcomes = [line.rsplit(b",", 1)[1] for line in real["campaign"].splitlines()
                        if not line.startswith(b"# ")][1:]
            masked = sum(outcomes[r * len(outcomes) // rows] == b"masked" for r in range(rows))
            assert f"; {masked} masked to the bit (" in text
    assert peak[large] < peak[small] + 16 * 2 ** 20, peak


def test_a_bad_field_far_into_a_file_names_its_line(tmp_path, real):
    """Past the first chunk and the first block of bytes read, the line
    named is still the file's own."""
    template = tmp_path / "template.csv"
    template.write_bytes(real["campaign"])
    campaign = tmp_path / "campaign.csv"
    synthetic_rows(campaign, 30000, template)
    lines = campaign.read_bytes().split(b"\n")
    fields = lines[25000].split(b",")
    fields[-2] = b"out9_9"
    lines[25000] = b",".join(fields)
    campaign.write_bytes(b"\n".join(lines))
    with pytest.raises(report.ReportError, match=r"campaign.csv:25001: column \d+ \(outputs\): "
                                                 r'expected names separated by \|.*, found "out9_9"'):
        report.make_report([campaign], tmp_path / "page.html")


def _envelope_whole(x, y, buckets):
    """The thinning as one pass over the whole series would do it."""
    if y.size <= 2 * buckets:
        return x, y
    keep = []
    for part in np.array_split(np.arange(y.size), buckets):
        good = part[np.isfinite(y[part])]
        if not good.size:
            keep.append(part[0])
            continue
        keep.extend(sorted({good[np.argmin(y[good])], good[np.argmax(y[good])]}))
    return x[keep], y[keep]


def _series(n):
    y = np.sin(np.arange(n) * 0.37) * 3.0
    y[5] = 40.0  # a spike of one step
    y[11:40] = np.nan  # a stretch without a finite value
    y[50], y[51] = np.inf, -np.inf
    y[60:64] = [-0.0, 0.0, -0.0, 0.0]  # ties: the first one counts
    y[70], y[75] = 9.0, 9.0
    y[80:100] = 0.0
    y[[80, 85]] = -0.0  # a stretch of zeros alone: its first zero is its lowest and highest
    return np.arange(n) * 0.5 + 3.0, y


@pytest.mark.parametrize("n", [20, 61, 200, 1001])
@pytest.mark.parametrize("chunk", [1, 7, 64, 10 ** 6])
def test_thinned_series_are_the_same_whatever_the_chunks(n, chunk):
    """Read a chunk at a time, a series is thinned to the very points (and
    bits) of thinning it whole: spikes, gaps, infinities, signed zeros."""
    from vesperlanthorn.report import figures
    from conftest import bits

    x, y = _series(n) if n > 80 else (np.arange(n, dtype=float), np.linspace(-1, 1, n))
    envelope = figures.Envelope(n, buckets=10)
    for start in range(0, n, chunk):
        envelope.add(start, x[start:start + chunk], y[start:start + chunk])
    got, want = envelope.points(), _envelope_whole(x, y, 10)
    assert bits(got[0]).tolist() == bits(want[0]).tolist()
    assert bits(got[1]).tolist() == bits(want[1]).tolist()


def test_stretches_read_in_chunks_are_those_of_the_whole():
    from vesperlanthorn.report import figures

    values = np.repeat([0, 1, 1, 2, 0, 3], [5, 3, 4, 1, 9, 2])
    x = np.arange(values.size) * 0.25
    for chunk in (1, 2, 5, values.size):
        found = figures.Stretches()
        for start in range(0, values.size, chunk):
            found.add(start, values[start:start + chunk], x[start:start + chunk])
        found.x_end = 6.0
        assert found.closed() == [(0.0, 1.25, 0), (1.25, 3.0, 1), (3.0, 3.25, 2), (3.25, 5.5, 0),
                                  (5.5, 6.0, 3)]


def test_many_stretches_stay_few_and_every_fault_step_stays_shaded():
    """A mask that changes at every few steps of a long input is kept as a
    bounded number of stretches; each step of it that holds is in one."""
    from vesperlanthorn.report import figures

    n = 200000
    mask = np.zeros(n, dtype=bool)
    mask[::7] = True
    mask[100001] = True
    found = figures.Stretches(limit=600, width=n // 150, join=True)
    x = np.arange(n, dtype=float)
    for start in range(0, n, 8192):
        found.add(start, mask[start:start + 8192], x[start:start + 8192])
    assert len(found.items) <= 600
    on = [(a, b) for a, b, value, _ in found.items if value]
    assert all(any(a <= step < b for a, b in on) for step in np.flatnonzero(mask)[::97])
    assert [item[0] for item in found.items] == sorted(item[0] for item in found.items)
    assert found.items[0][0] == 0 and found.items[-1][1] == n


def test_an_input_from_a_pipe_is_read_as_a_file(tmp_path, real):
    """A pipe (a shell's <(...)) can be read only once, but a run page reads
    its outputs twice (counting, then drawing): the page is the file's."""
    import threading

    fifo = tmp_path / "outputs.csv"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_bytes(real["outputs"]))
    writer.start()
    report.make_report([fifo], tmp_path / "from-pipe.html")
    writer.join()
    (tmp_path / "file.csv").write_bytes(real["outputs"])
    report.make_report([tmp_path / "file.csv"], tmp_path / "from-file.html")
    piped, filed = ((tmp_path / name).read_text() for name in ("from-pipe.html", "from-file.html"))
    assert hashlib.sha256(real["outputs"]).hexdigest() in piped
    main = [page.split("<main>")[1] for page in (piped, filed)]
    assert main[0] == main[1]


def test_a_trajectory_with_the_old_column_names_makes_the_same_page(tmp_path, real, monkeypatch):
    """Stored trajectories carry time, rate_0, pointing_error, ...: the
    page reads them under today's names and draws the same page."""
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    header, rows = real["flight"].split(b"\n", 1)
    old = {"time_s": "time", "pointing_error_rad": "pointing_error"}
    for axis, i in zip("xyz", "012"):
        old[f"rate_{axis}_rad_s"] = f"rate_{i}"
        for name, unit in (("dipole", "am2"), ("wheel_torque", "nm"), ("wheel_momentum", "nms")):
            old[f"{name}_{axis}_{unit}"] = f"{name}_{i}"
    names = header.decode().split(",")
    assert sum(n in old for n in names) == 14
    pages = []
    for folder, first in (("new", header), ("old", ",".join(old.get(n, n) for n in names).encode())):
        (tmp_path / folder).mkdir()
        trajectory = tmp_path / folder / "flight.csv"
        trajectory.write_bytes(first + b"\n" + rows)
        mission = tmp_path / folder / "mission.toml"
        mission.write_bytes(real["mission"])
        page = tmp_path / folder / "page.html"
        report.make_report([trajectory, mission], page, command_line="same")
        digest = hashlib.sha256(trajectory.read_bytes()).hexdigest()
        pages.append(page.read_text().replace(str(tmp_path / folder), "F").replace(digest, "D"))
    assert pages[0] == pages[1]
    assert "time" in names[1] and names[1] == "time_s"


def test_a_flight_in_its_environment_shows_its_shares_bands_and_torque(tmp_path, real):
    """The built-in mission flies its environment: the page gives the
    summary line's shares, a band for each stretch inside the SAA and in
    eclipse along every plot, and the disturbance torque; a flight without
    the environment's columns none of them."""
    trajectory = tmp_path / "flight-environment.csv"
    trajectory.write_bytes(real["flight-environment"])
    mission = tmp_path / "mission-environment.toml"
    mission.write_bytes(real["mission-environment"])
    page = tmp_path / "page.html"
    report.make_report([trajectory, mission], page)
    text = page.read_text()
    t = vl.read_trajectory(trajectory)
    n = len(t["step"])
    line = re.search(rb"environment +inside the SAA ([0-9.]+) % of the time, in eclipse ([0-9.]+) %",
                     real["flight-environment-summary"])
    saa, eclipse = int(t["in_saa"].sum()), int(t["in_eclipse"].sum())
    assert 0 < saa < n and 0 < eclipse < n
    assert (f"<dt>environment</dt><dd>inside the SAA {line[1].decode()} % of the time ({saa} steps), "
            f"in eclipse {line[2].decode()} % ({eclipse} steps)</dd>") in text
    for column, band in (("in_saa", "saa"), ("in_eclipse", "eclipse")):
        spells = int(np.sum(np.diff(np.concatenate(([0], t[column]))) == 1))
        assert spells > 0, column
        for plot in range(4):
            found = re.findall(rf'id="flight-{band}-{plot}-(\d+)"', text)
            assert found == [str(i) for i in range(spells)], (band, plot)
        assert len(re.findall(rf'id="torque-{band}-torque-\d+"', text)) == spells
    assert text.count('data-figure="torque"') == 1
    assert "symmetric log scale, linear within ±1e-09" in text  # the largest torque is 1e-6 and more
    assert "Along the bottom of each plot: the steps that began in eclipse" in text
    assert "the twin&#x27;s dashed" not in text
    # Beside a twin in its environment, the twin's torque is drawn too.
    twin = tmp_path / "twin.csv"
    twin.write_bytes(real["flight-environment"])
    report.make_report([trajectory, twin, mission], page)
    text = page.read_text()
    assert "in body axes, the twin&#x27;s dashed." in text and "it never leaves its twin" in text

    old = tmp_path / "flight.csv"
    old.write_bytes(real["flight"])
    report.make_report([old], page)
    text = page.read_text()
    assert "data-figure=\"torque\"" not in text and "<dt>environment</dt>" not in text
    assert not re.search(r'id="flight-(saa|eclipse)-', text) and "Along the bottom" not in text


def test_an_upset_report_reads_with_its_class_columns_and_without_them(tmp_path, real):
    """The exclusive classes come last; a stored report from before them still reads."""
    from vesperlanthorn.report import inputs
    data = real["upset"]
    header = next(line for line in data.split(b"\n") if not line.startswith(b"# ")).decode().split(",")
    assert tuple(header[-len(inputs.UPSET_CLASS_COLUMNS):]) == inputs.UPSET_CLASS_COLUMNS
    assert tuple(header) == inputs.HEADERS["upset"]
    kept = len(header) - len(inputs.UPSET_CLASS_COLUMNS)
    old = b"\n".join(b",".join(line.split(b",")[:kept]) if line and not line.startswith(b"# ") else line
                     for line in data.split(b"\n"))
    for name, body in (("new.csv", data), ("old.csv", old)):
        path = tmp_path / name
        path.write_bytes(body)
        page = tmp_path / (name + ".html")
        report.make_report([path], page)
        assert page.stat().st_size > 0
    lines = [line for line in data.split(b"\n") if line and not line.startswith(b"# ")]
    assert len(lines) == 3  # the header, the block's row and the twin's
    for line in lines[1:]:  # each run in one class
        fields = dict(zip(header, line.decode().split(",")))
        classes = sum(int(fields[f"{n}_runs"]) for n in inputs.UPSET_CLASS_SHARES[1:])
        assert classes == int(fields["runs"])
        assert int(fields["failed_nonzero_sign_runs"]) <= int(fields["failed_runs"])


def test_the_pages_know_each_file_by_the_columns_the_command_writes(tmp_path):
    """The report's headers and names come from the module, which takes them
    from the command's own writers: each file the command writes starts with
    its kind's REPORT_COLUMNS, and the kinds' names are the ones it writes."""
    from report_inputs import MISSION
    from vesperlanthorn.report import inputs
    f = tmp_path
    (f / "mission.toml").write_text(MISSION.format(faults=""))
    subprocess.run([command(), "scenario", "-o", f / "scenario.csv"], check=True)
    (f / "cases.csv").write_text((f / "scenario.csv").read_text().split("\n", 2)[0] + "\n"
                                 + (f / "scenario.csv").read_text().split("\n", 2)[1] + "\n")
    # A fault script with the module's header is one the command reads.
    (f / "faults.csv").write_text(",".join(vl.REPORT_COLUMNS["fault-script"])
                                  + "\n3,in0Elem0,1,-0\n3,in0Elem0,2,-0\n")
    runs = (["run", f / "scenario.csv", "--fault-script", f / "faults.csv", "-o", f / "outputs.csv",
             "--stores", f / "stores.csv", "--diff", f / "diff.csv"],
            ["campaign", "--runs", "2", "-o", f / "campaign.csv"],
            ["sweep", "--modes", "0", "--cases", f / "cases.csv", "--steps", "1", "--jobs", "1",
             "-o", f / "sweep.csv"],
            ["sweep", "--modes", "0", "--cases", f / "cases.csv", "--steps", "1", "--jobs", "1",
             "--flip", "0", "-o", f / "sweep-flip.csv"],
            ["upset", "--rates", "1e-5", "--runs", "2", "--jobs", "1", "-o", f / "upset.csv"],
            ["upset", "--rates", "1e-5", "--runs", "2", "--jobs", "1", "--control-period", "0.2",
             "-o", f / "upset-timed.csv"],
            ["upset", "--fly", f / "mission.toml", "--rates", "1e-6", "--runs", "1", "--jobs", "1",
             "-o", f / "upset-fly.csv"],
            ["upset", f / "cases.csv", "--census", "--k-runs", "2", "--jobs", "1", "--rates", "1e-5",
             "--curves", f / "curves.csv"],
            ["fly", f / "mission.toml", "-o", f / "trajectory.csv"],
            # The built-in mission flies in its environment.
            ["fly", "-o", f / "trajectory-environment.csv"])
    for args in runs:
        subprocess.run([command(), *map(str, args)], check=True, stdout=subprocess.DEVNULL)
    written = {"outputs", "scenario", "diff", "stores", "campaign", "sweep", "sweep-flip", "upset",
               "upset-timed", "upset-fly", "trajectory", "trajectory-environment", "curves"}
    assert set(vl.REPORT_COLUMNS) == written | {"fault-script", "trajectory-old"}
    for kind in sorted(written):
        # A study's report opens with where it comes from ("# " lines).
        lines = (f / f"{kind}.csv").read_text().split("\n")
        header = next(line for line in lines if not line.startswith("# "))
        assert tuple(header.split(",")) == vl.REPORT_COLUMNS[kind], kind
    assert inputs.HEADERS == {k: v for k, v in vl.REPORT_COLUMNS.items() if k != "stores"}
    # The diff names each value's kind with DIFF_KINDS, in the order of the codes.
    kinds = [line.rsplit(",", 1)[1] for line in (f / "diff.csv").read_text().splitlines()[1:]]
    assert kinds and set(kinds) <= set(vl.DIFF_KINDS)
    assert vl.DIFF_KINDS == ("zero-sign", "pi-flip", "sign-flip", "other")
    assert vl.DIFF_KIND_COLUMNS == tuple(k.replace("-", "_") for k in vl.DIFF_KINDS)
    assert tuple("differing_" + c for c in vl.DIFF_KIND_COLUMNS) == tuple(
        c for c in vl.REPORT_COLUMNS["campaign"] if c.startswith("differing_")
        and c[10:] in vl.DIFF_KIND_COLUMNS)
    assert vl.OUTCOMES == ("masked", "zero-sign", "within-tolerance", "changed")
    assert vl.IMPLEMENTATIONS == ("tmr", "tmr-scrubbed", "single-copy")
    assert vl.TRAJECTORY_INTEGER_COLUMNS == ("step", "phase", "mode", "in7", "in8", "faults")


def test_a_figure_is_the_same_text_whatever_the_last_bits_of_its_layout():
    """The layout's last bits vary from process to process; the SVG, which
    writes six decimals, must not: its clip paths are numbered, not hashed."""
    from matplotlib.figure import Figure
    from vesperlanthorn.report import figures
    svgs = []
    for left in (0.125, np.nextafter(0.125, 1.0)):
        fig = Figure(figsize=(4, 3))
        ax = fig.add_axes((left, 0.1, 0.8, 0.8))
        ax.axvspan(0.2, 0.4, color=figures.FAULT_COLOUR)
        ax.plot([0, 1], [0, 1])
        svgs.append(figures.to_svg(fig, "f", "a figure"))
    assert 'clip-path="url(#f-clip0)"' in svgs[0]
    assert svgs[0] == svgs[1]

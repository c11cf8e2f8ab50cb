"""The upset page with the census's curves (upset --census --curves): the
curves, bands, operating point, target and scrub interval drawn from the
file's values, the direct study beside them rate by rate, the same page
byte for byte, and curves that do not go with the study refused."""

import html
import os
import re
import subprocess
import sys

import pytest

import vesperlanthorn as vl
from vesperlanthorn import report
from vesperlanthorn.distributed import read_report
from vesperlanthorn.report.text import general
from conftest import command, write_scenario

RATES = "1e-7,1e-6,1e-5"
STUDY = ["--scrub-every", "5", "--seed", "5", "--control-period", "0.2", "--operating-rate", "1e-7/bit/day"]
CENSUS = ["--census", "--k-upsets", "2,3", "--k-runs", "100", "--rates", RATES, "--target", "1e-6",
          "--mission-days", "365", "--jobs", "2"]
# Where only the inputs or the seed matter: no mission, whose model runs
# censuses of its own at every scrub interval tried.
CENSUS_RATE_ONLY = CENSUS[:CENSUS.index("--target")] + ["--jobs", "2"]


def _command(*args):
    subprocess.run([command(), *map(str, args)], check=True, capture_output=True)


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    f = tmp_path_factory.mktemp("census-page")
    write_scenario(f / "s.csv", vl.default_scenario()[95:115])
    write_scenario(f / "other.csv", vl.default_scenario()[200:220])
    runs = [("upset", f / "s.csv", "--rates", RATES, "--runs", 300, *STUDY, "-o", f / "upset.csv"),
            ("upset", f / "s.csv", *STUDY, *CENSUS, "--curves", f / "curves.csv"),
            ("upset", f / "other.csv", *STUDY, *CENSUS_RATE_ONLY, "--curves", f / "other-curves.csv"),
            ("upset", f / "s.csv", "--rates", RATES, "--runs", 300, "--seed", "5", "--scrub-every", "4",
             "-o", f / "upset-4.csv"),
            ("upset", "--fly", "--rates", "1e-6", "--runs", 2, "-o", f / "upset-fly.csv")]
    # The inputs side by side: each is a process of its own.
    started = [subprocess.Popen([command(), *map(str, r)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
               for r in runs]
    for r, p in zip(runs, started):
        _, err = p.communicate()
        assert p.returncode == 0, (r, err.decode())
    return f


def _page(folder, *names, path="page.html"):
    page = folder / path
    report.make_report([folder / n for n in names], page)
    return page.read_text()


def _rows(page, table_id):
    body = page[page.index(f'id="{table_id}"'):]
    body = body[:body.index("</table>")]
    rows = re.findall(r"<tr>(.*?)</tr>", body, re.S)[1:]
    return [[html.unescape(re.sub(r"<[^>]+>", "", c)) for c in re.findall(r"<td[^>]*>(.*?)</td>", r, re.S)]
            for r in rows]


def _band(row):
    return f"{general(row['estimate'], 3)} [{general(row['low'], 3)}, {general(row['high'], 3)}]"


def test_the_page_draws_the_census_beside_the_direct_study(made):
    page = _page(made, "upset.csv", "curves.csv")
    curves = read_report(made / "curves.csv")
    direct = read_report(made / "upset.csv")
    for figure in ("failed", "ratio", "extrapolated", "scrub"):
        assert f'data-figure="{figure}"' in page, figure
    svg = page[page.index('data-figure="extrapolated"'):page.index('data-figure="scrub"')]
    for implementation in ("tmr", "tmr-scrubbed", "single-copy"):
        for gid in ("curve", "band", "operating-point", "target-rate"):
            assert f'id="extrapolated-{gid}-{implementation}"' in svg, (gid, implementation)
    assert 'id="extrapolated-operating-rate"' in svg and 'id="extrapolated-target"' in svg
    # The operating rate and its rate per day: from the census and the report alike.
    assert "2.315e-13 per bit per step (1e-07 per bit per day)" in page
    # Rate by rate, the direct share beside the census's value at the same rate.
    rows = _rows(page, "direct-against-census")
    assert len(rows) == 9
    for (rate, implementation, shown_direct, shown_census, meet), (_, d) in zip(rows, direct.iterrows()):
        c = curves[(curves["curve"] == "rate") & (curves["rate"] == d["rate"])
                   & (curves["implementation"] == d["implementation"])].iloc[0]
        assert (rate, implementation) == (general(d["rate"]), d["implementation"])
        assert shown_direct.startswith(f"{d['failed_runs']} of 300: ")
        assert shown_census == _band(c)
        assert meet == ("yes" if max(d["failed_low"], c["low"]) <= min(d["failed_high"], c["high"]) else "no")
    operating = _rows(page, "operating-point")
    for row, implementation in zip(operating, ("tmr", "tmr-scrubbed", "single-copy")):
        at = curves[(curves["implementation"] == implementation)]
        assert row[0] == implementation
        assert row[1] == _band(at[at["curve"] == "operating"].iloc[0])
        assert row[2] == _band(at[at["curve"] == "mission"].iloc[0])
        assert row[3].startswith(general(at[at["curve"] == "target"].iloc[0]["rate"], 3) + "/bit/step (")
    scrub = curves[curves["curve"] == "scrub"]
    shown = _rows(page, "scrub-intervals")
    assert [r[0] for r in shown] == [str(k) for k in scrub["scrub_every"]] == ["1", "2", "5", "10", "20"]
    for r, (_, s) in zip(shown, scrub.iterrows()):
        assert r[1] == _band(s) and r[2] == ("at or below" if s["high"] <= 1e-6 else "above")
    # The longest interval whose upper end meets the target, or none.
    meeting = [int(k) for k, high in zip(scrub["scrub_every"], scrub["high"]) if high <= 1e-6]
    if meeting:
        assert f"scrub every {max(meeting)} steps or more often" in page
        assert 'id="scrub-longest"' in page
    else:
        assert "none of the 5 intervals tried keeps the failure probability over the mission" in page
        assert 'id="scrub-longest"' not in page
    assert 'id="scrub-no-scrub"' in page and 'id="scrub-seconds"' in page
    # Both studies' commands and the census's inputs are on the page.
    assert page.count("<dt>study command</dt>") == 2
    assert "--curves" in page


def test_the_longest_interval_under_the_target_is_marked(made, tmp_path):
    rows = (made / "curves.csv").read_text().split("\n")
    header = next(i for i, line in enumerate(rows) if line.startswith("curve,"))
    names = rows[header].split(",")
    scrub = [i for i, line in enumerate(rows) if line.startswith("scrub,")]
    highs = sorted(float(rows[i].split(",")[names.index("high")]) for i in scrub)
    for i in scrub:  # a target between the upper ends: the intervals up to some K meet it
        fields = rows[i].split(",")
        fields[names.index("target")] = repr(highs[-1])
        rows[i] = ",".join(fields)
    (tmp_path / "upset.csv").write_bytes((made / "upset.csv").read_bytes())
    (tmp_path / "curves.csv").write_text("\n".join(rows))
    page = _page(tmp_path, "upset.csv", "curves.csv")
    longest = max(int(rows[i].split(",")[2]) for i in scrub if float(rows[i].split(",")[names.index("high")]) <= highs[-1])
    assert f"scrub every {longest} steps or more often" in page
    assert 'id="scrub-longest"' in page


def test_a_census_of_another_seed_shows_both_seeds(made, tmp_path):
    _command("upset", made / "s.csv", *STUDY[:2], "--seed", "6", *STUDY[4:], *CENSUS_RATE_ONLY,
             "--curves", tmp_path / "curves-6.csv")
    page = _page(made, "upset.csv", tmp_path / "curves-6.csv")
    assert "<dt>study seed (upset.csv)</dt><dd><code>5</code></dd>" in page
    assert "<dt>study seed (curves-6.csv)</dt><dd><code>6</code></dd>" in page
    same = _page(made, "upset.csv", "curves.csv")
    assert "<dt>study seed (recorded in the report)</dt><dd><code>5</code></dd>" in same


def test_the_page_is_the_same_bytes_for_the_same_inputs(made, tmp_path):
    pages = []
    for n in range(2):
        out = tmp_path / f"p{n}.html"
        subprocess.run([sys.executable, "-m", "vesperlanthorn.report", "upset.csv", "curves.csv", "-o", str(out)],
                       check=True, cwd=made, env={**os.environ, "SOURCE_DATE_EPOCH": "1700000000"},
                       capture_output=True)
        pages.append(out.read_bytes().replace(out.name.encode(), b"P"))
    assert pages[0] == pages[1]


def _swap_first_rows(data):
    lines = data.split(b"\n")
    at = next(i for i, line in enumerate(lines) if line.startswith(b"curve,")) + 1
    lines[at], lines[at + 3] = lines[at + 3], lines[at]
    return b"\n".join(lines)


def _scrub_before_rate(data):
    lines = data.split(b"\n")
    at = next(i for i, line in enumerate(lines) if line.startswith(b"scrub,"))
    start = next(i for i, line in enumerate(lines) if line.startswith(b"curve,")) + 1
    lines.insert(start, lines.pop(at))
    return b"\n".join(lines)


def _low_above_estimate(data):
    lines = data.split(b"\n")
    at = next(i for i, line in enumerate(lines) if line.startswith(b"operating,"))
    fields = lines[at].split(b",")
    fields[8] = b"0.5"
    lines[at] = b",".join(fields)
    return b"\n".join(lines)


# name: (the upset report, the curves and how they are spoiled, what the message says)
REFUSED = {
    "curves alone": (None, ("curves.csv", lambda d: d), "census curves (upset --census --curves) alone makes no page"),
    "another scenario": ("upset.csv", ("other-curves.csv", lambda d: d), "a census of other inputs than"),
    "closed loop": ("upset-fly.csv", ("curves.csv", lambda d: d), "the curves are the open-loop census's"),
    "another scrub": ("upset-4.csv", ("curves.csv", lambda d: d), "the census scrubs every 5 steps"),
    "rates out of order": ("upset.csv", ("curves.csv", _swap_first_rows), "the tmr rates do not ascend"),
    "rows out of order": ("upset.csv", ("curves.csv", _scrub_before_rate), "a rate row after the scrub rows"),
    "low above its estimate": ("upset.csv", ("curves.csv", _low_above_estimate),
                               "expected 0 <= low <= estimate <= high <= 1"),
}


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_curves_that_do_not_go_with_the_study_are_refused(made, tmp_path, case):
    study, (name, spoil), message = REFUSED[case]
    curves = tmp_path / "curves.csv"
    curves.write_bytes(spoil((made / name).read_bytes()))
    inputs = ([made / study] if study else []) + [curves]
    with pytest.raises(report.ReportError, match=re.escape(message)):
        report.make_report(inputs, tmp_path / "page.html")
    assert not (tmp_path / "page.html").exists()


def test_two_censuses_are_refused(made, tmp_path):
    with pytest.raises(report.ReportError, match="a second census's curves"):
        report.make_report([made / "upset.csv", made / "curves.csv", made / "curves.csv"], tmp_path / "page.html")

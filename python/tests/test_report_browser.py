"""Every kind of report page in a real browser: headless Chromium, from a
file URL, with the network off. No console errors, nothing fetched, every
figure drawn, the sweep's heat map cell for cell against its CSV, the title
and the provenance, sortable tables, no sideways scrolling at phone width,
a printable PDF, and a page as wide as the window at desktop and phone
width even with 230-character file names or a long title. Screenshots of
each page land in the build folder (report-pages/), with the small ones
docs/reports.md shows."""

import base64
import csv
import hashlib
import os
import shutil
import socket
import tempfile

import numpy as np
import pytest

import vesperlanthorn as vl
from vesperlanthorn import report
from report_inputs import make_inputs

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PAGES = {  # page: (title's start, its heading's start)
    "run": "Run: outputs.csv",
    "run-huge": "Run: huge.csv",
    "campaign": "Campaign: campaign.csv",
    "campaign-full": "Campaign: campaign-full.csv",
    "sweep": "Sweep: sweep.csv",
    "upset": "Upsets: upset.csv",
    "upset-fly": "Upsets in closed loop: upset-fly.csv",
    "upset-timed": "Upsets: upset-timed.csv",
    "upset-census": "Upsets: upset-piece.csv",
    "flight": "Flight: flight.csv",
    "flight-mission": "Flight: flight.csv",
    "flight-tight": "Flight: flight.csv",
    "flight-environment": "Flight: flight-environment.csv",
}
FIGURES = {"run": {"outputs"}, "run-huge": {"outputs"}, "campaign": {"outcome", "kinds", "latent"},
           "campaign-full": {"outcome", "kinds", "latent"}, "sweep": set(),
           "upset": {"failed", "ratio"}, "upset-fly": {"failed", "wrong_output", "ratio"},
           "upset-timed": {"failed", "ratio"}, "upset-census": {"failed", "ratio", "extrapolated", "scrub"},
           "flight": {"flight"}, "flight-mission": {"flight"},
           "flight-tight": {"flight"}, "flight-environment": {"flight", "torque"}}
SEEDS = {"run": 1, "run-huge": None, "campaign": None, "campaign-full": None, "sweep": None,
         "upset": 5, "upset-fly": 5, "upset-timed": 5, "upset-census": 5, "flight": 1, "flight-mission": 1,
         "flight-tight": 1, "flight-environment": 1}
#: Where the small screenshot of a page starts, when not at its top: the
#: census's part of the upset page.
README_FROM = {"upset-census": "census"}
PHONE, DESKTOP = 390, 1280
LONG_TITLE = "A title given with --title, " + "long" * 60 + " and then many words" * 12


def _program(setting, *names):
    """A program named by the setting, or the first of names on PATH."""
    path = os.environ.get(setting) or next(filter(None, map(shutil.which, names)), None)
    if not path:
        pytest.skip(f"no {names[0]} ({setting} or PATH; Debian packages chromium, chromium-driver)")
    return path


def _unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def pages(tmp_path_factory):
    inputs = make_inputs(tmp_path_factory.mktemp("inputs"), vl.SCENARIO_COLUMNS)
    folder = os.path.abspath(os.environ.get("VESPERLANTHORN_REPORT_PAGES", "report-pages"))
    os.makedirs(folder, exist_ok=True)
    made = {}
    here = os.getcwd()
    os.chdir(inputs["run"][0].parent)  # the pages name their inputs as given: no temporary paths
    try:
        for name, paths in inputs.items():
            page = os.path.join(folder, f"{name}.html")
            names = [p.name for p in paths]
            command_line = f"python3 -m vesperlanthorn.report {' '.join(names)} -o {name}.html"
            report.make_report(names, page, seed=SEEDS[name], command_line=command_line)
            made[name] = (page, paths)
            # The same inputs under 230-character names, and under a long title.
            long_names = [f"{p.stem}-{'n' * (229 - len(p.name))}{p.suffix}" for p in paths]
            for given, long_name in zip(names, long_names):
                shutil.copy(given, long_name)
            page = os.path.join(folder, f"{name}-long-names.html")
            report.make_report(long_names, page, seed=SEEDS[name])
            made[f"{name}-long-names"] = (page, [inputs["run"][0].parent / n for n in long_names])
            page = os.path.join(folder, f"{name}-long-title.html")
            report.make_report(names, page, seed=SEEDS[name], title=LONG_TITLE)
            made[f"{name}-long-title"] = (page, paths)
    finally:
        os.chdir(here)
    return folder, made


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = _program("VESPERLANTHORN_CHROMIUM", "chromium", "chromium-browser")
    profile = tempfile.mkdtemp(prefix="vesperlanthorn-chromium-")
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-quic",
                 "--disable-extensions", f"--user-data-dir={profile}",
                 # Any request goes to a port nothing listens on.
                 f"--proxy-server=http://127.0.0.1:{_unused_port()}", "--proxy-bypass-list=<-loopback>",
                 f"--window-size={DESKTOP},900", "--hide-scrollbars"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(_program("VESPERLANTHORN_CHROMEDRIVER", "chromedriver"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


def _open(driver, path, width):
    driver.set_window_size(width, 900)
    driver.get("file://" + path)
    return driver.get_log("browser")


def _screenshot(driver, path, width, scale=1.0, height=None, start=None):
    """From the top, or from the element with the id `start`."""
    full = driver.execute_script("return document.documentElement.scrollHeight")
    top = driver.execute_script("return document.getElementById(arguments[0]).offsetTop", start) if start else 0
    height = min(full - top, height) if height else full - top
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": top + height, "deviceScaleFactor": 1, "mobile": width < 500})
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": top, "width": width, "height": height, "scale": scale}})
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["data"]))


@pytest.mark.parametrize("name", PAGES)
def test_page_in_the_browser(pages, browser, name):
    folder, made = pages
    path, inputs = made[name]
    log = _open(browser, path, DESKTOP)
    assert [entry for entry in log if entry["level"] in ("SEVERE", "WARNING")] == []
    assert browser.execute_script("return performance.getEntriesByType('resource').length") == 0
    # Nor could it: nothing in the page names anything outside it.
    assert browser.execute_script(
        "return document.querySelectorAll('[src], link, [href]:not([href^=\"#\"])').length") == 0
    assert browser.title == PAGES[name]
    assert browser.find_element(By.TAG_NAME, "h1").text == PAGES[name]

    provenance = browser.find_element(By.ID, "provenance").text
    assert f"python3 -m vesperlanthorn.report {inputs[0].name}" in provenance
    assert vl.__version__ in provenance and " UTC" in provenance
    for p in inputs:
        assert hashlib.sha256(p.read_bytes()).hexdigest() in provenance
    if SEEDS[name] is not None:
        assert f"study seed (given to the report)\n{SEEDS[name]}" in provenance
    else:
        assert "seed" in provenance

    drawn = browser.execute_script("""
        return Array.from(document.querySelectorAll('figure[data-figure]')).map(function (f) {
          var svg = f.querySelector('svg'), box = svg ? svg.getBoundingClientRect() : {width: 0, height: 0};
          return [f.dataset.figure, box.width, box.height, svg ? svg.querySelectorAll('path').length : 0];
        });""")
    assert {figure for figure, *_ in drawn} == FIGURES[name]
    for figure, width, height, paths in drawn:
        assert width > 300 and height > 100 and paths > 20, figure

    _screenshot(browser, os.path.join(folder, f"{name}-{DESKTOP}.png"), DESKTOP)
    _screenshot(browser, os.path.join(folder, f"README-{name}.png"), DESKTOP, scale=0.45, height=1900,
                start=README_FROM.get(name))
    pdf = browser.execute_cdp_cmd("Page.printToPDF", {"printBackground": True})
    with open(os.path.join(folder, f"{name}.pdf"), "wb") as f:
        f.write(base64.b64decode(pdf["data"]))

    # At phone width the page itself never scrolls sideways (wide parts scroll in their box).
    _open(browser, path, PHONE)
    assert browser.execute_script("return document.documentElement.scrollWidth") <= PHONE
    _screenshot(browser, os.path.join(folder, f"{name}-{PHONE}.png"), PHONE)


@pytest.mark.parametrize("variant", ["", "-long-names", "-long-title"])
@pytest.mark.parametrize("name", PAGES)
def test_page_never_scrolls_sideways(pages, browser, name, variant):
    """Headings and table cells wrap a long name or title: at desktop and
    phone width the page is as wide as the window (only wide tables and
    figures scroll, in their own box)."""
    path, inputs = pages[1][name + variant]
    heading = {"-long-title": LONG_TITLE}.get(variant, PAGES[name].split(": ")[0] + ": " + inputs[0].name)
    for width in (DESKTOP, PHONE):
        _open(browser, path, width)
        assert browser.execute_script("return document.documentElement.scrollWidth") <= width, width
        assert browser.find_element(By.TAG_NAME, "h1").text == heading
        # The inputs' names wrap in their cells: their table needs no scrolling.
        box = browser.find_element(By.ID, "inputs").find_element(By.XPATH, "..")
        assert browser.execute_script("return arguments[0].scrollWidth <= arguments[0].clientWidth",
                                      box), width


def _column(driver, table_id, column):
    return driver.execute_script(
        f"return Array.from(document.getElementById('{table_id}').tBodies[0].rows)"
        f".map(function (r) {{ return r.cells[{column}].textContent; }});")


def test_tables_sort(pages, browser):
    _open(browser, pages[1]["upset"][0], DESKTOP)
    header = browser.find_element(By.CSS_SELECTOR, "#upsets th:nth-child(2) button")
    header.click()
    names = _column(browser, "upsets", 1)
    assert names == sorted(names)
    header.click()
    assert _column(browser, "upsets", 1) == sorted(names, reverse=True)


def test_heat_map_against_the_sweep_report(pages, browser):
    path, inputs = pages[1]["sweep"]
    _open(browser, path, DESKTOP)
    cells = browser.execute_script("""
        return Array.from(document.querySelectorAll('#heatmap td.cell')).map(function (c) {
          return [c.dataset.mode, c.dataset.category, c.dataset.site, c.dataset.element,
                  c.dataset.leaking, c.dataset.kinds];
        });""")
    with open(inputs[0], newline="") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("# ")))
    assert len(cells) == len(rows) == 3 * sum(map(len, vl.FAULT_SITES)) == 258
    expected = [[r["mode"], r["category"], r["site"], r["element"],
                 str(int(r["leaking_fresh"]) + int(r["leaking_warm"]))] for r in rows]
    assert [c[:5] for c in cells] == expected
    leaking = {tuple(c[:3]) for c in cells if c[4] != "0"}
    assert leaking == {(r["mode"], r["category"], r["site"]) for r in rows
                       if r["leaking_fresh"] != "0" or r["leaking_warm"] != "0"}
    assert leaking, "the sweep of the test finds leaks"
    # Each leaking cell names its kinds and links to its reproducer.
    for c in cells:
        if c[4] != "0":
            assert c[5] and c[5] != "none"
            row = browser.find_element(By.ID, f"pair-{c[0]}-{c[1]}-{c[2]}").find_element(By.XPATH, "..")
            assert f"vesperlanthorn run DIR/mode{c[0]}-{c[1]}-site{c[2]}.scenario.csv" in row.text


def _ids(driver, figure, prefix):
    """The ids of a figure's SVG groups that start with the figure's prefix and `prefix`."""
    return driver.execute_script(
        "return Array.from(document.querySelectorAll('figure[data-figure=\"' + arguments[0] + '\"] "
        "g[id^=\"' + arguments[0] + '-' + arguments[1] + '\"]')).map(function (g) { return g.id; });",
        figure, prefix)


def _rows(driver, table_id):
    return driver.execute_script(
        f"return Array.from(document.getElementById('{table_id}').tBodies[0].rows)"
        ".map(function (r) { return Array.from(r.cells).map(function (c) { return c.textContent; }); });")


@pytest.mark.parametrize("name", ["flight-mission", "flight-tight"])
def test_flight_page_judges_each_phase_as_the_flights_summary(pages, browser, name):
    """With its mission: the phases' names, the bounds drawn for the
    pointing phases, and each phase's verdict and largest error from
    settle_s the summary's own."""
    path, inputs = pages[1][name]
    mission = inputs[-1]
    summary = vl.fly(mission, seed=1, fault_script=mission.parent / "flight-faults.csv").summary
    _open(browser, path, DESKTOP)
    rows = _rows(browser, "phases")
    assert [r[1] for r in rows] == [p["name"] for p in summary["phases"]]
    assert [r[-1] for r in rows] == ["met" if p["met"] else "failed" for p in summary["phases"]]
    for row, phase in zip(rows, summary["phases"]):
        if phase["mode"] in (1, 2):
            # Counted from settle_s: the initial slew (over 100 degrees) is not in it.
            assert row[9] == report.text.general(phase["worst_error_after_settle_deg"], 3)
            assert phase["worst_error_after_settle_deg"] < 1
    verdicts = [p["met"] for p in summary["phases"]]
    assert verdicts == ([True, True, True] if name == "flight-mission" else [True, False, True])
    lead = browser.find_element(By.CSS_SELECTOR, "header p").text
    assert ("every phase met" if all(verdicts) else "1 of 3 phases failed") in lead
    pointing = [i + 1 for i, p in enumerate(summary["phases"]) if p["mode"] in (1, 2)]
    assert sorted(_ids(browser, "flight", "bound-")) == [f"flight-bound-{i}" for i in pointing]


def test_flight_page_without_its_mission_stays_as_it_was(pages, browser):
    _open(browser, pages[1]["flight"][0], DESKTOP)
    assert _ids(browser, "flight", "bound-") == []
    header = browser.execute_script(
        "return Array.from(document.getElementById('phases').tHead.rows[0].cells)"
        ".map(function (c) { return c.textContent; });")
    assert [h.rstrip("\u2195 ") for h in header] == [
        "phase", "mode", "time, s", "steps", "faults", "final rate, deg/s",
        "final pointing error, deg", "largest pointing error, deg"]


def test_flight_page_shows_the_environment(pages, browser):
    """The built-in mission in its environment: the shares of its summary,
    the SAA and eclipse bands drawn along each plot against time and the
    torque figure, every band on screen inside its plot."""
    path, inputs = pages[1]["flight-environment"]
    summary = vl.fly(inputs[1], seed=1).summary
    environment = summary["environment"]
    assert 0 < environment["saa_share"] < 1 and 0 < environment["eclipse_share"] < 1
    assert all(p["met"] for p in summary["phases"])
    for width in (DESKTOP, PHONE):
        _open(browser, path, width)
        text = browser.find_element(By.XPATH, "//section[h2='Summary']").text
        assert (f"environment\ninside the SAA {100 * environment['saa_share']:.1f} % of the time "
                f"({environment['saa_steps']} steps), in eclipse {100 * environment['eclipse_share']:.1f} % "
                f"({environment['eclipse_steps']} steps)") in text
        for figure, plots in (("flight", range(4)), ("torque", ["torque"])):
            for band in ("saa", "eclipse"):
                for plot in plots:
                    boxes = browser.execute_script("""
                        var f = document.querySelector('figure[data-figure="' + arguments[0] + '"] svg');
                        var area = f.getBoundingClientRect();
                        return Array.from(f.querySelectorAll('g[id^="' + arguments[1] + '"]')).map(function (g) {
                          var b = g.getBoundingClientRect();
                          return [b.width, b.height, b.left >= area.left - 0.5 && b.right <= area.right + 0.5];
                        });""", figure, f"{figure}-{band}-{plot}-")
                    assert boxes, (figure, band, plot)
                    assert all(w > 0 and h > 0 and inside for w, h, inside in boxes), (figure, band, plot)
        ticks = browser.execute_script(
            "return document.querySelectorAll('figure[data-figure=\"torque\"] g[id^=\"torque-ytick_\"]').length")
        assert ticks >= 6  # the symmetric log scale's decades on either side of zero


@pytest.mark.parametrize("name, per_day, operating", [
    ("upset", False, False), ("upset-fly", True, False), ("upset-timed", True, True)])
def test_upset_page_gives_rates_per_day_and_marks_the_operating_rate(pages, browser, name, per_day,
                                                                     operating):
    path, inputs = pages[1][name]
    _open(browser, path, DESKTOP)
    for figure in FIGURES[name]:
        assert bool(_ids(browser, figure, "per-day")) == per_day, figure
        assert bool(_ids(browser, figure, "operating-rate")) == operating, figure
    summary = browser.find_element(By.XPATH, "//section[h2='Summary']").text
    with open(inputs[0], newline="") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("# ")))
    if per_day:
        days = [report.text.general(float(r["rate_per_bit_per_day"])) for r in rows[::len(rows) // 3]]
        assert "rates per bit per day\n" + ", ".join(days) in summary
    else:
        assert "per bit per day" not in summary
    if operating:
        # --operating-rate 1e-8 per bit per step at 0.2 s a step: 0.00432 per bit per day.
        assert "operating rate\n1e-08 per bit per step (0.00432 per bit per day)" in summary
        assert float(rows[0]["rate"]) / float(rows[0]["acceleration"]) == pytest.approx(1e-8, rel=1e-15)
    else:
        assert "operating rate" not in summary


@pytest.mark.parametrize("name, clipped", [("run", False), ("run-huge", True)])
def test_run_page_clips_an_axis_a_huge_value_would_flatten(pages, browser, name, clipped):
    path, inputs = pages[1][name]
    _open(browser, path, DESKTOP)
    assert _ids(browser, "outputs", "clipped-") == (["outputs-clipped-out0"] if clipped else [])
    if clipped:
        assert np.nanmax(np.abs(vl.read_outputs(inputs[0])[:, 0])) == 1.2e300
        # The rest of out0 spans the axis: its tick labels are plain numbers, not 1e300 steps.
        ticks = browser.execute_script(
            "return document.querySelectorAll('figure[data-figure=\"outputs\"] g[id^=\"outputs-ytick_\"]').length")
        assert ticks > 6


@pytest.mark.parametrize("name", ["campaign", "campaign-full"])
@pytest.mark.parametrize("width", [DESKTOP, PHONE])
def test_campaign_labels_end_inside_their_figure(pages, browser, name, width):
    """Each label of the share figures, next to its interval, ends inside
    the figure: also for a count as long as 1000 of 1000 beside 100 %."""
    _open(browser, pages[1][name][0], width)
    for figure in ("outcome", "kinds"):
        found = browser.execute_script("""
            var f = document.querySelector('figure[data-figure="' + arguments[0] + '"]');
            if (!f) return null;
            var svg = f.querySelector('svg'), box = svg.getBoundingClientRect();
            return [box.right, Array.from(svg.querySelectorAll('g[id^="' + arguments[0] + '-text_"]'))
                .map(function (g) { return g.getBoundingClientRect().right; })];""", figure)
        if found is None:
            continue
        right, ends = found
        assert ends and max(ends) <= right + 0.5, (figure, max(ends), right)

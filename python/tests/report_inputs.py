"""Small real inputs for the report pages, made with the built command: a
run with its twin, a campaign on axis-aligned inputs (zero-sign leaks), the
full sweep, open- and closed-loop upset studies (one with the census's
curves), and a short flight beside
its twin, and the built-in mission in its environment. A few seconds in
all."""

import subprocess

from conftest import command

# A mission short enough for tests: a slow tumble, then both pointing laws.
MISSION = """\
[flight]
control_period_s = 0.5
substeps = 2

[spacecraft]
rate_deg_s = [0.8, -0.6, 0.5]

[[phase]]
name = "detumble"
mode = 0
duration_s = 400
until_detumbled = true
rate_threshold_deg_s = 0.5
hold_s = 20
{faults}
[[phase]]
name = "earth pointing"
mode = 2
target = "lvlh"
duration_s = 600
bound_deg = 5
settle_s = 450
{faults}
[[phase]]
name = "sun pointing"
mode = 1
target = "inertial"
vector = [0.3, -0.8, 0.52]
duration_s = 600
bound_deg = 5
settle_s = 450
"""
FAULT_WINDOW = "faults = [{ from_s = 20, to_s = 120, count = 2 }]\n"

# Two copies of one integrator flipped alike: the vote takes the wrong value.
TWO_COPIES = "step,element,copy,value\n{step},{element},1,flip:{bit}\n{step},{element},2,flip:{bit}\n"

# Scenario rows on exact zeros, where a lone wrong copy can leak as a zero
# of the other sign: 20 steps of each, fault injector on.
AXIS_ROWS = ("3,0,4,-1,-0,-0,-0,-0,-0,-1,1,0,0,0,0,1,0,1,0,0,1,1,1",
             "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,1,0,0,1,1,2",
             "3,0,4,1,0,0,0,1,0,0,0.7071067811865476,0.7071067811865476,0,0,0,1,0,1,0,0,2,1,1")


def _command(*args):
    subprocess.run([command(), *map(str, args)], check=True, stdout=subprocess.DEVNULL)


def make_inputs(folder, scenario_columns):
    """{study: [paths]}: the inputs of each kind of page, written in folder."""
    f = folder
    (f / "faults.csv").write_text(TWO_COPIES.format(step=150, element="mode1Integrator0", bit=52))
    _command("scenario", "-o", f / "scenario.csv")
    _command("run", f / "scenario.csv", "--seed", 1, "--fault-script", f / "faults.csv",
             "-o", f / "outputs.csv", "--twin-output", f / "twin.csv", "--diff", f / "diff.csv")
    # Two copies of an integrator set to 1.2e300: a few outputs dwarf the rest.
    (f / "huge-faults.csv").write_text("step,element,copy,value\n150,mode1Integrator0,1,1.2e300\n"
                                       "150,mode1Integrator0,2,1.2e300\n")
    _command("run", f / "scenario.csv", "--fault-script", f / "huge-faults.csv", "-o", f / "huge.csv")
    # Every run masked, and many of them: labels next to 100 % with long counts.
    _command("campaign", f / "scenario.csv", "--runs", 20, "--seed", 3, "-o", f / "campaign-20.csv")
    synthetic_rows(f / "campaign-full.csv", 1000, f / "campaign-20.csv")
    (f / "axis.csv").write_text(",".join(scenario_columns) + "\n"
                                + "".join((row + "\n") * 20 for row in AXIS_ROWS))
    _command("campaign", f / "axis.csv", "--runs", 40, "--seed", 3, "-o", f / "campaign.csv")
    _command("sweep", "--steps", 10, "-o", f / "sweep.csv")
    _command("upset", "--rates", "1e-6,1e-5,1e-4", "--runs", 30, "--scrub-every", 10, "--seed", 5,
             "-o", f / "upset.csv")
    # With a control period the report gives rates per day; with the
    # operating rate, each study rate's acceleration.
    _command("upset", "--rates", "1e-6,1e-5,1e-4", "--runs", 30, "--seed", 5, "--control-period", 0.2,
             "--operating-rate", 1e-8, "-o", f / "upset-timed.csv")
    # The census of a 20-step piece of the scenario beside the direct study
    # of the same piece: its curves, the operating point, the target, the
    # scrub interval over a year.
    lines = (f / "scenario.csv").read_text().split("\n")
    (f / "piece.csv").write_text("\n".join(lines[:1] + lines[96:116]) + "\n")
    timed = ("--scrub-every", 5, "--seed", 5, "--control-period", 0.2, "--operating-rate", "1e-7/bit/day")
    _command("upset", f / "piece.csv", "--rates", "1e-7,1e-6,1e-5", "--runs", 300, *timed,
             "-o", f / "upset-piece.csv")
    _command("upset", f / "piece.csv", "--census", "--k-upsets", "2,3", "--k-runs", 100, *timed,
             "--rates", "1e-7,1e-6,1e-5", "--target", 1e-6, "--mission-days", 365, "--curves", f / "curves.csv")
    (f / "mission.toml").write_text(MISSION.format(faults=FAULT_WINDOW))
    (f / "mission-twin.toml").write_text(MISSION.format(faults=""))
    # The same flight judged against a tighter bound in its first pointing phase.
    (f / "mission-tight.toml").write_text(MISSION.format(faults=FAULT_WINDOW).replace(
        "bound_deg = 5", "bound_deg = 0.5", 1))
    _command("upset", "--fly", f / "mission.toml", "--rates", "1e-7,1e-6,1e-5", "--runs", 20,
             "--scrub-every", 10, "--seed", 5, "-o", f / "upset-fly.csv")
    (f / "flight-faults.csv").write_text(TWO_COPIES.format(step=900, element="mode2Integrator1", bit=60))
    _command("fly", f / "mission.toml", "--seed", 1, "--fault-script", f / "flight-faults.csv",
             "-o", f / "flight.csv")
    _command("fly", f / "mission-twin.toml", "-o", f / "flight-twin.csv")
    # The built-in mission: the SAA, eclipses and the disturbance torques.
    _command("fly", "--seed", 1, "-o", f / "flight-environment.csv",
             "--mission-out", f / "mission-environment.toml")
    return {
        "run": [f / "outputs.csv", f / "twin.csv", f / "scenario.csv", f / "diff.csv", f / "faults.csv"],
        "run-huge": [f / "huge.csv", f / "scenario.csv", f / "huge-faults.csv"],
        "campaign": [f / "campaign.csv", f / "axis.csv"],
        "campaign-full": [f / "campaign-full.csv"],
        "sweep": [f / "sweep.csv"],
        "upset": [f / "upset.csv"],
        "upset-fly": [f / "upset-fly.csv"],
        "upset-timed": [f / "upset-timed.csv"],
        "upset-census": [f / "upset-piece.csv", f / "curves.csv"],
        "flight": [f / "flight.csv", f / "flight-twin.csv"],
        "flight-mission": [f / "flight.csv", f / "flight-twin.csv", f / "mission.toml"],
        "flight-tight": [f / "flight.csv", f / "mission-tight.toml"],
        "flight-environment": [f / "flight-environment.csv", f / "mission-environment.toml"],
    }


def synthetic_rows(path, runs, template):
    """A file of `runs` rows in the command's exact format, made without
    running them: each row of the real file `template` (a campaign report, a
    run's outputs, a trajectory) in turn, as often as it takes, so that the
    series keep their shape at any size; the first column (run or step)
    numbered 0 to runs - 1, the other columns the template's."""
    with open(template, "rb") as f:
        header = f.readline()
        while header.startswith(b"# "):  # a report's provenance
            header = f.readline()
        rows = [line.split(b",", 1)[1] for line in f]
    block = 1 << 16
    with open(path, "wb") as out:
        out.write(header)
        for start in range(0, runs, block):
            stop = min(runs, start + block)
            out.write(b"".join(b"%d,%s" % (run, rows[run * len(rows) // runs])
                                 for run in range(start, stop)))

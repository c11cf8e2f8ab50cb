"""vesperlanthorn.orbit(): SGP4 from two-line element sets, against the
command bit for bit and against Debian's python3-sgp4 as an oracle."""

import subprocess
from pathlib import Path

import numpy as np
import pytest

import vesperlanthorn as vl
from conftest import bits, command

VERIFICATION = Path("/usr/lib/python3/dist-packages/sgp4/SGP4-VER.TLE")

NEAR = ("1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
        "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667")
DEEP = ("1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
        "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656")
SYNCHRONOUS = ("1 26900U 01039A   06106.74503247  .00000045  00000-0  10000-3 0  8290",
               "2 26900   0.0164 266.5378 0003319  86.1794 182.2590  1.00273847 16981")
DECAYING = ("1 28350U 04020A   06167.21788666  .16154492  76267-5  18678-3 0  8894",
            "2 28350  64.9977 345.6130 0024870 260.7578  99.9590 16.47856722116490")


def checksum(line):
    return sum(int(c) if c.isdigit() else c == "-" for c in line[:68]) % 10


def mended(line):
    return line[:68] + str(checksum(line))


def verification_sets():
    lines = VERIFICATION.read_text().splitlines()
    return [(mended(l[:69]), mended(lines[i + 1][:69])) for i, l in enumerate(lines) if l.startswith("1 ")]


def text_of(sets):
    return "".join(f"{a}\n{b}\n" for a, b in sets)


def test_the_command_and_the_module_agree_bit_for_bit(tmp_path):
    path = tmp_path / "sats.tle"
    path.write_text("NEAR\n" + text_of([NEAR, DEEP, SYNCHRONOUS, DECAYING]))
    out = tmp_path / "out.csv"
    subprocess.run([command(), "orbit", str(path), "--minutes", "-1440:2880:97.5", "-o", str(out)],
                   check=True, stdout=subprocess.DEVNULL)
    lines = out.read_text().splitlines()
    assert lines[0] == "satnum,tsince_min,x_km,y_km,z_km,vx_km_s,vy_km_s,vz_km_s,error"
    rows = [line.split(",") for line in lines[1:]]
    times = np.array([float(r[1]) for r in rows[: len(rows) // 4]])
    result = vl.orbit(path, times)
    assert list(result["satnum"]) == [5, 8195, 26900, 28350]
    state = np.concatenate([result["position"], result["velocity"]], axis=-1).reshape(-1, 6)
    written = np.array([[float(v) if v else np.nan for v in r[2:8]] for r in rows])
    failed = np.isnan(written)
    assert np.array_equal(failed, np.isnan(state))
    assert np.array_equal(bits(written[~failed]), bits(state[~failed]))
    codes = np.array([int(r[8]) if r[8] else 0 for r in rows])
    assert np.array_equal(codes, result["error"].reshape(-1))
    assert set(codes) == {0, 1}  # the decaying one fails after a day
    assert np.all(np.isnan(state[codes != 0]))
    # The text itself gives the same, and any shape of minutes.
    again = vl.orbit(path.read_text(), times.reshape(1, -1, 1))
    assert again["position"].shape == (4, 1, len(times), 1, 3)
    assert np.array_equal(bits(again["velocity"].reshape(-1, 3)), bits(result["velocity"].reshape(-1, 3)))


def test_against_python_sgp4_at_times_of_our_own():
    api = pytest.importorskip("sgp4.api")
    sets = verification_sets()
    times = np.linspace(-1440.0, 4320.0, 53)
    ours = vl.orbit(text_of(sets), times)
    worst_r = worst_v = 0.0
    for k, (l1, l2) in enumerate(sets):
        sat = api.Satrec.twoline2rv(l1, l2, api.WGS72)
        if sat.error:  # refused at the epoch: every time has that code
            assert np.all(ours["error"][k] == sat.error)
            continue
        for i, t in enumerate(times):
            e, r, v = sat.sgp4_tsince(t)
            assert ours["error"][k, i] == e, (l1[2:7], t)
            if e == 0:
                # relative to the radius and the speed
                worst_r = max(worst_r, np.max(np.abs(ours["position"][k, i] - r)) / np.linalg.norm(r))
                worst_v = max(worst_v, np.max(np.abs(ours["velocity"][k, i] - v)) / np.linalg.norm(v))
    # The two differ in the rounding of the epoch's Julian date and in the
    # order of some sums: some 1e-13 of the radius, far below the
    # published figures' 1e-8 km.
    print(f"largest relative differences from python3-sgp4: {worst_r:.3g} (position), {worst_v:.3g} (velocity)")
    assert worst_r < 1e-12 and worst_v < 1e-12, (worst_r, worst_v)


def test_bad_input_is_refused_with_file_line_and_column(tmp_path):
    bad = NEAR[1][:68] + str((checksum(NEAR[1]) + 1) % 10)
    with pytest.raises(ValueError, match=r"<text>:3: column 69: checksum"):
        vl.orbit(f"# one\n{NEAR[0]}\n{bad}\n", [0.0])
    path = tmp_path / "bad.tle"
    path.write_text(f"{NEAR[0]}\n")
    with pytest.raises(ValueError, match=r"bad.tle:1: line 1 of an element set without its line 2"):
        vl.orbit(path, [0.0])
    with pytest.raises(ValueError, match=r"minutes\[1\].*nan is not a finite number"):
        vl.orbit(text_of([NEAR]), [0.0, np.nan])
    with pytest.raises(TypeError, match="minutes: expected numbers"):
        vl.orbit(text_of([NEAR]), ["soon"])
    with pytest.raises(TypeError, match="tle: expected the text"):
        vl.orbit(3, [0.0])
    with pytest.raises(FileNotFoundError):
        vl.orbit(tmp_path / "nowhere.tle", [0.0])

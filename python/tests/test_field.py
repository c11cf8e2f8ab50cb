"""vesperlanthorn.field(): the IGRF-13 field over numpy arrays, against an
oracle written here by another route, and against the command bit for bit.

The oracle reads the IAGA table itself, takes numpy's interpolation between
epochs, the associated Legendre functions from their definition (the m-th
derivative of numpy's Legendre polynomial P_n times sin^m theta, Schmidt-
normalised by factorials; sin theta from the distance to the axis, exact at
the poles) for the potential, and the
field as minus its gradient by finite differences in Earth-fixed Cartesian
coordinates, turned into the local frame by dot products with the frame's
axes: no recursion, no colatitude derivative, no frame rotation in common
with the library, and nothing singular at the poles.
"""

import datetime
import math
import subprocess
from pathlib import Path

import numpy as np
import pytest
from numpy.polynomial import legendre

import vesperlanthorn as vl
from conftest import bits, command

TABLE = Path(__file__).resolve().parents[2] / "environment" / "data" / "igrf13coeffs.txt"
A = 6371.2  # km, the potential's reference radius
WGS84_A = 6378.137
WGS84_F = 1 / 298.257223563
WGS84_E2 = WGS84_F * (2 - WGS84_F)


def read_table():
    rows = {}
    for line in TABLE.read_text().splitlines():
        parts = line.split()
        if parts and parts[0] in ("g", "h"):
            rows[(parts[0], int(parts[1]), int(parts[2]))] = np.array([float(v) for v in parts[3:]])
    assert len(rows) == 195
    return rows


ROWS = read_table()
EPOCHS = 1900.0 + 5.0 * np.arange(25)


def coefficients(year):
    g = np.zeros((14, 14))
    h = np.zeros((14, 14))
    for (kind, n, m), values in ROWS.items():
        if year >= 2020.0:
            v = values[24] + (year - 2020.0) * values[25]
        else:
            v = np.interp(year, EPOCHS, values[:25])
        (g if kind == "g" else h)[n, m] = v
    return g, h


def schmidt(n, m, cos_theta, sin_theta):
    p = legendre.Legendre.basis(n).deriv(m)(cos_theta) * sin_theta ** m
    if m > 0:
        p = p * math.sqrt(2.0 * math.factorial(n - m) / math.factorial(n + m))
    return p


def potential(g, h, x, y, z):
    r = np.sqrt(x * x + y * y + z * z)
    cos_theta = z / r
    sin_theta = np.hypot(x, y) / r
    phi = np.arctan2(y, x)
    v = np.zeros_like(r)
    for n in range(1, 14):
        for m in range(n + 1):
            v += A * (A / r) ** (n + 1) * (g[n, m] * np.cos(m * phi) + h[n, m] * np.sin(m * phi)) \
                * schmidt(n, m, cos_theta, sin_theta)
    return v


def ecef_field(g, h, p, step=0.05):
    """-grad V at p (km) by the five-point stencil, nT."""
    offsets = np.array([-2.0, -1.0, 1.0, 2.0]) * step
    weights = np.array([1.0, -8.0, 8.0, -1.0]) / (12.0 * step)
    b = np.zeros(3)
    for axis in range(3):
        points = np.repeat(p[None, :], 4, axis=0)
        points[:, axis] += offsets
        b[axis] = -np.dot(weights, potential(g, h, points[:, 0], points[:, 1], points[:, 2]))
    return b


def oracle(year, lat, lon, alt, geodetic):
    g, h = coefficients(year)
    la, lo = math.radians(lat), math.radians(lon)
    if geodetic:
        n = WGS84_A / math.sqrt(1.0 - WGS84_E2 * math.sin(la) ** 2)
        p = np.array([(n + alt) * math.cos(la) * math.cos(lo), (n + alt) * math.cos(la) * math.sin(lo),
                      (n * (1.0 - WGS84_E2) + alt) * math.sin(la)])
    else:
        r = A + alt
        p = np.array([r * math.cos(la) * math.cos(lo), r * math.cos(la) * math.sin(lo), r * math.sin(la)])
    b = ecef_field(g, h, p)
    north = np.array([-math.sin(la) * math.cos(lo), -math.sin(la) * math.sin(lo), math.cos(la)])
    east = np.array([-math.sin(lo), math.cos(lo), 0.0])
    down = -np.array([math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la)])
    x, y, z = b @ north, b @ east, b @ down
    return np.array([x, y, z, math.sqrt(x * x + y * y + z * z)])


DATES = [1900.0, 1947.3, 1995.0, 2003.7, 2015.0, 2020.0, 2024.5, 2029.9]
PLACES = [(0.0, 0.0, 0.0), (-25.5, -55.0, 550.0), (51.5, -0.1, 0.0), (-77.8, 166.7, 2.0),
          (35.7, 139.7, 35786.0), (89.999, 45.0, 400.0), (90.0, 0.0, 500.0), (-90.0, 30.0, 0.0),
          (-89.9999999, -120.0, 700.0)]


@pytest.mark.parametrize("geodetic", [True, False])
@pytest.mark.parametrize("year", DATES)
def test_the_field_agrees_with_an_oracle_by_another_route(year, geodetic):
    for lat, lon, alt in PLACES:
        got = vl.field(year, lat, lon, alt, geodetic=geodetic)
        want = oracle(year, lat, lon, alt, geodetic)
        # The two agree to some 5e-6 nT, the finite differences' own error.
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-4, err_msg=f"{year} {lat} {lon} {alt}")


def test_the_oracle_is_sharp_enough_to_see_a_wrong_coefficient():
    # One coefficient of degree 13 moved by 0.01 nT (the table's last digit)
    # moves the field at the surface by far more than the tolerance above.
    g, h = coefficients(2020.0)
    p = np.array([WGS84_A, 0.0, 0.0])
    base = ecef_field(g, h, p)
    g[13, 0] += 0.01
    assert np.max(np.abs(ecef_field(g, h, p) - base)) > 1e-2


def test_arrays_broadcast_and_each_value_is_the_scalar_call_bit_for_bit():
    dates = np.array([2001.25, 2020.0, 2027.0])[:, None]
    lats = np.array([-89.0, -10.0, 0.0, 45.0, 90.0])
    result = vl.field(dates, lats, 120.0, 600.0)
    assert result.shape == (3, 5, 4)
    assert result.dtype == np.float64
    for i in range(3):
        for j in range(5):
            one = vl.field(float(dates[i, 0]), float(lats[j]), 120.0, 600.0)
            assert one.shape == (4,)
            assert np.array_equal(bits(one), bits(result[i, j]))
    assert vl.field([2020.0], [0.0], [0.0], [0.0]).shape == (1, 4)
    assert vl.field(2020.0, np.zeros((0, 3)), 0.0, 0.0).shape == (0, 3, 4)
    # Non-contiguous and integer input is taken as its float64 values.
    lons = np.arange(-180, 180, 30)[::3]
    assert np.array_equal(bits(vl.field(2020, 10, lons, 0)), bits(vl.field(2020.0, 10.0, lons.astype(float), 0.0)))


def test_dates_as_text_datetime64_and_decimal_years_are_one_date():
    decimal = 2020.0 + 182.0 / 366.0
    want = bits(vl.field(decimal, -25.0, -50.0, 500.0))
    for date in ["2020-07-01", np.datetime64("2020-07-01"), np.array(["2020-07-01"]), datetime.date(2020, 7, 1),
                 np.array(["2020-07-01"], dtype="datetime64[D]")]:
        got = vl.field(date, -25.0, -50.0, 500.0)
        assert np.array_equal(bits(got).reshape(-1), want), date
    # A time of day is its fraction of the day.
    noon = vl.field(np.datetime64("2021-03-01T12:00"), 0.0, 0.0, 0.0)
    assert np.array_equal(bits(noon), bits(vl.field(2021.0 + 59.5 / 365.0, 0.0, 0.0, 0.0)))
    assert np.array_equal(bits(noon), bits(vl.field(datetime.datetime(2021, 3, 1, 12), 0.0, 0.0, 0.0)))


@pytest.mark.parametrize("args, kwargs, message", [
    ((1899.9, 0.0, 0.0, 0.0), {}, "field: date: 1899.9 is outside the years 1900 to 2030"),
    (([2020.0, 2030.5], 0.0, 0.0, 0.0), {}, "field: date[1]: 2030.5 is outside"),
    (("2021-02-29", 0.0, 0.0, 0.0), {}, "field: date: expected a decimal year (2020.5) or a date"),
    ((2020.0, [[0.0, 90.5]], 0.0, 0.0), {}, "field: lat[0, 1]: 90.5 is outside -90 to 90"),
    ((2020.0, 0.0, np.inf, 0.0), {}, "field: lon: inf is not a finite number"),
    ((2020.0, 0.0, 0.0, [0.0, np.nan]), {}, "field: alt[1]: nan is not a finite number"),
    ((2020.0, 0.0, 0.0, -6400.0), {"geodetic": False}, "field: alt: -6400 is at or below the Earth's centre"),
    ((np.datetime64("NaT"), 0.0, 0.0, 0.0), {}, "NaT or None is no date"),
])
def test_bad_values_raise_value_error_naming_argument_and_index(args, kwargs, message):
    with pytest.raises(ValueError) as e:
        vl.field(*args, **kwargs)
    assert message in str(e.value)


def test_what_is_not_numbers_is_a_type_error():
    with pytest.raises(TypeError, match="field: lat: expected numbers"):
        vl.field(2020.0, "north", 0.0, 0.0)


@pytest.mark.parametrize("geodetic", [True, False])
def test_the_command_writes_the_same_bits(tmp_path, geodetic):
    points = [("2020-01-01", 0.0, 0.0, 0.0), ("2021.5", -25.5, -55.0, 550.0), ("1965.0", 90.0, 30.0, 500.0),
              ("2029.99", -90.0, 12.0, 0.0), ("1900", 45.25, 370.0, -2.5)]
    path = tmp_path / "points.csv"
    path.write_text("date,lat_deg,lon_deg,alt_km\n" + "".join(
        f"{d},{la!r},{lo!r},{al!r}\n" for d, la, lo, al in points))
    args = [command(), "field", str(path), "-o", str(tmp_path / "out.csv")] + ([] if geodetic else ["--geocentric"])
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    lines = (tmp_path / "out.csv").read_text().splitlines()
    assert lines[0] == "date,lat_deg,lon_deg,alt_km,b_north_nt,b_east_nt,b_down_nt,b_total_nt"
    written = np.array([[float(v) for v in line.split(",")] for line in lines[1:]])
    dates = [d for d, *_ in points]
    ours = vl.field(dates, [p[1] for p in points], [p[2] for p in points], [p[3] for p in points],
                    geodetic=geodetic)
    assert np.array_equal(bits(written[:, 4:]), bits(ours))
    assert written[0, 0] == 2020.0


def test_near_the_poles_the_field_runs_smoothly_into_them():
    for pole in (90.0, -90.0):
        lats = pole - np.sign(pole) * np.array([1e-3, 1e-5, 1e-7, 1e-9, 0.0])
        b = vl.field(2020.0, lats, 77.0, 550.0)
        assert np.all(np.isfinite(b))
        # Each step in latitude moves the field by no more than the gradient
        # (some nT per 0.001 degree) allows.
        assert np.max(np.abs(b[1:] - b[-1])) < 0.05
        assert np.max(np.abs(b[3] - b[4])) < 1e-5

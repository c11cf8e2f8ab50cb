# Sourced by the other scripts: make sure the Debian packages they need are
# installed, installing the missing ones when we can (root or sudo), and
# otherwise naming exactly what is missing.
#   require_packages pkg...
require_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo="sudo"
        else
            echo "error: missing Debian packages: ${missing[*]}" >&2
            echo "       install them with: sudo apt-get install --no-install-recommends ${missing[*]}" >&2
            exit 1
        fi
    fi
    echo "Installing missing Debian packages: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null ||
        { echo "error: apt-get update failed; missing packages: ${missing[*]}" >&2; exit 1; }
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" >/dev/null ||
        { echo "error: could not install: ${missing[*]}" >&2; exit 1; }
}

# Packages to build the block and the command: Boost for the campaign's
# exact binomial confidence intervals (headers only), Eigen for the
# single-copy twin (the upset study) and the spacecraft plant (fly), toml++
# for mission files.
BUILD_PACKAGES=(g++ cmake make libboost-dev libeigen3-dev libtomlplusplus-dev)
# Packages `scripts/run.sh install` adds: the Python module for Debian's
# /usr/bin/python3 and the Octave package (built by mkoctfile on install).
INSTALL_PACKAGES=(python3-dev python3-pybind11 pybind11-dev python3-numpy octave octave-dev)
# Packages the test suite adds: GoogleTest, Google Benchmark, Eigen for the
# single-copy baseline, GNU Octave as a real MEX host, and Debian's Python
# (/usr/bin/python3) with pybind11, numpy, pytest, matplotlib and pandas for
# the Python module, its tests and its plotting example.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libeigen3-dev octave octave-dev
               python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest
               python3-matplotlib python3-pandas)
# The Octave tests under memcheck, and the Octave example's headless plot
# (gnuplot, and the font Octave renders its text with).
TEST_PACKAGES+=(valgrind gnuplot-nox fonts-freefont-otf)
# Clang 14 for the cross-compiler NaN comparison, the fuzz targets (libFuzzer)
# and clang-tidy; cppcheck for the static analysis.
TEST_PACKAGES+=(clang libfuzzer-14-dev clang-tidy cppcheck)
# The report pages opened in a real browser: headless Chromium through
# chromedriver and selenium.
TEST_PACKAGES+=(chromium chromium-driver python3-selenium)
# Dask (a LocalCluster on loopback) and tqdm for vesperlanthorn.distributed.
TEST_PACKAGES+=(python3-dask python3-distributed python3-tqdm)
# A single-node Slurm for the job-array test: slurmctld, slurmd, sbatch, munge.
TEST_PACKAGES+=(slurm-wlm munge)
# The SGP4 verification set (SGP4-VER.TLE, tcppver.out) and an oracle to
# compare the orbit command with: python3-sgp4.
TEST_PACKAGES+=(python3-sgp4)

# How many jobs a script runs at once: one per core, or VESPERLANTHORN_JOBS
# (the test command's share for a part that runs beside the others).
jobs() { echo "${VESPERLANTHORN_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
# The -j of a build or of make: none inside a make job pool (the test
# command's parts share one, which the builds join), otherwise jobs().
build_jobs() { case "${MAKEFLAGS:-}" in *jobserver*) ;; *) echo "-j$(jobs)" ;; esac; }

# Tests whose cost is a statistical sample (thousands of closed-loop or
# direct runs, to check a rate or an interval), not code of their own: the
# normal build's ctest runs them; under the sanitizers and for coverage,
# where they take minutes and reach no line the shorter tests of the same
# code miss, they are left out (ctest -E).
SAMPLE_TESTS='FlownWithAnAnomalyShareTheRateIsTheOrbitAverage|TheExtrapolationAgreesWithTheDirectFlightsAtAcceleratedRates|LawPlanOutvotesWhatFailsTheSingleForm|TheExtrapolationAgreesWithTheDirectStudyAtAcceleratedRates|UpsetCensusFindsTheScrubIntervalForATargetOverTheMission|BdotIsStudiedInItsFormsTheSameForAnyJobs|TheMissionModelAgreesWithTheDirectStudyTenPassesLong|TheExtrapolationWithTheFlagAgreesWithTheDirectStudyWithIt'

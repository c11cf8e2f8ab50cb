#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build (Octave MEX
# tests, the Python module's tests and the install check included), once
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

echo "== Build and test (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLANTHORN_REQUIRE_TESTS=ON \
      -DVESPERLANTHORN_REQUIRE_BENCHMARKS=ON -DVESPERLANTHORN_REQUIRE_OCTAVE=ON \
      -DVESPERLANTHORN_REQUIRE_PYTHON=ON -DVESPERLANTHORN_REQUIRE_SLURM=ON >/dev/null
cmake --build build -j "$(jobs)"
ctest --test-dir build -j "$(jobs)" --output-on-failure --timeout 600

echo "== Build and test under AddressSanitizer and UBSan (build-sanitize/)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVESPERLANTHORN_SANITIZE=ON \
      -DVESPERLANTHORN_REQUIRE_TESTS=ON -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
cmake --build build-sanitize -j "$(jobs)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize -j "$(jobs)" --output-on-failure --timeout 900

echo "== Fuzz targets, 30 s each under ASan and UBSan (build-fuzz/)"
./scripts/fuzz.sh 30

echo "== NaN signs and payloads across compilers and builds (build-clang/)"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
cmake --build build-clang -j "$(jobs)" --target vesperlanthorn
# GCC -O2, GCC -O0 with sanitizers, Clang -O2, Clang -O2 with the fuzzer's
# instrumentation and sanitizers.
tests/cross_build/compare.sh build-clang/nan-comparison build/command/vesperlanthorn \
    build-sanitize/command/vesperlanthorn build-clang/command/vesperlanthorn \
    build-fuzz/command/vesperlanthorn

echo "== Static analysis: clang-tidy and cppcheck (build-analysis/)"
./scripts/static-analysis.sh

#!/usr/bin/env bash
# Builds KAVRUN2 with its tests and runs every one of them: the unit, replay and window tests in
# the dev build (asserts on, warnings as errors), then the soak in a Release build, beside the
# benchmarks, which are built there so that they keep compiling.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
(cd build-dev && ctest --output-on-failure -j "$jobs" -LE soak)

BUILD_DIR=build scripts/build.sh -DKAVRUN2_TESTS=ON -DKAVRUN2_BENCHMARKS=ON -DKAVRUN2_WERROR=ON
(cd build && ctest --output-on-failure -j "$jobs" -L soak)

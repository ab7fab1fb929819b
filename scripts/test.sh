#!/usr/bin/env bash
# Builds KAVRUN2 with its tests and runs every one of them: the unit, replay, crash and window
# tests in the dev build (asserts on, warnings as errors); the soak in a Release build, beside the
# benchmarks, which are built there so that they keep compiling; then the web page, built with
# emscripten and driven in headless Chromium against that Release build's headless host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

started=$SECONDS
part() { echo "--- $1: $((SECONDS - started)) s so far"; }

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
(cd build-dev && ctest --output-on-failure -j "$jobs" -LE soak)
part "dev build and its tests"

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" -L soak)
part "Release build and the soak"

scripts/web.sh --no-serve
scripts/web_test.sh
part "the web page"

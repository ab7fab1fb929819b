#!/usr/bin/env bash
# Builds KAVRUN2 with its tests and runs every one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
BUILD_DIR=build scripts/build.sh -DKAVRUN2_TESTS=ON -DKAVRUN2_BENCHMARKS=ON
cd build
ctest --output-on-failure -j "$(nproc)"

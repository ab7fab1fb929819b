#!/usr/bin/env bash
# Builds KAVRUN2 and starts it in a window. Host options are passed on (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
BUILD_DIR=build scripts/build.sh -DKAVRUN2_TESTS=OFF -DKAVRUN2_BENCHMARKS=OFF
exec build/kavrun2 "$@"

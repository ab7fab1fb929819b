#!/usr/bin/env bash
# The tree's format, every shell script under ShellCheck and src/'s clang-tidy checks
# (.clang-format, .clang-tidy): any difference or finding fails. Uses the dev build's compile
# commands, configuring it if need be.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh lint
jobs=$(nproc)

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --dry-run -Werror "${sources[@]}"
echo "format: ${#sources[@]} files, no differences"

# Tracked scripts and new ones not yet added, so that a new script is checked before its commit.
mapfile -t shell_scripts < <(git ls-files --cached --others --exclude-standard -- '*.sh' .ci/run)
shellcheck --external-sources "${shell_scripts[@]}"
echo "shellcheck: ${#shell_scripts[@]} scripts clean"

[ -f build-dev/compile_commands.json ] || cmake --preset dev >/dev/null
# The layers' include roots are made at configure time; the compile commands need nothing built.
# src/ is held to GCC's -Wconversion; clang's also counts every signed index into a page, so its
# sign-conversion part stays off here.
run-clang-tidy -p build-dev -j "$jobs" -quiet -extra-arg=-Wno-sign-conversion "$PWD/src/" >build-dev/clang-tidy.log 2>&1 || {
  grep -E 'warning:|error:' build-dev/clang-tidy.log | sort -u
  echo "clang-tidy: findings above (whole log: build-dev/clang-tidy.log)" >&2
  exit 1
}
echo "clang-tidy: src/ clean"

#!/usr/bin/env bash
# The tree's format, every shell script under ShellCheck, node's syntax check and ESLint
# (tests/web/eslint.config.js) on every JavaScript module, and src/'s clang-tidy checks
# (.clang-format, .clang-tidy): any difference or finding fails. Uses the dev build's compile
# commands, configuring it if need be.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh lint
command -v npm >/dev/null || scripts/deps.sh node
jobs=$(nproc)

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format --dry-run -Werror "${sources[@]}"
echo "format: ${#sources[@]} files, no differences"

# Tracked scripts and new ones not yet added, so that a new script is checked before its commit.
mapfile -t shell_scripts < <(git ls-files --cached --others --exclude-standard -- '*.sh' .ci/run)
shellcheck --external-sources "${shell_scripts[@]}"
echo "shellcheck: ${#shell_scripts[@]} scripts clean"

# Every module is an ES module, and is checked as one whatever node would guess from its name.
mapfile -t modules < <(git ls-files --cached --others --exclude-standard -- '*.js' '*.mjs')
for module in "${modules[@]}"; do
  node --input-type=module --check <"$module" || {
    echo "node --check: $module does not parse" >&2
    exit 1
  }
done
# ESLint is pinned beside playwright-core.
(cd tests/web && npm ci --no-audit --no-fund --silent)
tests/web/node_modules/.bin/eslint --config tests/web/eslint.config.js --max-warnings 0 \
  "${modules[@]}"
echo "javascript: ${#modules[@]} modules parse, ESLint clean"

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

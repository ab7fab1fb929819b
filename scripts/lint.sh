#!/usr/bin/env bash
# The tree's checks; any difference or finding fails: the format of every C and C++ file
# (.clang-format); every shell script under ShellCheck; node's syntax check and ESLint
# (tests/web/eslint.config.js) on every JavaScript module; and clang-tidy on every C and C++
# source (.clang-tidy, and the nested ones of the folders that differ). clang-tidy reads the
# compile commands of the builds that compile each file, configuring one that is not there yet
# (nothing needs to be built).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh lint
command -v npm >/dev/null || scripts/deps.sh node
jobs=$(nproc)

# Tracked files and new ones not yet added, so that a new file is checked before its commit.
files() { git ls-files --cached --others --exclude-standard -- "$@"; }

mapfile -t sources < <(files '*.cpp' '*.h' '*.c')
clang-format --dry-run -Werror "${sources[@]}"
echo "format: ${#sources[@]} files, no differences"

mapfile -t shell_scripts < <(files '*.sh' .ci/run)
shellcheck --external-sources "${shell_scripts[@]}"
echo "shellcheck: ${#shell_scripts[@]} scripts clean"

# Every module is an ES module, and is checked as one whatever node would guess from its name.
mapfile -t modules < <(files '*.js' '*.mjs')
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

configured() {
  local tree=$1
  shift
  [ -f "$tree/compile_commands.json" ] && return
  mkdir -p build-lint
  "$@" >build-lint/configure.log 2>&1 || {
    cat build-lint/configure.log >&2
    exit 1
  }
}
configured build-dev cmake --preset dev
configured build cmake --preset release
configured build-asan cmake --preset asan
if [ ! -f build-web/compile_commands.json ]; then
  # As scripts/web.sh configures it.
  scripts/deps.sh web
  configured build-web env NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}" \
    emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release
fi

# One compile command for each source, from the build named for its folder (the dev build
# otherwise). The web host is compiled by emscripten alone: clang-tidy reads it as clang++ with
# the flags em++ adds. x_probe is built by bench/window_measure.sh alone, with the flags given
# here. Fails when a source has none, so that no C or C++ file goes unchecked.
mkdir -p build-lint/web
python3 - "$(emcc --cflags)" "${sources[@]}" <<'PY'
import json, os, sys

root = os.getcwd()
builds = {'bench/': 'build', 'fuzz/': 'build-asan', 'src/hosts/web/': 'build-web'}
commands = {}
for tree in ('build-dev', 'build', 'build-asan', 'build-web'):
    with open(os.path.join(tree, 'compile_commands.json')) as db:
        for entry in json.load(db):
            path = os.path.relpath(os.path.join(entry['directory'], entry['file']), root)
            wanted = next((b for prefix, b in builds.items() if path.startswith(prefix)), 'build-dev')
            if tree == wanted:
                if tree == 'build-web':
                    entry['command'] = f"clang++ {sys.argv[1]} {entry['command'].split(' ', 1)[1]}"
                commands.setdefault(path, entry)
probe = 'bench/window/x_probe.c'
commands[probe] = {'directory': root, 'file': probe,
                   'command': f'cc -O2 -Wall -Wextra -Wpedantic -c {probe} -o /dev/null'}
sources = [s for s in sys.argv[2:] if s.endswith(('.cpp', '.c'))]
unchecked = [s for s in sources if s not in commands]
if unchecked:
    sys.exit('clang-tidy: no build compiles ' + ', '.join(unchecked) +
             ' (a new file? configure its build again)')
web = [s for s in sources if s.startswith('src/hosts/web/')]
for db, chosen in (('build-lint', [s for s in sources if s not in web]), ('build-lint/web', web)):
    with open(os.path.join(db, 'compile_commands.json'), 'w') as out:
        json.dump([commands[s] for s in chosen], out, indent=1)
PY
# The layers' code is held to GCC's -Wconversion; clang's also counts every signed index into a
# page, so its sign-conversion part stays off here. The web host's run looks at its own headers
# alone: with emscripten's C++ library the constants of the shared headers would count as
# initialised at run time, which the native builds, where they are not, check already.
tidy() {
  local db=$1
  shift
  # run-clang-tidy asks for colours whatever it writes to; the log keeps the plain text.
  run-clang-tidy -p "$db" -j "$jobs" -quiet -extra-arg=-Wno-sign-conversion "$@" 2>&1 |
    sed 's/\x1b\[[0-9;]*m//g' >"$db/clang-tidy.log" || {
    grep -E 'warning:|error:' "$db/clang-tidy.log" | sort -u
    echo "clang-tidy: findings above (whole log: $db/clang-tidy.log)" >&2
    exit 1
  }
}
tidy build-lint
tidy build-lint/web -header-filter='.*/hosts/web/.*'
checked=$(cat build-lint/compile_commands.json build-lint/web/compile_commands.json | grep -c '"file"')
echo "clang-tidy: $checked sources clean"

#!/usr/bin/env bash
# Builds KAVRUN2 and its tests with AddressSanitizer and UndefinedBehaviorSanitizer (the asan
# preset: clang, in build-asan or $BUILD_DIR) and runs the whole test suite under them. Any
# sanitizer fault, leak included, fails the test it happens in. The fuzz targets are built here
# too, for scripts/fuzz.sh, which runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clang_sanitizers.sh
scripts/deps.sh ci
build_dir=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
mkdir -p "$build_dir"

leaks=$(leak_checks)

# Leaks of the system's libraries, not ours: SDL opens a D-Bus connection it never closes.
suppressions="$(cd "$build_dir" && pwd)/lsan.supp"
printf 'leak:libdbus-1.so\n' >"$suppressions"

# Earlier options lose to later ones, so a caller's own options still win.
export ASAN_OPTIONS="halt_on_error=1:handle_abort=1:detect_leaks=$leaks:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# The build runs the test executable to list its tests, so the options above apply to it too.
read -ra fresh <<<"$(fresh_unless_clang "$build_dir")"
cmake --preset asan -B "$build_dir" "${fresh[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
cd "$build_dir"
ctest --output-on-failure -j "$jobs"

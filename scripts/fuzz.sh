#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) in the sanitized tree that scripts/sanitize.sh tests
# (the asan preset: clang, in build-asan or $BUILD_DIR), where they may be built already, and runs
# each for SECONDS (default 60) from a fresh copy of its committed seeds in fuzz/corpus/. Fails
# when any target finds a crash, a sanitizer fault, a leak or an input that hangs; the input is
# then left in $BUILD_DIR/artifacts/. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/clang_sanitizers.sh
seconds=${1:-60}
shift || true
build_dir=${BUILD_DIR:-build-asan}
jobs=${JOBS:-$(nproc)}
scripts/deps.sh ci

read -ra fresh <<<"$(fresh_unless_clang "$build_dir")"
cmake --preset asan -B "$build_dir" "${fresh[@]}" >/dev/null
cmake --build "$build_dir" --target kavrun2_fuzz -j "$jobs"

leaks=$(leak_checks)
export ASAN_OPTIONS="detect_leaks=$leaks${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

failed=()
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  # The picture files go up to the 64 KiB a memory image can hold; keys and numbers are short.
  case $name in
    partial_picture | full_set) max_len=70000 ;;
    *) max_len=4096 ;;
  esac
  corpus="$build_dir/corpus/$name"
  artifacts="$build_dir/artifacts/$name"
  log="$build_dir/logs/$target.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  cp fuzz/corpus/"$name"/* "$corpus"/
  echo "== $target: $seconds s from $(find "$corpus" -type f | wc -l) seeds"
  if "$build_dir/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
    -detect_leaks="$leaks" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    >"$log" 2>&1; then
    grep -E '^(#[0-9]+.*(DONE|pulse)|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' \
      "$log" | tail -n 6
    echo "   corpus: $(find "$corpus" -type f | wc -l) inputs"
  else
    tail -n 60 "$log"
    echo "!! $target failed; the input is in $artifacts/. Reproduce with:"
    echo "   $build_dir/$target $artifacts/<file>"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: every target ran $seconds s clean"

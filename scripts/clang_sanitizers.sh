# shellcheck shell=bash
# Sourced by the scripts that build with clang and its sanitizers (sanitize.sh, fuzz.sh).

# The -fresh option a build folder needs: one configured for another compiler would lose the
# caller's settings when CMake starts its cache afresh, so it is started afresh on purpose.
fresh_unless_clang() {
  local cache=$1/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' "$cache"; then
    echo --fresh
  fi
}

# Prints 1 when LeakSanitizer works here, else 0 with a note on standard error. It stops the
# world with ptrace, which some containers forbid; a deliberate leak tells, rather than a puzzling
# failure of every program later.
leak_checks() {
  local probe
  probe=$(mktemp -d)
  printf '#include <cstdlib>\nvoid* volatile kept;\nint main() { kept = std::malloc(7); kept = nullptr; }\n' \
    >"$probe/leak.cpp"
  clang++ -fsanitize=address -o "$probe/leak" "$probe/leak.cpp"
  ASAN_OPTIONS=detect_leaks=1 "$probe/leak" >"$probe/run.log" 2>&1 || true
  if grep -q "detected memory leaks" "$probe/run.log"; then
    echo 1
  else
    echo "$(basename "$0"): LeakSanitizer cannot run here (ptrace not permitted?); leak checks are OFF." >&2
    sed 's/^/  /' "$probe/run.log" | head -n 5 >&2
    echo 0
  fi
  rm -rf "$probe"
}

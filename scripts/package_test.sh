#!/usr/bin/env bash
# Builds the Debian package in a Release build of its own, installs it, runs the installed
# programs and removes the package again, leaving the machine as it was. Installing needs root:
# as another user the package is built and inspected, and the rest is skipped.
# The build folder is build-package/ (or $PACKAGE_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath -m "${PACKAGE_BUILD_DIR:-build-package}")

say() { echo "package_test: $*"; }
fail() {
  echo "package_test: FAILED: $*" >&2
  exit 1
}

# Each step's output goes to a log, shown when the step fails.
mkdir -p "$build_dir"
log=$build_dir/package_test.log
step() {
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "$*"
  }
}
step cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKAVRUN2_TESTS=OFF \
  -DKAVRUN2_BENCHMARKS=OFF
step cmake --build "$build_dir" -j "$(nproc)"
rm -f "$build_dir"/kavrun2_*.deb
(cd "$build_dir" && step cpack -G DEB)
debs=("$build_dir"/kavrun2_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single kavrun2_*.deb"
fi
deb=${debs[0]}
say "built $(basename "$deb")"

# The package's own description of itself.
info=$(dpkg-deb --info "$deb")
for field in "Package: kavrun2" "Section: graphics" "Maintainer: KAVRUN2 maintainers" \
  "Depends: .*libsdl2" "Depends: .*libpng"; do
  grep -q "^ $field" <<<"$info" || fail "the package's control has no \"$field\""
done
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/kavrun2 ./usr/lib/kavrun2/kavrun2-window.so \
  ./usr/share/applications/kavrun2.desktop \
  ./usr/share/icons/hicolor/128x128/apps/kavrun2.png; do
  grep -q " $file\$" <<<"$contents" || fail "the package holds no $file"
done

if [ "$(id -u)" -ne 0 ]; then
  say "skipped installing the package: that needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' kavrun2 2>/dev/null | grep -q "install ok installed"; then
  say "skipped installing the package: kavrun2 is installed already, and would be removed"
  exit 0
fi

installed_packages() {
  dpkg-query -W -f='${Status} ${Package}\n' | awk '$3 == "installed" { print $4 }' | sort
}
before=$(mktemp)
work=$(mktemp -d)
installed_packages >"$before"
# Whatever happens, the package and what it brought along go again.
clean_up() {
  if dpkg-query -W -f='${Status}' kavrun2 2>/dev/null | grep -q "install ok installed"; then
    apt-get remove -y -qq kavrun2 >/dev/null
  fi
  local brought
  brought=$(installed_packages | comm -13 "$before" -)
  if [ -n "$brought" ]; then
    # shellcheck disable=SC2086
    apt-get purge -y -qq $brought >/dev/null
  fi
  rm -rf "$work" "$before"
}
trap clean_up EXIT

export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -qq "$deb" >/dev/null 2>&1; then
  # A fresh machine may not know where the dependencies are yet.
  apt-get update -qq
  apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install $deb"
fi
say "installed"

version=$(/usr/bin/kavrun2 --version)
[[ $version == "kavrun2 "* ]] || fail "kavrun2 --version said \"$version\""
say "$version"

# A short session from the installed binary, in a folder of its own since the program may save.
(cd "$work" && printf '100\n100\n4\n1\n0\nn\n3333s' |
  /usr/bin/kavrun2 --headless --clock 0 --replay - --screenshot shot.png) ||
  fail "the installed kavrun2 failed a headless run"
[ -f "$work/shot.png" ] || fail "the headless run left no screenshot"
signature=$(head -c 8 "$work/shot.png" | od -An -tx1 | tr -d ' \n')
[ "$signature" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
say "headless run made a PNG screenshot"

# The window module is found beside the installed program: without a display the window fails
# for want of the display, not of the module.
window_error=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
  /usr/bin/kavrun2 2>&1 </dev/null) && fail "the installed kavrun2 opened a window without a display"
grep -q "no display" <<<"$window_error" || fail "the installed window host said: $window_error"
say "the window module loads: $window_error"

if [ -x /usr/bin/kvpic ]; then
  kvpic_version=$(/usr/bin/kvpic --version)
  say "$kvpic_version"
fi

trap - EXIT
clean_up
if dpkg-query -W -f='${Status}' kavrun2 2>/dev/null | grep -q "install ok installed"; then
  fail "kavrun2 is still installed"
fi
say "removed again; passed"

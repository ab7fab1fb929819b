#!/usr/bin/env bash
# Builds the Debian package in a Release build, installs it, runs the installed programs and
# removes the package again, leaving the machine as it was. Installing needs root:
# as another user the package is built and inspected, and the rest is skipped.
# The package must also pass lintian with no error or warning, and every other tag lintian shows
# must be listed with its reason in packaging/README.md.
# The build folder is build-package/ (or $PACKAGE_BUILD_DIR). A folder configured already is packed
# as it stands once it is brought up to date, so CI packs the Release tree its tests built
# (scripts/test.sh): a tree with tests and benchmarks installs the same programs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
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
cache=$build_dir/CMakeCache.txt
if [ -f "$cache" ]; then
  # The package is built as Debian builds its own: optimised, hardened, no flags of another build
  # (the sanitizers').
  setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
  if [ "$(setting CMAKE_BUILD_TYPE)" != Release ] || [ "$(setting KAVRUN2_HARDENING)" != ON ] ||
    [ -n "$(setting CMAKE_CXX_FLAGS)" ] || [ "$(setting KAVRUN2_FUZZ)" = ON ]; then
    fail "$build_dir is not a plain Release build with the hardening: give another folder"
  fi
  say "packing $build_dir as it is configured"
else
  step cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DKAVRUN2_TESTS=OFF \
    -DKAVRUN2_BENCHMARKS=OFF
fi
# Built afresh and verbosely: the log keeps every compile and link line, for blhc to check
# Debian's flags on (scripts/package_checks/desktop.sh). blhc reads a log from the line with
# which dpkg-buildpackage starts a build, and pairs make's progress lines with their commands
# across as many lines as the jobs it is told of.
build_log=$build_dir/package_build.log
jobs=$(nproc)
{
  echo "DEB_BUILD_OPTIONS=parallel=$jobs"
  echo "dpkg-buildpackage: info: host architecture $(dpkg --print-architecture)"
  cmake --build "$build_dir" --clean-first --verbose -j "$jobs"
} >"$build_log" 2>&1 || {
  tail -n 50 "$build_log" >&2
  fail "cmake --build $build_dir (the whole log: $build_log)"
}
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
for field in "Package: kavrun2" "Section: graphics" \
  "Maintainer: KAVRUN2 maintainers <[^ ]*@[^ ]*>\$" "Depends: .*libsdl2" "Depends: .*libpng"; do
  grep -q "^ $field" <<<"$info" || fail "the package's control has no \"$field\""
done
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/kavrun2 ./usr/bin/kvpic ./usr/lib/kavrun2/hosts/kavrun2-window.so \
  ./usr/share/applications/kavrun2.desktop \
  ./usr/share/icons/hicolor/128x128/apps/kavrun2.png ./usr/share/doc/kavrun2/copyright \
  ./usr/share/doc/kavrun2/changelog.gz ./usr/share/doc/kavrun2/manual.html \
  ./usr/share/doc/kavrun2/screenshots/tool-menu.png ./usr/share/mime/packages/kavrun2.xml \
  ./usr/share/thumbnailers/kavrun2.thumbnailer \
  ./usr/share/icons/hicolor/128x128/mimetypes/image-x-kavrun2-partial-picture.png \
  ./usr/share/icons/hicolor/128x128/mimetypes/image-x-kavrun2-full-screen-picture.png; do
  grep -q " $file\$" <<<"$contents" || fail "the package holds no $file"
done
package_version=$(dpkg-deb --field "$deb" Version)
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$package_version" = "$changelog_version" ] ||
  fail "the package is version $package_version, its changelog's last entry $changelog_version"
maintainer=$(dpkg-deb --field "$deb" Maintainer)
changelog_maintainer=$(dpkg-parsechangelog -l packaging/changelog -S Maintainer)
[ "$maintainer" = "$changelog_maintainer" ] ||
  fail "the package's maintainer is $maintainer, its changelog's $changelog_maintainer"

# lintian, pedantic and informational tags included. Errors and warnings fail; any other tag
# must stand, with its reason, in the table of packaging/README.md.
lintian_out=$(lintian --display-info --display-experimental --pedantic --tag-display-limit 0 \
  "$deb" 2>/dev/null || true)
# shellcheck disable=SC2001 # every line of the output gets the prefix, not the first alone
echo "$lintian_out" | sed 's/^/package_test: lintian: /'
# shellcheck disable=SC2016 # the backquotes are the table's own, not a command
allowed=$(sed -n 's/^| `\([a-z0-9-]*\)` |.*/\1/p' packaging/README.md)
unexplained=()
while read -r severity _ tag _; do
  case $severity in
  E: | W:) unexplained+=("$severity $tag (errors and warnings must be fixed)") ;;
  I: | P: | X:)
    grep -qx -- "$tag" <<<"$allowed" || unexplained+=("$severity $tag (not in packaging/README.md)")
    ;;
  esac
done <<<"$lintian_out"
if [ ${#unexplained[@]} -gt 0 ]; then
  fail "lintian: $(printf '%s; ' "${unexplained[@]}")"
fi
say "lintian: no errors or warnings, every other tag explained"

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
# The installed programs keep their disk key in the work folder, not in this user's home.
export XDG_STATE_HOME="$work/state"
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


kvpic_version=$(/usr/bin/kvpic --version)
say "$kvpic_version"

# The manual, where --help says it is.
manual=/usr/share/doc/kavrun2/manual.html
/usr/bin/kavrun2 --help | grep -qxF "The user's manual: $manual" ||
  fail "kavrun2 --help does not name $manual"
{ [ -f "$manual" ] && grep -q '<img src="screenshots/' "$manual"; } ||
  fail "$manual is missing or shows no screenshots"
say "--help names the manual, $manual"

# Pictures of both kinds: a rectangle saved by the program's region save, and a full-screen set
# made by kvpic from the screenshot.
(cd "$work" && printf '100\n100\n4\n1\n0\nn\n3333sn3333333333mbpic\n' |
  /usr/bin/kavrun2 --headless --clock 0 --replay - &&
  /usr/bin/kvpic full shot.png set && cp pic.spn picture && cp set.2 plane) ||
  fail "could not make the sample pictures"

# The file types, by name and by content, as xdg-mime sees them without a desktop.
for case in pic.spn:partial-picture picture:partial-picture set.plt:full-screen-picture \
  set.0:full-screen-picture set.3:full-screen-picture plane:full-screen-picture; do
  file=${case%%:*}
  want=image/x-kavrun2-${case#*:}
  got=$(cd "$work" && xdg-mime query filetype "$file")
  [ "$got" = "$want" ] || fail "xdg-mime query filetype $file said \"$got\", not $want"
done
say "xdg-mime knows both picture types"

# The thumbnailer as a file manager runs it: its Exec line with the size and both paths.
thumbnailer=/usr/share/thumbnailers/kavrun2.thumbnailer
exec_line=$(sed -n 's/^Exec=//p' "$thumbnailer")
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for case in set.0:128:128x96 set.plt:256:256x192 plane:64:64x48 pic.spn:128:11x15; do
  IFS=: read -r file size want <<<"$case"
  out=$work/thumb-$size.png
  command=${exec_line//%s/$size}
  command=${command//%i/$work/$file}
  command=${command//%o/$out}
  rm -f "$out"
  (cd / && $command) || fail "the thumbnailer failed: $command"
  signature=$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || fail "the thumbnail of $file is no PNG"
  got=$(png_size "$out")
  [ "$got" = "$want" ] || fail "the thumbnail of $file at $size is $got, not $want"
done
say "the thumbnailer writes PNGs of the asked size"
source scripts/package_checks/thumbs.sh

source scripts/package_checks/desktop.sh

scripts/package_checks/cli.sh "$work" || fail "command lines and Open with (scripts/package_checks/cli.sh)"

trap - EXIT
clean_up
if dpkg-query -W -f='${Status}' kavrun2 2>/dev/null | grep -q "install ok installed"; then
  fail "kavrun2 is still installed"
fi
say "removed again; passed"

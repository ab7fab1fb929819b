#!/usr/bin/env bash
# The installed programs' command lines and the desktop's "Open with", on the installed package:
# --help, -h, -V and a wrong option of kavrun2 and kvpic with their exit codes, the man pages'
# dates and references, and `gio open` of a partial picture under a private Xvfb, with the
# desktop entry the default for its type in a throwaway configuration: kavrun2 must start with
# the file, in its folder, and show the picture loaded. Run by scripts/package_test.sh as root
# once the package is installed, with a scratch folder of its own that it removes.
# Usage: scripts/package_checks/cli.sh WORK_FOLDER
set -euo pipefail
work=$1/cli
mkdir -p "$work"

say() { echo "package_test: cli: $*"; }
fail() {
  echo "package_test: FAILED: cli: $*" >&2
  exit 1
}

# Every line within 79 columns (the texts are ASCII, so bytes are columns).
fits() {
  local wide
  wide=$(LC_ALL=C awk 'length($0) > 79' <<<"$2")
  [ -z "$wide" ] || fail "$1 has lines over 79 columns: $wide"
}

for program in kavrun2 kvpic; do
  help=$("$program" --help) || fail "$program --help failed"
  fits "$program --help" "$help"
  [ "$("$program" -h)" = "$help" ] || fail "$program -h is not $program --help"
  [ "$("$program" --hel)" = "$help" ] || fail "$program --hel is not $program --help"
  version=$("$program" -V) || fail "$program -V failed"
  [ "$("$program" --version)" = "$version" ] || fail "$program -V is not $program --version"
  mapfile -t lines <<<"$version"
  [[ ${#lines[@]} -eq 3 && ${lines[0]} == "$program "[0-9]* && ${lines[1]} == "Copyright "* &&
    ${lines[2]} == "License: MIT"* ]] ||
    fail "$program --version said: $version"
  status=0
  out=$("$program" --bogus 2>"$work/err") || status=$?
  want="$program: unrecognized option '--bogus'
Try '$program --help' for more information."
  { [ "$status" -eq 2 ] && [ -z "$out" ] && [ "$(cat "$work/err")" = "$want" ]; } ||
    fail "$program --bogus exited $status and said: $out $(cat "$work/err")"
done
for command in info png spn full pcx thumbnail; do
  fits "kvpic $command --help" "$(kvpic "$command" --help)"
done
say "--help within 79 columns, -h, -V with copyright and licence, a wrong option exits 2"

for page in kavrun2 kvpic; do
  text=$(zcat "/usr/share/man/man1/$page.1.gz")
  grep -Eq '^\.TH [A-Z0-9]+ 1 "?[0-9]{4}-[0-9]{2}-[0-9]{2}' <<<"$text" ||
    fail "man $page has no date: $(grep '^\.TH' <<<"$text")"
  ! grep -Eq 'README|PREFIX' <<<"$text" || fail "man $page names the README or PREFIX"
  grep -q '^\.B 2$' <<<"$text" || fail "man $page lists no exit status 2"
done
say "the man pages are dated and name no README or PREFIX"

entry=/usr/share/applications/kavrun2.desktop
grep -qx 'Exec=kavrun2 %f' "$entry" || fail "$entry does not open a file: $(grep '^Exec' "$entry")"
grep -qx 'MimeType=image/x-kavrun2-partial-picture;image/x-kavrun2-full-screen-picture;' \
  "$entry" || fail "$entry names not the two picture types"

# A picture saved by the program's region save, in a folder with a blank in its name.
pictures="$work/open with"
mkdir -p "$pictures"
(cd "$pictures" && printf '100\n100\n4\n1\n0\nn\n3333sn3333333333mbpic\n' |
  kavrun2 --headless --clock 0 --replay - >/dev/null) || fail "could not save a partial picture"
picture=$pictures/pic.spn
(cd "$work" && kavrun2 --headless --screenshot want.png "$picture") ||
  fail "kavrun2 --headless $picture failed"
status=0
kavrun2 --headless "$pictures/bad,name.spn" 2>"$work/err" || status=$?
{ [ "$status" -eq 2 ] && grep -q "bad,name.spn" "$work/err"; } ||
  fail "a name with a comma exited $status: $(cat "$work/err")"

# gio open, as a file manager's "Open with" runs it: the desktop entry the default for the type,
# in a configuration of its own, on a display of its own.
xvfb_pid=
kavrun2_pid=
end_all() {
  for pid in $kavrun2_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
}
trap end_all EXIT
Xvfb -displayfd 3 -noreset -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(head -n 1 "$work/display")
mkdir -p "$work/config" "$work/data" "$work/home"
printf '[Default Applications]\n%s\n%s\n' image/x-kavrun2-partial-picture=kavrun2.desktop \
  image/x-kavrun2-full-screen-picture=kavrun2.desktop >"$work/config/mimeapps.list"
session=(env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_CURRENT_DESKTOP
  -u SDL_VIDEODRIVER DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/config"
  XDG_DATA_HOME="$work/data" SDL_AUDIODRIVER=dummy)
type=$("${session[@]}" gio info -a standard::content-type "$picture" |
  sed -n 's/^ *standard::content-type: //p')
[ "$type" = image/x-kavrun2-partial-picture ] || fail "gio takes $picture for \"$type\""
"${session[@]}" gio open "$picture" >"$work/gio.log" 2>&1 || fail "gio open: $(cat "$work/gio.log")"

# The program gio started, by its arguments: kavrun2 and the picture.
for _ in $(seq 200); do
  for process in /proc/[0-9]*; do
    # A process may end between the listing and the reading.
    if [ "$({ tr '\0' '\n' <"$process/cmdline"; } 2>/dev/null)" = "kavrun2
$picture" ]; then
      kavrun2_pid=${process#/proc/}
    fi
  done
  [ -n "$kavrun2_pid" ] && break
  sleep 0.1
done
[ -n "$kavrun2_pid" ] || fail "gio open started no \"kavrun2 $picture\": $(cat "$work/gio.log")"
[ "$(readlink "/proc/$kavrun2_pid/cwd")" = "$pictures" ] ||
  fail "kavrun2 runs in $(readlink "/proc/$kavrun2_pid/cwd"), not in the picture's folder"
say "gio open started kavrun2 $picture in its folder (process $kavrun2_pid)"

# Once the answers are typed the window names drawing mode; then its F12 screenshot must be the
# headless run's picture of the same file.
window=
for _ in $(seq 600); do
  for id in $(DISPLAY=$display xdotool search --pid "$kavrun2_pid" 2>/dev/null || true); do
    [ "$(DISPLAY=$display xdotool getwindowname "$id")" = "KAVRUN2 — drawing" ] && window=$id
  done
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "kavrun2's window never reached drawing mode"
DISPLAY=$display xdotool windowfocus --sync "$window" key F12
shot=$pictures/kavrun2-0001.png
for _ in $(seq 100); do
  [ -s "$shot" ] && break
  sleep 0.1
done
cmp -s "$shot" "$work/want.png" || fail "the window does not show the picture loaded ($shot)"
say "the window shows the picture loaded, as the headless run does"

kill "$kavrun2_pid"
for _ in $(seq 100); do
  [ -d "/proc/$kavrun2_pid" ] || break
  sleep 0.1
done
[ ! -d "/proc/$kavrun2_pid" ] || fail "kavrun2 (process $kavrun2_pid) did not end at SIGTERM"
kavrun2_pid=
end_all
trap - EXIT
rm -rf "$work"

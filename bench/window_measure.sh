#!/usr/bin/env bash
# Measures the window host beside other paint programs from Debian, under a private Xvfb display:
# start-up time to the first frame, idle CPU with no key, the delay from a key to the changed
# pixel, peak RSS and thread count; then at 1920 × 1080 full screen, the delay from a key to the
# changed pixel and the CPU that 40 keys a second cost. A measurement, not a test: it prints a table (Markdown) and
# fails only when it cannot measure.
#
#   bench/window_measure.sh [KAVRUN2_BINARY]          # default: build/kavrun2
#   IDLE_SECONDS=10 PRESSES=20 STARTS=3 BURST_SECONDS=10 bench/window_measure.sh /tmp/build/kavrun2
#
# The others are mtpaint and grafx2. Run as root, it installs what it needs from Debian (xvfb,
# xdotool, x11-apps, gcc, libx11-dev, libxtst-dev, mtpaint, grafx2); otherwise it names what is
# missing and measures what it can. Run it on a quiet machine: the figures are only as steady as
# the machine is.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../build/kavrun2}"
if [ ! -x "$binary" ]; then
  echo "window_measure: no kavrun2 at $binary (build it first, or name it)" >&2
  exit 2
fi

needed=(xvfb xdotool x11-apps gcc libx11-dev libxtst-dev mtpaint grafx2)
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "window_measure: missing Debian packages: ${missing[*]}" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
  fi
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kavrun2-window-measure.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cc -O2 -Wall -Wextra -Wpedantic -o "$work/x_probe" "$here/window/x_probe.c" -lX11 -lXtst

/usr/bin/python3 "$here/window/measure.py" --probe "$work/x_probe" --kavrun2 "$binary" \
  --idle-seconds "${IDLE_SECONDS:-10}" --presses "${PRESSES:-20}" --starts "${STARTS:-3}" \
  --burst-seconds "${BURST_SECONDS:-10}"

#!/usr/bin/env bash
# Installs the Debian packages KAVRUN2 needs, or says how.
# Usage: scripts/deps.sh run|test|lint|package|ci, or web (the page's build: emscripten),
# web-test (the browser its tests drive) or node (Debian's, where no node is on the PATH)
set -euo pipefail

# cmark-gfm renders the manual's web page.
case "${1:-run}" in
  web) packages=(emscripten cmake make cmark-gfm) ;;
  web-test) packages=(chromium-headless-shell) ;;
  node) packages=(nodejs npm) ;;
  *) packages=(g++ cmake make pkg-config libsdl2-dev libpng-dev cmark-gfm) ;;
esac
if [ "${1:-run}" = test ] || [ "${1:-run}" = ci ]; then
  # x11-utils: xprop, with which the window test reads the title.
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils python3
    dpkg-dev)
fi
# The package test: dpkg-dev for its dependencies, lintian, and what asks the desktop's file
# types without a desktop (xdg-mime through File::MimeInfo's mimetype).
if [ "${1:-run}" = package ] || [ "${1:-run}" = ci ]; then
  packages+=(dpkg-dev lintian shared-mime-info xdg-utils libfile-mimeinfo-perl)
  # blhc reads the package build's log for Debian's flags; appstreamcli checks the software
  # centres' entry.
  packages+=(blhc appstream)
  # The desktops' own askers: GIO, XFCE's tumbler on a D-Bus session, GNOME's thumbnail library.
  packages+=(libglib2.0-bin dbus-daemon tumbler libgnome-desktop-3-20 gir1.2-gnomedesktop-3.0
    bubblewrap python3-gi)
  # scripts/package_checks/cli.sh: gio open on a display of its own, and the window's F12.
  packages+=(libglib2.0-bin xvfb xdotool)
fi
# The checks read the compile commands of the dev, Release and sanitized builds, so they configure
# them (GoogleTest, Google Benchmark, clang); libxtst-dev for the window measurements' probe. The
# sanitized build, with the fuzz targets in it, needs clang and its sanitizer runtime.
if [ "${1:-run}" = lint ] || [ "${1:-run}" = ci ]; then
  packages+=(clang-format clang-tidy git shellcheck libgtest-dev libgmock-dev libbenchmark-dev
    libxtst-dev clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "KAVRUN2 needs these Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

#!/usr/bin/env bash
# Builds the web page into build-web/site/ and serves it at http://localhost:8000/.
# Usage: scripts/web.sh [--no-serve]. Run as root on a fresh machine it installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

serve=1
for arg in "$@"; do
  case "$arg" in
    --no-serve) serve=0 ;;
    *) echo "usage: scripts/web.sh [--no-serve]" >&2; exit 2 ;;
  esac
done

# Emscripten from Debian; cmark-gfm renders the manual beside the page.
packages=(emscripten cmake make cmark-gfm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "The web page needs these Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# Emscripten's JavaScript tools need Debian's node modules (acorn), which a node from elsewhere
# does not look for.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j "${JOBS:-$(nproc)}"
echo "The page is in build-web/site/"

if [ "$serve" -eq 1 ]; then
  echo "Serving it at http://localhost:8000/ (Ctrl+C stops)"
  exec /usr/bin/python3 -m http.server 8000 --bind 127.0.0.1 --directory build-web/site
fi

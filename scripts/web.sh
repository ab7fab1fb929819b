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

# Emscripten from Debian, and cmark-gfm for the manual beside the page.
scripts/deps.sh web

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

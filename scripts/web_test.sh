#!/usr/bin/env bash
# Drives the built web page (scripts/web.sh --no-serve) in Debian's headless Chromium and checks
# it against the headless host, build/kavrun2 (scripts/build.sh or scripts/test.sh builds it).
# Installs Chromium from Debian and the one pinned npm package, playwright-core, when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! dpkg-query -W -f='${Status}' chromium-headless-shell 2>/dev/null | grep -q "install ok installed"; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends chromium-headless-shell
  else
    echo "The web tests need Chromium: sudo apt-get install -y chromium-headless-shell" >&2
    exit 1
  fi
fi
if ! command -v npm >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq --no-install-recommends nodejs npm
  else
    echo "The web tests need node and npm: sudo apt-get install -y nodejs npm" >&2
    exit 1
  fi
fi
[ -x build/kavrun2 ] || { echo "build/kavrun2 is missing: run scripts/build.sh first" >&2; exit 1; }
[ -f build-web/site/index.html ] || { echo "the page is missing: run scripts/web.sh --no-serve" >&2; exit 1; }

(cd tests/web && npm ci --no-audit --no-fund --silent)
node --test tests/web/page.test.js

#!/usr/bin/env bash
# Drives the built web page (scripts/web.sh --no-serve) in Debian's headless Chromium and checks
# it against the headless host, build/kavrun2 (scripts/build.sh or scripts/test.sh builds it).
# Installs Chromium from Debian and the npm packages it needs, playwright-core and axe-core, as
# tests/web/package-lock.json pins them, when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh web-test
command -v npm >/dev/null || scripts/deps.sh node
[ -x build/kavrun2 ] || { echo "build/kavrun2 is missing: run scripts/build.sh first" >&2; exit 1; }
[ -f build-web/site/index.html ] || { echo "the page is missing: run scripts/web.sh --no-serve" >&2; exit 1; }

# The lock also pins ESLint, for scripts/lint.sh; these tests need playwright-core and axe-core.
(cd tests/web && npm ci --omit=dev --no-audit --no-fund --silent)
# One file after the other: the page's idle check must not share the machine with another browser.
node --test --test-concurrency=1 tests/web/page.test.js tests/web/elsewhere.test.js \
  tests/web/files.test.js tests/web/access.test.js tests/web/offline.test.js tests/web/costs.test.js \
  tests/web/keys.test.js tests/web/timelapse.test.js tests/web/continue.test.js \
  tests/web/share.test.js

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native (CTest: unit, integration, window),
# the page's (Vitest, then Playwright in Chromium), the whole launcher in its real window driven
# over WebDriver, the native tests again under the sanitizers, and short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh -DLAUNCHER_BUILD_TESTS=ON
mkdir -p test-output

status=0
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600 || status=1
(cd web && npm test --silent) || status=1
(cd web && npm run --silent test:e2e) || status=1
scripts/e2e.sh || status=1
scripts/sanitize.sh || status=1
scripts/fuzz.sh 10 || status=1
exit $status

#!/usr/bin/env bash
# Builds the end-to-end test build in build-e2e/ (WebKit automation on, the API origin and the
# update feed on loopback, an update key and a feed certificate made here) and runs the end-to-end
# tests in the real window under Xvfb. Arguments name test modules or cases (default: all).
#   scripts/e2e.sh
#   scripts/e2e.sh test_flows.InstallFlows
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build_dir=build-e2e
keys="$PWD/$build_dir/e2e-keys"
api_port=47830   # the stand-in API server and file store
feed_port=47831  # the launcher's update feed (HTTPS)

# Throw-away secrets of this build folder: the update signing key (no password) and the feed's
# self-signed certificate. They are build settings, so they are made once per build folder.
mkdir -p "$keys"
if [[ ! -f "$keys/update.key" || ! -f "$keys/update.pub" ]]; then
  minisign -G -W -f -p "$keys/update.pub" -s "$keys/update.key" >/dev/null
fi
if [[ ! -f "$keys/feed-cert.pem" || ! -f "$keys/feed-key.pem" ]]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$keys/feed-key.pem" -out "$keys/feed-cert.pem" 2>/dev/null
fi
chmod 600 "$keys/update.key" "$keys/feed-key.pem"

build_log="$build_dir/e2e-build.log"
if ! LAUNCHER_BUILD_DIR=$build_dir scripts/build.sh -DLAUNCHER_BUILD_TESTS=OFF -DLAUNCHER_WEBDRIVER=ON \
  -DLAUNCHER_API_ORIGIN="http://127.0.0.1:$api_port" \
  -DLAUNCHER_UPDATE_HOST="127.0.0.1:$feed_port" \
  -DLAUNCHER_UPDATE_PUBKEY="$(base64 -w0 "$keys/update.pub")" \
  -DLAUNCHER_TEST_UPDATE_CA_FILE="$keys/feed-cert.pem" >"$build_log" 2>&1; then
  tail -n 40 "$build_log"
  echo "the end-to-end test build failed; see $build_log"
  exit 1
fi

rm -rf test-output/e2e
mkdir -p test-output/e2e
E2E_BUILD_DIR=$build_dir python3 tests/e2e/run.py "$@"

#!/usr/bin/env bash
# Installs what is missing, builds, and opens the launcher.
#   scripts/run.sh                                  against a local stand-in server with a sample game
#   scripts/run.sh -DLAUNCHER_API_ORIGIN=https://…  built for a real deployment (more settings: README)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if printf '%s\n' "$@" | grep -q -- '-DLAUNCHER_API_ORIGIN='; then
  LAUNCHER_BUILD_DIR=build-release scripts/build.sh -DLAUNCHER_BUILD_TESTS=OFF "$@"
  exec build-release/tallgrove-launcher
fi

port=${STANDIN_PORT:-47800}
origin="http://127.0.0.1:$port"
LAUNCHER_BUILD_DIR=build-run scripts/build.sh -DLAUNCHER_BUILD_TESTS=OFF \
  -DLAUNCHER_API_ORIGIN="$origin" "$@"

# The stand-in serves a sample game for both targets; it ends with the launcher.
python3 tests/standin/server.py --port "$port" --sample >/dev/null &
standin=$!
trap 'kill $standin 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -s -o /dev/null "$origin/api/game/version?target=client" && break
  sleep 0.1
done
echo "Stand-in API server on $origin (sample game for client and server). Register any user."
build-run/tallgrove-launcher

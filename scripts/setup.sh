#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the launcher. Idempotent and
# quiet when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git python3 openssl ca-certificates curl
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libgtest-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libsecret-1-dev
  xvfb xauth x11-utils xdotool imagemagick webkit2gtk-driver chromium
  dbus gnome-keyring libsecret-tools dosfstools fusefat
  nginx-light aria2 minisign clang-19 libclang-rt-19-dev strace
  nodejs
)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# The page's packages, exactly as the lock file pins them; skipped when nothing changed.
if [[ ! -d web/node_modules || web/package-lock.json -nt web/node_modules/.package-lock.json ]]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi

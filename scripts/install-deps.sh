#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and benchmarking lumarq-cli needs.
# Idempotent: does nothing when all packages are already present. Runs as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev sqlite3
  libexpected-dev libfmt-dev libgtest-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  libre2-dev libyaml-cpp-dev
  librust-blake3-dev b3sum
  libcurl4-openssl-dev libicu-dev
  libpoppler-cpp-dev libqpdf-dev libarchive-dev pandoc
  clang-format
  python3
  hyperfine time poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

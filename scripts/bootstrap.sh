#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine.
# Idempotent: packages already present are left alone; safe to run as root again.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PKGS=(
  build-essential g++-multilib cmake googletest pkg-config
  lib32asan8 lib32ubsan1
  libfreetype-dev:i386 libpng-dev:i386 zlib1g-dev:i386 libcups2-dev:i386
  fonts-dejavu-core xfonts-base xfonts-75dpi fonts-terminus-otb
  fonts-unifont xfonts-unifont fontconfig
  regina-rexx:i386
  wamerican
  vim
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
elif [ "${need_update:-0}" = 1 ]; then
  $SUDO apt-get update -q
fi

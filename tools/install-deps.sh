#!/usr/bin/env bash
# Installs what building, running and testing Tallowcap needs on Debian 12, when it is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libvterm-dev arj tmux)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

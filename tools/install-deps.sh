#!/usr/bin/env bash
# Installs what Tallowcap needs on Debian 12, when it is missing. apt's own output goes to a log
# file, shown only when the installation fails.
#
#   tools/install-deps.sh            # building, running and testing
#   tools/install-deps.sh --package  # building and checking the Debian package; arj is left out,
#                                    # since installing the package must bring it
set -euo pipefail
# dpkg-dev gives dpkg-shlibdeps, which puts the library versions into the package's Depends.
# xterm, xvfb and xdotool run the tests in a real xterm; locales makes a Latin-1 locale for tests;
# dialog is the benchmarks' reference for start-up; dialog, nano and vim for the echo of a key.
build=(cmake g++ make pkg-config libncurses-dev dpkg-dev)
case ${1:-} in
  "") packages=("${build[@]}" libgtest-dev libvterm-dev arj tmux xterm xvfb xdotool locales dialog nano vim
                clang-format) ;;
  --package) packages=("${build[@]}" lintian groff-base man-db tmux) ;;
  *) echo "usage: install-deps.sh [--package]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing with apt-get (a minute or two): ${missing[*]}" | fold -s -w 80
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
log=$(mktemp "${TMPDIR:-/tmp}/tallowcap-apt.XXXXXX")
if ! { $sudo apt-get update -qq &&
       $sudo env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"
     } >"$log" 2>&1; then
  echo "apt-get failed. The end of its output ($log):"
  tail -n 20 "$log"
  exit 1
fi
rm -f "$log"

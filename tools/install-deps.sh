#!/usr/bin/env bash
# Installs what Tallowcap needs on Debian 12, when it is missing. apt's own output goes to a log
# file, shown only when the installation fails.
#
#   tools/install-deps.sh            # building, running and testing (tools/test.sh)
#   tools/install-deps.sh --demo     # building and running, for tools/demo.sh: the compiler and arj
#   tools/install-deps.sh --build    # building, installing and making the Debian package (cpack)
#   tools/install-deps.sh --package  # that, and checking the package (tools/package-test.sh); arj
#                                    # is left out, since installing the package must bring it
set -euo pipefail
# libncurses-dev gives libtinfo's headers. dpkg-dev gives dpkg-shlibdeps, which puts the library
# versions into the package's Depends, and cpack finds the binaries to scan with file.
# xterm, xvfb and xdotool run the tests in a real xterm; strace shows a test what is synced; locales
# makes a Latin-1 locale for tests; dialog and nano are the benchmarks' references for start-up and
# --help, and with vim for the echo of a key. lintian, groff-base and man-db check the package and
# its manual; tmux runs the installed program; systemd-analyze checks the manual's units.
compile=(cmake g++ make pkg-config libncurses-dev)
package=("${compile[@]}" dpkg-dev file)
case ${1:-} in
  "") packages=("${package[@]}" libgtest-dev libvterm-dev arj tmux xterm xvfb xdotool locales dialog nano vim strace
                 clang-format) ;;
  --demo) packages=("${compile[@]}" arj) ;;
  --build) packages=("${package[@]}") ;;
  --package) packages=("${package[@]}" lintian groff-base man-db tmux systemd) ;;
  *) echo "usage: install-deps.sh [--demo | --build | --package]" >&2; exit 2 ;;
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

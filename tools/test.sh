#!/usr/bin/env bash
# Builds Tallowcap and runs every test: once with warnings as errors, once under ASan and UBSan.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-deps.sh"
jobs=$(nproc)
for variant in plain asan; do
  dir="$here/build"
  flags=(-DTALLOWCAP_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ "$variant" = asan ]; then
    dir="$here/build-asan"
    flags+=(-DTALLOWCAP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  fi
  cmake -S "$here" -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "== tests ($variant)"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300
done

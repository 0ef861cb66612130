#!/usr/bin/env bash
# Configures and builds one build folder with cmake's own output in FOLDER/build.log, and prints
# one short line: the folder, its build type and the time it took. When the build fails, the end
# of the log follows, where the compiler's errors are.
#
#   tools/quiet-build.sh FOLDER [-DOPTION=VALUE...] [--target NAME...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: quiet-build.sh FOLDER [-DOPTION=VALUE...] [--target NAME...]}
shift
options=()
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --target) targets+=(--target "${2:?--target needs a name}"); shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
log="$dir/build.log"
shown=${dir#"$here/"}  # a folder of this repository by its short name
started=$SECONDS
if ! { cmake -S "$here" -B "$dir" "${options[@]}" &&
       cmake --build "$dir" -j"$(nproc)" "${targets[@]}"; } >"$log" 2>&1; then
  echo "The build in $shown/ failed. The end of $shown/build.log:"
  tail -n 40 "$log"
  exit 1
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")
echo "Built in $shown/ (${type:-no build type}) in $((SECONDS - started)) s; the log is $shown/build.log"

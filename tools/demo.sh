#!/usr/bin/env bash
# Builds Tallowcap and runs an unattended backup of a small sample bulletin-board tree.
# The tree is drive C: (build/demo/c, holding WC30), the backup goes to drive A: (build/demo/a).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build" -DTALLOWCAP_TESTS=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target tallowcap
demo="$here/build/demo"
"$here/tools/make-demo-tree.sh" "$demo"
export TALLOWCAP_DRIVES="C=$demo/c,A=$demo/a"
cd "$demo"
"$here/build/tallowcap" 'C:\WC30' A 1440
echo
echo "The backup is in $demo/a (backup.000 ...), its record in $demo/c/WC30/backup.log."
echo "To restore it interactively (R, then A, then Enter on C:\\WC30, then Y), run:"
echo "  TALLOWCAP_DRIVES='C=$demo/c,A=$demo/a' $here/build/tallowcap"

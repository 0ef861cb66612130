#!/usr/bin/env bash
# Builds the benchmarks (in build-bench) and runs them, then prints one table: figure, measured,
# target, met. Each figure is measured beside its reference in the same run, so a busy machine
# moves both alike. Details go to standard error and to build-bench/bench.log as they come.
#
#   tools/bench.sh                    # all of them, default sizes: a few minutes
#   tools/bench.sh idle latency       # some: output latency startup idle handover cost tree readback relay restore
#
# Scaling (environment):
#   BENCH_TREE_MB=200       size of the generated tree the hand-over backs up and restores
#   BENCH_PAIRS=3           alternating pairs of runs (ARJ alone, through the program) per job
#   BENCH_IDLE_SECONDS=10   length of each idle wait
#   BENCH_KEYS=1000         keys typed for the latency figures
#   BENCH_STARTUP_RUNS=20   starts of each program (the program twice, dialog, nano, true)
#   BENCH_COST_RUNS=9       backups through the stand-in archiver at each tree size
#   BENCH_COST_ENTRIES=20000  entries at the top of the root drive and in the root directory
#   BENCH_TREE_RUNS=5       runs of each measurement of the tree check and the first night
#   BENCH_TREE_ENTRIES=100000  entries of the largest tree, and of a first night's folders
#   BENCH_READBACK_MB=200   size of the set whose read-back is measured beside a plain read
#   BENCH_READBACK_RUNS=3   alternating pairs of the two
#   BENCH_RELAY_SMALL=1000, BENCH_RELAY_LARGE=100000  small files of the relay's own-CPU figures
#   BENCH_RESTORE_RUNS=5    runs of the restore's check of its destination
#   BENCH_RESTORE_ENTRIES=100000  entries of the destination checked
#   BENCH_BUILD_DIR         build folder (build-bench)
#   TALLOWCAP_BINARY        measure another tallowcap than the one built here
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$here/build-bench}
all=(output latency startup idle handover cost tree readback relay restore)
if [ $# -gt 0 ]; then selected=("$@"); else selected=("${all[@]}"); fi
for name in "${selected[@]}"; do
  [[ " ${all[*]} " == *" $name "* ]] || { echo "bench.sh: no benchmark '$name' (there are: ${all[*]})" >&2; exit 2; }
done

# Standard output carries the table alone; everything else goes to standard error.
"$here/tools/install-deps.sh" >&2
cmake -S "$here" -B "$build" -DTALLOWCAP_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target benchmarks >&2

log="$build/bench.log"
results=$(mktemp "${TMPDIR:-/tmp}/tallowcap-bench-results.XXXXXX")
trap 'rm -f "$results"' EXIT
: > "$log"
failed=()
started=$SECONDS
for name in "${selected[@]}"; do
  echo "== $name" | tee -a "$log" >&2
  if ! "$build/bench/bench_$name" 2> >(tee -a "$log" >&2) >> "$results"; then
    failed+=("$name")
  fi
done
sleep 0.1  # lets the last details reach the terminal before the table

echo
echo "Benchmarks, $(date +%Y-%m-%d), $(nproc) cores, in $((SECONDS - started)) s:"
echo
awk -F'|' '
  $1 == "RESULT" { n++; f[n] = $2; m[n] = $3; t[n] = $4; k[n] = $5
                   for (i = 2; i <= 5; i++) if (length($i) > w[i]) w[i] = length($i) }
  END {
    h[2] = "Figure"; h[3] = "Measured"; h[4] = "Target"; h[5] = "Met?"
    for (i = 2; i <= 5; i++) if (length(h[i]) > w[i]) w[i] = length(h[i])
    printf "| %-*s | %-*s | %-*s | %-*s |\n", w[2], h[2], w[3], h[3], w[4], h[4], w[5], h[5]
    printf "|%s|%s|%s|%s|\n", dash(w[2] + 2), dash(w[3] + 2), dash(w[4] + 2), dash(w[5] + 2)
    for (j = 1; j <= n; j++) {
      printf "| %-*s | %-*s | %-*s | %-*s |\n", w[2], f[j], w[3], m[j], w[4], t[j], w[5], k[j]
      if (k[j] == "yes") met++; else if (k[j] == "NO") missed++
    }
    printf "\n%d targets met, %d missed.\n", met, missed
  }
  function dash(n,   s) { s = ""; while (n-- > 0) s = s "-"; return s }
' "$results"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Could not run: ${failed[*]} (see $log)" >&2
  exit 1
fi

#!/usr/bin/env bash
# Builds Tallowcap and runs every test: once with warnings as errors, once under ASan and UBSan.
# The build prints one line (its output goes to build.log in the build folder); each test result is
# one line of at most 80 columns: number, outcome, time, name (a long name loses its middle). A
# failing test's own output follows its line in full. After each run, one line counts the tests
# that skipped, with their reasons.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-deps.sh"
jobs=$(nproc)

# CTest's result lines pad every name to the longest one, over 130 columns here; this rewrites them
# and the list of failures to fit 80 columns and passes everything else through as it is.
compact() {
  awk -v width=80 -v root="$here/" '
    function fit(name, room,   h, t, i, head, tail) {
      if (length(name) <= room) return name
      h = int((room - 2) * 3 / 5); t = room - 2 - h
      head = substr(name, 1, h); tail = substr(name, length(name) - t + 1)
      # Cut between words where one is near: before a capital letter, a slash, a dot or a digit.
      for (i = h; i > h - 10 && i > 1; i--)
        if (substr(name, i + 1, 1) ~ /[A-Z\/._0-9]/) { head = substr(name, 1, i); break }
      for (i = length(name) - t + 1; i < length(name) - t + 11; i++)
        if (substr(name, i, 1) ~ /[A-Z\/._0-9]/) { tail = substr(name, i); break }
      return head ".." tail
    }
    function outcome(text) {
      if (text ~ /Passed/) return "ok"
      if (text ~ /Skipped/) return "skipped"
      if (text ~ /Failed/) return "FAILED"
      if (text ~ /Timeout/) return "TIMEOUT"
      if (text ~ /Not Run/) return "NOT RUN"
      if (text ~ /aborted/) return "ABORTED"
      return "CRASHED"
    }
    /^ +Start +[0-9]+: / || /^Internal ctest changing into directory: / { next }
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      count = $1; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "")
      name = $1; rest = substr($0, length(name) + 1)
      seconds = $(NF - 1); sub(/ +[0-9.]+ sec$/, "", rest); sub(/^ *\.*/, "", rest)
      line = sprintf("%7s %-7s %5.2fs ", count, outcome(rest), seconds)
      print line fit(name, width - length(line)); fflush(); next
    }
    /^\t *[0-9]+ - / {  # the list of tests that failed or did not run
      match($0, /^\t *[0-9]+ - /); number = substr($0, 1, RLENGTH); sub(/^\t/, "  ", number)
      rest = substr($0, RLENGTH + 1); why = rest; sub(/^[^ ]+/, "", why); name = substr(rest, 1, length(rest) - length(why))
      print number fit(name, width - length(number) - length(why)) why; fflush(); next
    }
    /^(Test project|Output from these tests are in:) / {
      if ((i = index($0, root)) > 0) $0 = substr($0, 1, i - 1) substr($0, i + length(root))
    }
    { print; fflush() }
  '
}

# The tests that skipped, counted by reason, from CTest's log: a skip is never hidden behind "100%
# tests passed". GoogleTest writes the reason on the line after "FILE:LINE: Skipped".
skips() {
  awk -v variant="$1" '
    /^[0-9]+\/[0-9]+ Test: / { reason = "" }
    after_skip { reason = $0; after_skip = 0; next }
    /: Skipped$/ { after_skip = 1; next }
    /^\[  SKIPPED \] [^ ]+ \(/ { n++; r[reason == "" ? "no reason given" : reason]++ }
    END {
      if (n == 0) { printf "== %s: no test skipped\n", variant; exit }
      printf "== %s: %d test%s skipped:", variant, n, n == 1 ? "" : "s"
      sep = " "
      for (k in r) { printf "%s%s (%d)", sep, k, r[k]; sep = "; " }
      printf "\n"
    }
  ' "$2"
}

for variant in plain asan; do
  if [ "$variant" = plain ]; then
    dir="$here/build"
    flags=(-DTALLOWCAP_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  else
    dir="$here/build-asan"
    flags=(-DTALLOWCAP_WERROR=ON -DTALLOWCAP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  fi
  echo "== build ($variant)"
  "$here/tools/quiet-build.sh" "$dir" "${flags[@]}"
  echo "== tests ($variant)"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 | compact
  skips "$variant" "$dir/Testing/Temporary/LastTest.log"
done

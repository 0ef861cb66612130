#!/usr/bin/env bash
# Builds Tallowcap and walks through a real backup and restore of a small sample bulletin-board tree.
# The tree is drive C: (build-demo/demo/c, holding WC30), the volumes go to drive A:
# (build-demo/demo/a). The backup fills three 360 KB volumes, so ARJ asks twice for the next one,
# in both jobs. It installs only what the demo needs (the compiler and arj) and builds the program
# alone, in a folder of its own: the tests' toolchain is tools/test.sh's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
start=$PWD
"$here/tools/install-deps.sh" --demo
build="$here/build-demo"
"$here/tools/quiet-build.sh" "$build" -DTALLOWCAP_TESTS=OFF --target tallowcap
demo="$build/demo"
rm -rf "$demo"
"$here/tools/make-demo-tree.sh" "$demo"
export TALLOWCAP_DRIVES="C=$demo/c,A=$demo/a"
cd "$demo"

# A path as the user can type it from where the demo was started.
shown() { if [[ $1 == "$start"/* ]]; then echo "${1#"$start"/}"; else echo "$1"; fi; }

cat <<'TEXT'

Step 1 of 2: an unattended backup of C:\WC30 onto drive A: in 360 KB volumes.
The tree holds about 900 KB that does not compress: the backup fills three.

  1. Press Y on the confirmation screen.
  2. ARJ writes below the screen. Before each further volume it asks
       OK to process next volume (1)?
     Type Y and press Enter each time; it asks twice, for volumes 1 and 2.
     (N and Enter would stop the backup there, reported as a cancel.)
  3. Press any key on the completion screen.

TEXT
read -r -p "Press Enter to start..." _ || true
# The exit status says how the job ended (0: ARJ's success; see man tallowcap, EXIT STATUS).
status=0
"$build/tallowcap" 'C:\WC30' A 360 || status=$?
echo "The backup ended with exit status $status."

mv "$demo/c/WC30" "$demo/c/WC30.orig"
mkdir "$demo/c/WC30"
cp "$demo/c/WC30.orig/backup.log" "$demo/c/WC30/"  # the log is never archived: carry it over
cat <<'TEXT'

Step 2 of 2: an interactive restore into the now empty C:\WC30.

  1. Press any key on the credits screen, then R (restore) in the main menu.
  2. Press A (the source drive), Enter (keep C:\WC30), then Y.
  3. ARJ asks "OK to process next volume" again before volumes 1 and 2:
     type Y and press Enter each time.
  4. Press any key on the completion screen.

TEXT
read -r -p "Press Enter to start..." _ || true
status=0
"$build/tallowcap" || status=$?
echo "The restore ended with exit status $status."

echo
if diff -r -x backup.log "$demo/c/WC30.orig" "$demo/c/WC30" >/dev/null; then
  echo "The restored tree matches the original."
else
  echo "The restored tree differs from the original; to see how:"
  echo "  diff -r $(shown "$demo/c/WC30.orig") $(shown "$demo/c/WC30")"
fi
echo "Volumes: $(cd "$demo/a" && echo backup.[0-9][0-9][0-9])"
echo "The log of both jobs, in code page 437:"
echo "  iconv -f CP437 $(shown "$demo/c/WC30/backup.log")"

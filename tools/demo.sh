#!/usr/bin/env bash
# Builds Tallowcap and walks through a real backup and restore of a small sample bulletin-board tree.
# The tree is drive C: (build/demo/c, holding WC30), the volumes go to drive A: (build/demo/a).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build" >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target tallowcap
demo="$here/build/demo"
rm -rf "$demo"
"$here/tools/make-demo-tree.sh" "$demo"
export TALLOWCAP_DRIVES="C=$demo/c,A=$demo/a"
cd "$demo"

cat <<'TEXT'
Step 1 of 2: an unattended backup of C:\WC30 onto drive A: in 1.44 MB volumes.
Press Y on the confirmation screen, then any key on the completion screen.
TEXT
read -r -p "Press Enter to start..." _ || true
"$here/build/tallowcap" 'C:\WC30' A 1440

mv "$demo/c/WC30" "$demo/c/WC30.orig"
mkdir "$demo/c/WC30"
cp "$demo/c/WC30.orig/backup.log" "$demo/c/WC30/"  # the log is never archived: carry it over
cat <<'TEXT'

Step 2 of 2: an interactive restore into the now empty C:\WC30.
Press any key on the credits screen, R (restore), A (the source drive), Enter (keep C:\WC30),
then Y, and any key on the completion screen.
TEXT
read -r -p "Press Enter to start..." _ || true
"$here/build/tallowcap"

echo
if diff -r -x backup.log -x test.tmp "$demo/c/WC30.orig" "$demo/c/WC30" >/dev/null; then
  echo "The restored tree matches the original."
else
  echo "The restored tree differs from the original (see diff -r $demo/c/WC30.orig $demo/c/WC30)."
fi
echo "Volumes: $(ls "$demo/a" | tr '\n' ' ')"
echo "Log of both jobs: $demo/c/WC30/backup.log"

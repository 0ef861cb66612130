#!/usr/bin/env bash
# Creates the sample tree of the demo: a small bulletin-board installation as drive C:, an empty
# folder as drive A:. Existing volumes in A: are kept; the tree itself is made anew.
set -euo pipefail
demo=${1:?usage: make-demo-tree.sh DIR}
mkdir -p "$demo/a"
rm -rf "$demo/c"
mkdir -p "$demo/c/WC30/DATA" "$demo/c/WC30/MSGS" "$demo/c/WC30/DISPLAY"
# The archiver's exclusion list lives in the top directory of the root drive. Leaving the job's own
# batch file out of the backup spares the restore a question about overwriting it.
printf 'tempwork.bat\n' > "$demo/c/exclude.lst"  # LF: this ARJ keeps a CR as part of the name
printf 'Welcome to the demo board.\r\n' > "$demo/c/WC30/DISPLAY/WELCOME.BBS"
printf 'SYSOP=Demo Sysop\r\nNODES=2\r\n' > "$demo/c/WC30/WC30.CFG"
for i in $(seq 1 40); do
  printf 'Message %d: the quick brown fox jumps over the lazy dog.\r\n' "$i" > "$demo/c/WC30/MSGS/MSG$i.TXT"
done
head -c 65536 /dev/urandom > "$demo/c/WC30/DATA/USERS.DAT"

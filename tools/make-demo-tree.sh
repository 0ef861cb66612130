#!/usr/bin/env bash
# Creates the sample tree of the demo: a small bulletin-board installation as drive C:, an empty
# folder as drive A:. Existing volumes in A: are kept; the tree itself is made anew.
#
# The file area holds about 900 KB that does not compress, so that a backup in 360 KB volumes
# fills three of them and ARJ asks for the next volume twice. Its bytes come from a fixed
# generator, not /dev/urandom: every run makes the same tree, volumes and log sizes.
set -euo pipefail
demo=${1:?usage: make-demo-tree.sh DIR}
mkdir -p "$demo/a"
rm -rf "$demo/c"
mkdir -p "$demo/c/WC30/DATA" "$demo/c/WC30/MSGS" "$demo/c/WC30/DISPLAY" "$demo/c/WC30/FILES"
# The archiver's exclusion list lives in the top directory of the root drive. Leaving the job's own
# batch file out of the backup spares the restore a question about overwriting it.
printf 'tempwork.bat\n' > "$demo/c/exclude.lst"  # LF: this ARJ keeps a CR as part of the name
printf 'Welcome to the demo board.\r\n' > "$demo/c/WC30/DISPLAY/WELCOME.BBS"
printf 'SYSOP=Demo Sysop\r\nNODES=2\r\n' > "$demo/c/WC30/WC30.CFG"
for i in $(seq 1 40); do
  printf 'Message %d: the quick brown fox jumps over the lazy dog.\r\n' "$i" > "$demo/c/WC30/MSGS/MSG$i.TXT"
done

# SIZE bytes from SEED: the Park-Miller generator (x = x * 16807 mod 2^31 - 1), one byte from the
# top eight of its 31 bits. Every product stays below 2^53, so any awk computes it exactly; the C
# locale makes printf "%c" write one byte for each value, NUL included.
noise() {
  LC_ALL=C awk -v seed="$1" -v size="$2" 'BEGIN {
    x = seed % 2147483647
    for (i = 0; i < size; i++) { x = (x * 16807) % 2147483647; printf "%c", int(x / 8388608) }
  }'
}
noise 1993 65536 > "$demo/c/WC30/DATA/USERS.DAT"
noise 3001 286720 > "$demo/c/WC30/FILES/UPLOAD1.ZIP"
noise 3002 286720 > "$demo/c/WC30/FILES/UPLOAD2.ZIP"
noise 3003 286720 > "$demo/c/WC30/FILES/UPLOAD3.ZIP"

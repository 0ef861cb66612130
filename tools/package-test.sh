#!/usr/bin/env bash
# Builds the Debian package (build-pkg/tallowcap_<version>-<revision>_<arch>.deb), checks it as a
# Debian maintainer would (lintian with no error or warning, a hardened binary, versioned Depends)
# and its manual page, installs it with apt (which pulls in arj), and runs the installed
# /usr/bin/tallowcap in a tmux terminal of 80x25: one unattended backup of the demo tree in three
# 360 KB volumes, then one interactive restore of it into a fresh C:\WC30, compared with the
# original, answering ARJ's volume questions on the way. Then the manual's schedules: its systemd
# units through systemd-analyze verify, and its crontab line run as cron runs it, one night that
# succeeds and one without the target folder, checking what cron would mail. Prints PASS or FAIL;
# exits non-zero on failure.
#
#   tools/package-test.sh          # the package is removed again at the end
#   tools/package-test.sh --keep   # leaves it installed
#
# Needs root or sudo for apt-get. TALLOWCAP_WAIT sets the bound of every wait, in seconds (60).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build-pkg"
wait_s=${TALLOWCAP_WAIT:-60}
keep=0
[ "${1:-}" = --keep ] && keep=1

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tallowcap-package.XXXXXX")
sock="$scratch/tmux.sock"
session=""
installed_here=0

tm() { env -u TMUX tmux -S "$sock" -f "$scratch/tmux.conf" "$@"; }

cleanup() {
  local status=$?
  if [ -S "$sock" ]; then tm kill-server 2>/dev/null || true; fi
  if [ "$installed_here" = 1 ] && [ "$keep" = 0 ]; then
    $sudo apt-get remove -y -qq tallowcap >/dev/null 2>&1 || true
  fi
  if [ "$status" -eq 0 ]; then rm -rf "$scratch"; else echo "(scratch files kept in $scratch)"; fi
}
trap cleanup EXIT

screen_text() { tm capture-pane -p -t "$session" 2>/dev/null || true; }

fail() {
  echo "FAIL: $*"
  if [ -n "$session" ] && [ -S "$sock" ]; then
    echo "---- terminal ($session) ----"
    screen_text
    echo "-----------------------------"
  fi
  exit 1
}

step() { echo "== $*"; }

# Waits until the terminal shows TEXT; fails after the bound.
wait_for_text() {
  local text=$1 deadline=$((SECONDS + wait_s)) screen
  while :; do
    screen=$(screen_text)
    [[ $screen == *"$text"* ]] && return 0
    [ "$SECONDS" -ge "$deadline" ] && fail "no \"$text\" on the terminal within ${wait_s}s"
    sleep 0.2
  done
}

wait_for_file() {
  local file=$1 deadline=$((SECONDS + wait_s))
  until [ -s "$file" ]; do
    [ "$SECONDS" -ge "$deadline" ] && fail "the program did not end within ${wait_s}s of the last key"
    sleep 0.2
  done
}

# The last line the terminal shows, wrapped lines joined: where a question waits for its answer.
last_line() {
  tm capture-pane -p -J -t "$session" 2>/dev/null | sed -e '/^[[:space:]]*$/d' | tail -n 1 || true
}

# Waits for the completion screen of a job; answers the archiver's own questions on the way.
# Volume questions get yes; a file that exists in the restore target is left as it is.
wait_for_completion() {
  local deadline=$((SECONDS + wait_s)) line answer screen
  while :; do
    screen=$(screen_text)
    [[ $screen == *"Press any key to continue"* ]] && return 0
    line=$(last_line)
    answer=""
    case $line in
      *"OK to process next volume"*|*"Continue?"*) answer=y ;;
      *"Overwrite?"*) answer=n ;;
    esac
    if [ -n "$answer" ]; then
      echo "   (archiver asked: ${line#"${line%%[! ]*}"}; answered $answer)"
      tm send-keys -t "$session" "$answer" Enter
      local settle=$((SECONDS + 10))
      while [ "$(last_line)" = "$line" ] && [ "$SECONDS" -lt "$settle" ]; do sleep 0.2; done
    fi
    [ "$SECONDS" -ge "$deadline" ] && fail "the job did not reach its completion screen within ${wait_s}s"
    sleep 0.2
  done
}

# Starts the installed program in a new 80x25 session; $1 names the session, the rest are its
# arguments. The exit status lands in $scratch/<session>.status.
start_program() {
  local name=$1
  shift
  {
    echo '#!/usr/bin/env bash'
    printf 'cd %q\n' "$demo"
    printf 'export TALLOWCAP_DRIVES=%q LC_ALL=C.UTF-8\n' "C=$demo/c,A=$demo/a"
    printf '/usr/bin/tallowcap'
    printf ' %q' "$@"
    printf '\necho $? > %q\n' "$scratch/$name.status"
  } > "$scratch/$name.sh"
  session=$name
  tm new-session -d -s "$name" -x 80 -y 25 "bash $scratch/$name.sh"
  local size
  size=$(tm display-message -p -t "$name" '#{pane_width}x#{pane_height}')
  [ "$size" = 80x25 ] || fail "the terminal is $size, not 80x25"
}

end_program() {
  local name=$1 status
  tm send-keys -t "$name" Space
  wait_for_file "$scratch/$name.status"
  status=$(cat "$scratch/$name.status")
  [ "$status" = 0 ] || fail "$name: exit status $status, expected 0"
  tm kill-session -t "$name" 2>/dev/null || true
  session=""
}

# ---- Tools ---------------------------------------------------------------------------------------
# arj is left out on purpose: installing the package must bring it.
"$here/tools/install-deps.sh" --package
arj_before=no
dpkg-query -W -f='${Status}' arj 2>/dev/null | grep -q "install ok installed" && arj_before=yes
[ "$arj_before" = no ] && $sudo apt-get update -qq

# ---- Package -------------------------------------------------------------------------------------
step "building the package in ${build#"$here/"}/"
"$here/tools/quiet-build.sh" "$build" -DTALLOWCAP_TESTS=OFF | sed 's/^/   /'
rm -f "$build"/tallowcap_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || fail "cpack failed: $(tail -n 20 "$build/cpack.log")"
debs=("$build"/tallowcap_*.deb)
[ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || fail "cpack made no single tallowcap_*.deb"
deb=${debs[0]}
echo "   $(basename "$deb")"

[[ $(dpkg-deb -f "$deb" Version) == *-[1-9]* ]] || fail "the package's version has no Debian revision"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends" | fold -s -w 77 | sed 's/^/   /'
[[ ", $depends" == *", arj"* ]] || fail "the package does not depend on arj"
[[ $depends == *"libtinfo6 (>= "* ]] || fail "the package does not depend on libtinfo6 with a version"
[[ $depends == *"libc6 (>= "* ]] || fail "the package does not depend on libc6 with a version"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the package's section is not utils"
# On a machine without arj apt must bring it in: simulated against this machine's package state
# with arj taken out (the package lists are refreshed once when that finds no arj to install).
without_arj="$scratch/status-without-arj"
awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^Package: arj\n/' /var/lib/dpkg/status > "$without_arj"
simulate() {
  (cd "$build" && apt-get -s -o Dir::State::status="$without_arj" install "./$(basename "$deb")" 2>&1)
}
plan=$(simulate) || true
if ! grep -q '^Inst arj ' <<<"$plan"; then
  $sudo apt-get update -qq
  plan=$(simulate) || true
fi
grep -q '^Inst arj ' <<<"$plan" || fail "apt would not install arj with the package: $plan"
echo "   apt brings arj in where it is missing"
contents=$(dpkg-deb -c "$deb")
[[ $contents == *" ./usr/bin/tallowcap"* ]] || fail "no /usr/bin/tallowcap in the package"
[[ $contents == *" ./usr/share/man/man1/tallowcap.1.gz"* ]] || fail "no manual page in the package"
[[ $contents == *" ./usr/share/doc/tallowcap/copyright"* ]] || fail "no copyright file in the package"
dep5="Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
[ "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tallowcap/copyright | head -n 1)" = "$dep5" ] ||
  fail "the copyright file is not in Debian's machine-readable format"

# ---- As a Debian maintainer checks it ------------------------------------------------------------
step "lintian"
# lintian warns about running as root and goes on; that line is no finding.
findings=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) ||
  fail "lintian reports errors or warnings: $findings"
findings=$(grep -v "running with root privileges" <<<"$findings" || true)
echo "${findings:-no findings}" | sed 's/^/   /'
# lintian reports a missing bind-now or PIE only as information; the binary's own headers say it.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/tallowcap > "$scratch/tallowcap"
elf=$(readelf --file-header --program-headers --dynamic --dyn-syms --wide "$scratch/tallowcap")
[[ $elf == *"Type:"*"DYN (Position-Independent Executable file)"* ]] || fail "the binary is not PIE"
[[ $elf == *GNU_RELRO* ]] || fail "the binary has no read-only relocations (relro)"
[[ $elf == *"(FLAGS)"*BIND_NOW* ]] || fail "the binary is not bound at start-up (bind-now)"
[[ $elf == *__stack_chk_fail* ]] || fail "the binary has no stack protector"
echo "   /usr/bin/tallowcap: PIE, relro, bind-now, stack protector"

# ---- Manual page ---------------------------------------------------------------------------------
step "checking the manual page"
for page in "$here/docs/tallowcap.1" packaged; do
  if [ "$page" = packaged ]; then
    page="$scratch/tallowcap.1.gz"
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/tallowcap.1.gz > "$page"
    warnings=$(zcat "$page" | groff -t -man -ww -z 2>&1)
  else
    warnings=$(groff -t -man -ww -z "$page" 2>&1)
  fi
  [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  lexgrog "$page" >/dev/null || fail "lexgrog cannot parse $page"
done
(cd "$here" && lexgrog docs/tallowcap.1) | fold -s -w 77 | sed 's/^/   /'

# ---- Installation --------------------------------------------------------------------------------
step "installing $(basename "$deb")"
# A package of the same version would count as installed already and not be replaced.
if dpkg-query -W -f='${Status}' tallowcap 2>/dev/null | grep -q "install ok installed"; then
  $sudo apt-get remove -y -qq tallowcap >/dev/null
fi
out=$(cd "$build" && $sudo apt-get install -y -qq "./$(basename "$deb")" 2>&1) ||
  fail "apt-get install ./$(basename "$deb") failed: $out"
installed_here=1
[ -x /usr/bin/tallowcap ] || fail "no /usr/bin/tallowcap after the installation"
echo "   /usr/bin/tallowcap: $(stat -c %s /usr/bin/tallowcap) bytes"
command -v arj >/dev/null || fail "arj is not on PATH after the installation"
[ "$arj_before" = no ] && echo "   arj was installed with it"

# The two ways it cannot start: exit status 2, one line on standard error.
err="$scratch/stderr"
expect_refusal() {  # DRIVES WHAT: the installed program refuses to start with this drive map
  local status=0
  TALLOWCAP_DRIVES="$1" timeout 10 /usr/bin/tallowcap </dev/null >/dev/null 2>"$err" || status=$?
  [ "$status" = 2 ] && [ "$(wc -l < "$err")" = 1 ] ||
    fail "$2 gave status $status and: $(cat "$err")"
}
expect_refusal "C=$scratch/missing" "a drive map naming a missing folder"
expect_refusal "C=$scratch" "a run without a terminal"

# ---- Backup and restore with the installed program ------------------------------------------------
demo="$scratch/demo"
"$here/tools/make-demo-tree.sh" "$demo"
cp -a "$demo/c/WC30" "$scratch/original"
printf 'set -g status off\nset -g remain-on-exit on\nset -s escape-time 0\n' > "$scratch/tmux.conf"

step "unattended backup: tallowcap 'C:\\WC30' A 360"
start_program backup 'C:\WC30' A 360
wait_for_text "Ok to continue?"
tm send-keys -t backup y
wait_for_completion
[[ $(screen_text) == *"Operation successfully completed with no errors."* ]] ||
  fail "the backup did not complete without errors"
end_program backup
[ -f "$demo/a/backup.000" ] || fail "no backup.000 in drive A's top directory"
[ -f "$demo/a/backup.002" ] && [ ! -e "$demo/a/backup.003" ] ||
  fail "the demo backup did not fill three volumes: $(cd "$demo/a" && echo *)"
[ -n "$(find "$demo/c" -maxdepth 1 -iname corbelix.idx)" ] || fail "no corbelix.idx in drive C's top directory"
log="$demo/c/WC30/backup.log"
[ -f "$log" ] || fail "no backup.log in C:\\WC30"
grep -q "Backup operation was started" "$log" || fail "backup.log does not record the backup"
leftovers=$(find "$demo/c/WC30" -maxdepth 1 \( -iname tempwork.bat -o -iname 'temp.$$$' -o -iname test.tmp \))
[ -z "$leftovers" ] || fail "scratch files left in the root directory: $leftovers"
echo "   volumes: $(cd "$demo/a" && echo *)"

step "interactive restore into a fresh C:\\WC30"
mv "$demo/c/WC30" "$scratch/backed-up"
mkdir "$demo/c/WC30"
start_program restore
wait_for_text "Press any key to continue"
tm send-keys -t restore Space
wait_for_text "Please enter your option"
tm send-keys -t restore r
wait_for_text "Source drive to restore from"
tm send-keys -t restore a
wait_for_text "Enter the FULL"
wait_for_text 'C:\WC30'
tm send-keys -t restore Enter
wait_for_text "Files will be restore"
tm send-keys -t restore y
wait_for_completion
[[ $(screen_text) == *"Operation successfully completed with no errors."* ]] ||
  fail "the restore did not complete without errors"
end_program restore
grep -q "Restore operation was started" "$demo/c/WC30/backup.log" ||
  fail "backup.log in the restored C:\\WC30 does not record the restore"
# The restore keeps its own log there; no scratch file, the probe file included, is left.
diff -r -x backup.log "$scratch/original" "$demo/c/WC30" ||
  fail "the restored tree differs from the original"

# ---- The manual's schedules ----------------------------------------------------------------------
# The manual as a reader sees it, tabs expanded: its example blocks stand 14 columns in, its text 7.
manual_text=$(MANWIDTH=100 man -l "$here/docs/tallowcap.1" 2>/dev/null | col -bx)

step "the manual's systemd units"
# Each unit is the block after the paragraph that names its file.
units="$scratch/units"
mkdir -p "$units"
awk -v dir="$units" '
  /^       [^ ]/ {
    if (inblock) { inblock = 0; file = "" }
    if (match($0, /\/etc\/systemd\/system\/[A-Za-z.-]+[a-z]/)) file = substr($0, RSTART + 20, RLENGTH - 20)
  }
  /^              / && file != "" { inblock = 1; print substr($0, 15) > (dir "/" file) }
  /^$/ && inblock { print "" > (dir "/" file) }
' <<<"$manual_text"
for unit in tallowcap.service tallowcap-failed.service tallowcap.timer; do
  [ -s "$units/$unit" ] || fail "no $unit in the manual's examples"
done
verified=$(systemd-analyze verify "$units/tallowcap.service" "$units/tallowcap-failed.service" \
  "$units/tallowcap.timer" 2>&1) || fail "systemd-analyze verify refuses the manual's units: $verified"
echo "   systemd-analyze verify accepts tallowcap.service, tallowcap-failed.service, tallowcap.timer"

step "the manual's crontab line, as cron runs it"
cron_line=$(grep -m 1 -E '^ +30 2 \* \* \* ' <<<"$manual_text" | sed -E 's/^ +//') ||
  fail "no crontab line in the manual"
# The command of a crontab line as cron takes it: the five time fields off, \% made %; a bare %
# would end the command there (what follows would be its standard input).
cron_command() {
  local rest command="" i=0
  rest=$(sed -E 's/^([^ ]+ +){5}//' <<<"$1")
  while [ "$i" -lt "${#rest}" ]; do
    case ${rest:i:2} in
      '\%') command+=%; i=$((i + 2)); continue ;;
    esac
    [ "${rest:i:1}" = % ] && fail "the manual's crontab line has a bare %, where cron would cut it"
    command+=${rest:i:1}
    i=$((i + 1))
  done
  printf '%s' "$command"
}
# The manual's places, made the test's own.
usb="$scratch/usb"
cron_log="$scratch/cron-log"
mkdir -p "$usb" "$cron_log"
command=$(cron_command "$cron_line")
command=${command//\/srv\/bbs/$demo\/c}
command=${command//\/media\/usb/$usb}
command=${command//\/var\/log\/tallowcap/$cron_log}
# One night as cron runs it: sh -c in cron's environment, in the home folder, with no terminal and
# nothing on standard input. What it prints is what cron would mail.
night() {
  (cd ~ && env -i PATH=/usr/bin:/bin HOME="$HOME" LOGNAME="$(id -un)" SHELL=/bin/sh \
    setsid --wait sh -c "$command" </dev/null >"$scratch/mail" 2>&1) || true
}
report="$cron_log/$(date +%F).log"
night
[ ! -s "$scratch/mail" ] || fail "a night that succeeds would mail: $(cat "$scratch/mail")"
[ -f "$report" ] || fail "the night left no report at ${report#"$scratch/"}"
[[ $(head -n 1 "$report") == "Tallowcap "*" backup of C:\\WC30 onto drive A:, size AUTO, started at "*. ]] ||
  fail "the report's first line is: $(head -n 1 "$report")"
[[ $(tail -n 1 "$report") == *" with ALLOK: Operation successfully completed with no errors. Exit status 0." ]] ||
  fail "the report's last line is: $(tail -n 1 "$report")"
[ -f "$usb/backup.000" ] || fail "the night made no backup.000"
echo "   a night that succeeds: nothing mailed, the report in cron-log/$(basename "$report"), one volume"
# The next night the stick is not there.
rm -rf "$usb"
night
cmp -s "$scratch/mail" "$report" || fail "a night that fails would not mail its report: $(cat "$scratch/mail")"
grep -qx "tallowcap: TALLOWCAP_DRIVES: drive A: is $usb, which does not exist" "$scratch/mail" ||
  fail "the failed night's mail does not say what is missing: $(cat "$scratch/mail")"
[[ $(tail -n 1 "$scratch/mail") == *" with NOBACKUP: TALLOWCAP_DRIVES: drive A: is $usb, which does not exist. Exit status 2." ]] ||
  fail "the failed night's mail ends with: $(tail -n 1 "$scratch/mail")"
echo "   a night without the stick: cron mails the report, $(wc -l <"$scratch/mail") lines, ending in exit status 2"

echo "PASS: the package builds, installs, backs up and restores the demo tree, and runs the manual's schedules"

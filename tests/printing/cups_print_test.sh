#!/usr/bin/env bash
# Prints on a CUPS server of this test's own: its configuration, spool, logs
# and output in a temporary directory, nothing of the system's touched. The
# default destination is a queue that writes a PDF file ("PDF"); a second
# one ("Lab") is picked by name and in the print dialog.
#
#   cups_print_test.sh ORVANEX CUPS_WINDOW_TEST
#
# Exit 77 (skipped) when CUPS, its PDF driver or the tools for the window
# are not installed.
set -uo pipefail
orvanex=$1
window_test=$2

skip() { echo "SKIP: $*"; exit 77; }
CUPSD=/usr/sbin/cupsd
PPD=lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd
[ -x "$CUPSD" ] || skip "cupsd is not installed (package cups; scripts/deps.sh installs it)"
for tool in lpadmin lpstat cupsdisable cupsenable cupsreject cupsaccept pdfinfo; do
    command -v "$tool" > /dev/null || skip "$tool is not installed"
done
[ -f /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd ] ||
    skip "the Generic PDF driver is not installed (package cups-filters)"
for tool in Xvfb xdotool; do command -v "$tool" > /dev/null || skip "$tool is not installed"; done

tmp=$(mktemp -d /tmp/orvanex-cups.XXXXXX)
chmod 755 "$tmp"
mkdir -p "$tmp"/{etc/ppd,spool/tmp,cache,state,log,out,home,work,xdg/{config,data,state,cache,config-dirs,data-dirs},tmp}
# The filters run as an unprivileged user: the output directory is theirs too.
chmod 777 "$tmp/out"
cupsd_pid="" xvfb_pid="" failures=0
cleanup() {
    [ -n "$cupsd_pid" ] && kill -TERM "$cupsd_pid" 2> /dev/null && wait "$cupsd_pid" 2> /dev/null
    [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid" 2> /dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

cat > "$tmp/etc/cups-files.conf" << CONF
FileDevice Yes
ServerRoot $tmp/etc
RequestRoot $tmp/spool
TempDir $tmp/spool/tmp
CacheDir $tmp/cache
StateDir $tmp/state
ErrorLog $tmp/log/error_log
AccessLog $tmp/log/access_log
PageLog $tmp/log/page_log
SystemGroup root
CONF
cat > "$tmp/etc/cupsd.conf" << CONF
Listen $tmp/cups.sock
LogLevel info
WebInterface No
Browsing Off
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
"$CUPSD" -f -c "$tmp/etc/cupsd.conf" -s "$tmp/etc/cups-files.conf" &
cupsd_pid=$!
# A home of its own: a journal or a window placement of the developer's
# desktop (an XDG folder the session names) is never seen.
export CUPS_SERVER=$tmp/cups.sock HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/home/run
# Nothing of the user's: the window keeps its placement and journals here.
export XDG_CONFIG_HOME=$tmp/xdg/config XDG_DATA_HOME=$tmp/xdg/data XDG_STATE_HOME=$tmp/xdg/state
export XDG_CACHE_HOME=$tmp/xdg/cache XDG_CONFIG_DIRS=$tmp/xdg/config-dirs
export XDG_DATA_DIRS=$tmp/xdg/data-dirs TMPDIR=$tmp/tmp
unset PRINTER LPDEST XDG_SESSION_TYPE XDG_CURRENT_DESKTOP
# The simulated instrument measures, whatever unit the session names.
unset ORVANEX_INSTRUMENT ORVANEX_SCPI_DIALECTS
mkdir -m 700 "$XDG_RUNTIME_DIR"
# lpstat -r exits 0 either way: its answer tells. A loaded machine may take
# seconds to start the scheduler.
running() { [ "$(lpstat -r 2> /dev/null)" = "scheduler is running" ]; }
for _ in $(seq 300); do running && break; sleep 0.05; done
running || { cat "$tmp/log/error_log"; skip "cupsd did not start here"; }
lpadmin -p PDF -E -v "file://$tmp/out/pdf.pdf" -m "$PPD" 2> /dev/null || fail "queue PDF"
lpadmin -p Lab -E -v "file://$tmp/out/lab.pdf" -m "$PPD" 2> /dev/null || fail "queue Lab"
lpadmin -d PDF || fail "default PDF"

# Jobs of queue $1 that were printed to the end, from the server's log
# (lpstat lists cancelled jobs among the completed ones).
jobs_of() {
    awk -v queue="\"$1\"" -v what="$2" '
        match($0, /\[Job [0-9]+\]/) { job = substr($0, RSTART, RLENGTH) }
        /Queued on/ && index($0, queue) { mine[job] = 1 }
        index($0, what) && mine[job] { n++ }
        END { print n + 0 }' "$tmp/log/error_log"
}
completed() { jobs_of "$1" "Job completed."; }
# Waits until queue $1 has $2 completed jobs.
wait_completed() {
    for _ in $(seq 100); do [ "$(completed "$1")" -ge "$2" ] && return 0; sleep 0.05; done
    return 1
}
# The PDF a queue wrote: one page of the report's name.
check_pdf() {
    local file=$1
    [ -s "$file" ] || { fail "$file not written"; return; }
    [ -z "$(ls -A "$TMPDIR")" ] || fail "spool files left in $TMPDIR: $(ls -A "$TMPDIR")"
    local info
    info=$(pdfinfo "$file" 2> /dev/null)
    grep -q "^Pages: *1$" <<< "$info" || fail "$file has not one page: $info"
}

cd "$tmp/work"
"$orvanex" run --program "Linear (-400,400,4000);" --period 1 --out ramp.orx 2> /dev/null ||
    fail "orvanex run made no data file"

# --- orvanex print -------------------------------------------------------------
"$orvanex" print ramp.orx 2> err.txt; rc=$?
[ $rc -eq 0 ] && [ ! -s err.txt ] || fail "print on the default printer: $rc $(cat err.txt)"
wait_completed PDF 1 && ok "orvanex print: job completed on PDF" || fail "no completed job on PDF"
check_pdf "$tmp/out/pdf.pdf"

"$orvanex" print ramp.orx --printer Lab 2> err.txt || fail "print on Lab: $(cat err.txt)"
wait_completed Lab 1 && ok "orvanex print --printer Lab: job completed" || fail "none on Lab"
check_pdf "$tmp/out/lab.pdf"
cp "$tmp/out/lab.pdf" "${ORVANEX_CUPS_KEEP:-$tmp}/cups-report.pdf" 2> /dev/null

# A stopped queue takes the job and says so; it prints once started again.
cupsdisable PDF
"$orvanex" print ramp.orx 2> err.txt; rc=$?
want='orvanex print: The printer "PDF" is stopped: the report waits in its queue until the printer is started again.'
[ $rc -eq 0 ] && [ "$(cat err.txt)" = "$want" ] && ok "stopped queue: $(cat err.txt)" ||
    fail "stopped queue: $rc $(cat err.txt)"
[ "$(lpstat -o PDF | grep -c '^PDF-')" -eq 1 ] || fail "the job does not wait in the stopped queue"
cupsenable PDF
wait_completed PDF 2 || fail "the waiting job did not print after the queue was started"

# A queue that refuses jobs.
cupsreject PDF
"$orvanex" print ramp.orx 2> err.txt; rc=$?
want='orvanex print: The printer "PDF" does not accept jobs: the report was not printed.'
[ $rc -eq 3 ] && [ "$(cat err.txt)" = "$want" ] && ok "refusing queue: $(cat err.txt)" ||
    fail "refusing queue: $rc $(cat err.txt)"
cupsaccept PDF

# A spool file that cannot be written whole sends nothing: "No disk space
# for spooling", exit 3, no job. A temporary folder on a nearly full disk of
# its own where mounting is permitted, and a file size limit in any case.
queued_before=$(jobs_of PDF "queued by")
spool_full() { # $1: how the spool folder was made too small; the rest: the command
    local how=$1
    shift
    "$@" 2> err.txt; rc=$?
    want='orvanex print: No disk space for spooling'
    [ $rc -eq 3 ] && [ "$(cat err.txt)" = "$want" ] && ok "spool full ($how): $(cat err.txt)" ||
        fail "spool full ($how): $rc $(cat err.txt)"
}
spool_full "file size limit" bash -c 'ulimit -f 8; exec "$0" print ramp.orx' "$orvanex"
mkdir -p "$tmp/small"
if mount -t tmpfs -o size=256k tmpfs "$tmp/small" 2> /dev/null; then
    # A good PDF there first; then the disk is filled.
    "$orvanex" print ramp.orx --pdf "$tmp/small/report.pdf" 2> err.txt ||
        fail "PDF on the small disk: $(cat err.txt)"
    cp "$tmp/small/report.pdf" good.pdf
    cat /dev/zero > "$tmp/small/filler" 2> /dev/null
    spool_full "full tmpfs" env TMPDIR="$tmp/small" "$orvanex" print ramp.orx
    # The PDF itself on the full disk: status 1, the previous one untouched.
    "$orvanex" print ramp.orx --pdf "$tmp/small/report.pdf" 2> err.txt; rc=$?
    [ $rc -eq 1 ] && cmp -s good.pdf "$tmp/small/report.pdf" &&
        grep -q '^orvanex print: Cannot write ".*report.pdf": No space left on device' err.txt &&
        ok "PDF on a full disk: $(cat err.txt)" || fail "PDF on a full disk: $rc $(cat err.txt)"
    [ "$(ls -A "$tmp/small")" = "$(printf 'filler\nreport.pdf')" ] ||
        fail "left on the full disk: $(ls -A "$tmp/small")"
    umount "$tmp/small"
else
    echo "SKIP: spool folder on a full tmpfs: mounting is not permitted here"
fi
sleep 0.2
[ "$(jobs_of PDF "queued by")" -eq "$queued_before" ] && ok "spool full: no job was sent" ||
    fail "a job was sent although its spool file could not be written"

# --- the window ------------------------------------------------------------------
# Cancel while spooling, and the Print button, through the Qt framework.
before=$(completed PDF)
ORVANEX_CUPS_TEST=1 QT_QPA_PLATFORM=offscreen "$window_test" > window.txt 2>&1 ||
    { cat window.txt; fail "the window against CUPS"; }
grep -q "\[  PASSED  \] 2 tests" window.txt && ok "window: Cancel halts, the button prints" ||
    { cat window.txt; fail "window tests did not all pass"; }
wait_completed PDF $((before + 1)) || fail "the Print button's job did not complete"
sleep 0.3
[ "$(completed PDF)" -eq $((before + 1)) ] || fail "the halted job was printed"
[ -z "$(lpstat -o PDF)" ] || fail "the halted job is still queued: $(lpstat -o PDF)"
[ "$(jobs_of PDF "Job canceled")" -eq 1 ] && [ "$(jobs_of PDF "queued by")" -eq $((before + 1)) ] &&
    ok "the halted job was cancelled in the queue before its page arrived" ||
    fail "the halted job was not cancelled in the queue"

# Under an X server: F5 opens the print dialog; Lab is picked there and gets
# the job; the Print button then prints on Lab, kept from the dialog.
exec 3> "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$tmp/display")
QT_QPA_PLATFORM=xcb "$orvanex" > orvanex.txt 2>&1 &
app=$!
# Qt also makes an unmapped 1x1 window of the same name.
w=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orvanex$' | head -1)
[ -n "$w" ] || fail "no window"
sleep 0.5
labBefore=$(completed Lab)
xdotool windowfocus --sync "$w"
xdotool key F5
d=$(timeout 10 xdotool search --sync --onlyvisible --name '^Print' | head -1)
[ -n "$d" ] || fail "no print dialog"
xdotool windowfocus --sync "$d"
xdotool key alt+n L # the printer list: to Lab by its first letter
sleep 0.3
xdotool key Return
wait_completed Lab $((labBefore + 1)) && ok "window: F5, Lab picked in the dialog, printed" ||
    fail "the dialog's printer got no job"
pdfBefore=$(completed PDF)
xdotool mousemove --window "$w" 440 53 click 1 # the Print button
wait_completed Lab $((labBefore + 2)) && ok "window: the Print button printed on the kept Lab" ||
    fail "the button did not print on Lab"
[ "$(completed PDF)" -eq "$pdfBefore" ] || fail "the button printed on the default"
# A window left with a dialog open keeps running: ended after a bounded wait.
kill -TERM $app 2> /dev/null
for _ in $(seq 100); do kill -0 $app 2> /dev/null || break; sleep 0.1; done
if kill -0 $app 2> /dev/null; then
    kill -KILL $app 2> /dev/null
    fail "the window did not end on SIGTERM: $(cat orvanex.txt)"
fi
wait $app 2> /dev/null

# --- no default printer ------------------------------------------------------------
lpadmin -x PDF
"$orvanex" print ramp.orx 2> err.txt; rc=$?
want='orvanex print: No default printer is set up: the report was not printed.'
[ $rc -eq 3 ] && [ "$(cat err.txt)" = "$want" ] && ok "no default printer: $(cat err.txt)" ||
    fail "no default printer: $rc $(cat err.txt)"

if [ $failures -ne 0 ]; then
    echo "--- cupsd log"
    grep -v "Limiting Get-Jobs" "$tmp/log/error_log" | tail -60
    echo "$failures check(s) failed"
    exit 1
fi
echo "all CUPS printing checks passed"

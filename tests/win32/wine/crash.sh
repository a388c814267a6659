#!/usr/bin/env bash
# A forced fault writes "crash.dmp" next to the program with every section
# of the report and the active process's stack; a second one appends a
# second report. A floating-point fault is masked and resumed instead.
set -u
probe="$1" image="$2"
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work"
cp "$probe" "$work/crashprobe.exe"
report="$work/crash.dmp"

for run in 1 2; do
  run_wine "$work/crashprobe.exe" "$(windows_path "$image")" access >/dev/null 2>&1
  [ "$?" -ne 0 ] || fail "run $run: the probe exited 0"
done
[ -f "$report" ] || { fail "no crash.dmp"; exit 1; }
tr -d '\r' <"$report" >"$work/report.txt"
for section in "Exception code: C0000005" "Exception addr: " "Access violation (write access) at 00000000" \
               "EAX:" "ESI:" "EIP:" "FP Control: " "FP Status:  " "FP Tag:     " "Current byte code: " \
               "Primitive index: " "Stack dump follows:" "System class>>start"; do
  grep -qF -- "$section" "$work/report.txt" || fail "crash.dmp lacks '$section'"
done
grep -qE '^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}$' \
  "$work/report.txt" || fail "crash.dmp lacks the time stamp line"
separators="$(grep -c '^-\{69\}$' "$work/report.txt")"
[ "$separators" -eq 2 ] || fail "expected 2 reports, found $separators"

output="$(run_wine "$work/crashprobe.exe" "$(windows_path "$image")" float 2>&1)"; status=$?
[ "$status" -eq 0 ] && grep -qF "resumed after the floating-point fault" <<<"$output" ||
  fail "floating-point fault (status $status): $output"
[ "$failures" -eq 0 ] && echo "ok: crash.dmp with its sections, floating-point faults resumed"
[ "$failures" -eq 0 ]

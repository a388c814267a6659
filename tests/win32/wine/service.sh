#!/usr/bin/env bash
# Plovex.exe as an NT service under Wine: installed with -service: from a
# directory with a blank in its name, started with sc, running headless and
# logging, stopped with sc at a safe point with its image intact (a copy
# starts again), paused and continued, deleted; a second install of the same name is
# refused with status -1. Pause and continue come from servicecontrol.exe.
# Each step's time is printed.
set -u
build="$1" exe="$2" control="$3" here="$(dirname "$0")" sources="$(cd "$(dirname "$0")/../../.." && pwd)"
source "$here/wine.sh"
program="$wine_home/my programs"
images="$wine_home/images"
mkdir -p "$program" "$images"
cp "$exe" "$program/Plovex.exe"
source "$(dirname "$0")/../../kernelsources.sh"
kernel=$(kernel_sources "$sources")
"$build" --bare -o "$images/service.image" $kernel "$here/service.st" || exit 1
name=PlovexTest
log="$images/service.image.log"
step_start=0
step() { step_start=$(date +%s%N); echo "step: $1"; }
took() { echo "took: $(( ($(date +%s%N) - step_start) / 1000000 )) ms"; }
state() { timeout 30 wine sc query "$name" </dev/null 2>/dev/null | tr -d '\r' | grep -o 'STATE *: [0-9]* *[A-Z_]*' | awk '{print $NF}'; }
wait_for() {  # condition, seconds
  for i in $(seq $(( $2 * 10 ))); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# Wine ends the processes the service manager started once no other
# program runs: a command prompt waiting on a pipe keeps one session for
# the whole test.
# The prefix's first session ends first: a service created while it shuts
# down is lost.
timeout 60 wineserver -w
mkfifo "$wine_home/keep"
wine cmd < "$wine_home/keep" >/dev/null 2>&1 &
exec 3> "$wine_home/keep"
timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1

step install
run_wine "$program/Plovex.exe" -headless -log: "$(windows_path "$images/vm.log")" -service: "$name" \
  "$(windows_path "$images/service.image")" > "$wine_home/install.txt" 2>&1
status=$?
took
[ "$status" -eq 0 ] && echo "ok: installed, status 0" || { fail "install status $status"; cat "$wine_home/install.txt"; }
query="$(timeout 30 wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\PlovexTest' </dev/null 2>/dev/null | tr -d '\r')"
grep -qF "\"$(windows_path "$program/Plovex.exe")\"" <<<"$query" && echo "ok: the service's program path is quoted" ||
  fail "the program path: $(grep -i imagepath <<<"$query")"
grep -qi 'ObjectName.*LocalService' <<<"$query" && echo "ok: it runs as the local service account" ||
  fail "the account: $(grep -i objectname <<<"$query")"
startup="$(timeout 30 wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\PlovexTest\Startup' </dev/null 2>/dev/null | tr -d '\r')"
grep -q 'Image *REG_EXPAND_SZ .*service.image' <<<"$startup" && grep -q 'Memory *REG_DWORD *0x0' <<<"$startup" &&
  echo "ok: the start-up values are stored" || fail "start-up values: $startup"

step start
timeout 30 wine sc start "$name" </dev/null > "$wine_home/start.txt" 2>&1
took
wait_for '[ "$(state)" = RUNNING ]' 10 && echo "ok: running" || { fail "state after start: $(state)"; tr -d '\r' < "$wine_home/start.txt"; }
wait_for 'grep -qx "round 7" "$log" 2>/dev/null' 20 && echo "ok: the image runs headless and logs" ||
  fail "the image's log: $(tail -3 "$log" 2>/dev/null)"
grep -qx saved "$log" && echo "ok: it saved itself" || fail "no snapshot logged"
grep -q "The service started with the following command line" "$images/vm.log" 2>/dev/null &&
  echo "ok: the virtual machine's log has the start" || fail "vm.log: $(cat "$images/vm.log" 2>/dev/null)"

step pause
run_wine "$control" "$name" pause
wait_for '[ "$(state)" = PAUSED ]' 10 && echo "ok: paused" || fail "state after pause: $(state)"
took
sleep 0.3
rounds=$(grep -c '^round' "$log")
sleep 1
[ "$(grep -c '^round' "$log")" -eq "$rounds" ] && echo "ok: a paused image does not run" || fail "rounds while paused"
step continue
run_wine "$control" "$name" continue
wait_for '[ "$(state)" = RUNNING ]' 10 && echo "ok: running again" || fail "state after continue: $(state)"
took
wait_for '[ "$(grep -c "^round" "$log")" -gt "$((rounds + 3))" ]' 10 && echo "ok: and it runs on" || fail "no rounds after continue"

step stop
timeout 30 wine sc stop "$name" </dev/null >/dev/null 2>&1
wait_for '[ "$(state)" = STOPPED ]' 20 && echo "ok: stopped" || fail "state after stop: $(state)"
took
rounds=$(grep -c '^round' "$log")
sleep 1
[ "$(grep -c '^round' "$log")" -eq "$rounds" ] && echo "ok: nothing runs after the stop" || fail "rounds after the stop"
tail -n 1 "$log" | grep -Eqx 'round [0-9]+|saved|started|resumed' && echo "ok: the last log line is whole" ||
  fail "last line: $(tail -n 1 "$log")"

step "the saved image starts again"
# The saved process goes on from its snapshot and logs where it logged.
lines=$(wc -l < "$log")
WINE_SECONDS=4 run_wine "$program/Plovex.exe" -headless "$(windows_path "$images/service.image")" >/dev/null 2>&1
tail -n +$((lines + 1)) "$log" | grep -qx resumed && echo "ok: the image left by the stop resumes" ||
  fail "after the stop: $(tail -n +$((lines + 1)) "$log" | head -3)"

step "install the same name again"
run_wine "$program/Plovex.exe" -headless -service: "$name" "$(windows_path "$images/service.image")" \
  > "$wine_home/again.txt" 2>&1
status=$?
took
again="$(tr -d '\r' < "$wine_home/again.txt")"
[ "$status" -eq 255 ] && grep -q "CreateService failed" <<<"$again" && grep -q "The service has NOT been installed." <<<"$again" &&
  echo "ok: a second service of the name is refused, status -1" || fail "second install ($status): $again"

step delete
timeout 30 wine sc delete "$name" </dev/null >/dev/null 2>&1
took
[ -z "$(state)" ] && echo "ok: deleted" || fail "state after delete: $(state)"
[ "$failures" -eq 0 ] && echo "ok: service mode"
exit $((failures > 0))

#!/usr/bin/env bash
# interrupt.sh PLOVEX_BUILD PLOVEX SOURCE: Ctrl-C typed at a terminal, and
# SIGINT sent by kill, stop a busy program with "interrupted" and the stack
# of the process that was running on standard error, and status 130.
. "$(dirname "$0")/checks.sh"

"$build" -o "$work/interrupt.image" "$source" || exit 1

# interrupt HOW MODE: Ctrl-C typed (HOW = key) or SIGINT sent (HOW = kill)
# once the program has started; sets status and err.
interrupt() {
  python3 "$(dirname "$0")/interrupt.py" "$1" "$work/err" "$plovex" -headless "$work/interrupt.image" "$2"
  status=$?
  err=$(cat "$work/err")
}

# expect_report HOW MODE FRAME...: status 130, "interrupted" first, then a
# frame line that begins with each text given.
expect_report() {
  local how="$1" mode="$2"; shift 2
  interrupt "$how" "$mode"
  [ "$status" -eq 130 ] || fail "$how $mode: status $status: $err"
  [ "$(head -1 <<<"$err")" = "interrupted" ] || fail "$how $mode: first line of: $err"
  for frame in "$@"; do grep -qF -- "	$frame" <<<"$err" || fail "$how $mode: no frame '$frame' in: $err"; done
}

# Where in loop it stopped varies; its callers' lines do not.
expect_report key loop "Busy class>>loop (" "Busy class>>main ($source:12)"
expect_report key deep "Busy class>>loop (" "Busy class>>deep: ($source:24)" "Busy class>>deep: ($source:25)"
grep -qE '^	\.\.\. [0-9]+ more frames$' <<<"$err" || fail "key deep: the frames beyond the limit not counted: $err"
# Waiting for a line of input.
expect_report key read "StandardInput>>nextLine (" "Busy class>>main ($source:15)"
for how in key kill; do
  expect_report "$how" forked "Busy class>>loop (" "[] in Busy class>>forked ($source:29)"
  grep -qF "Busy class>>main" <<<"$err" && fail "$how forked: the waiting main process reported: $err"
done

finish

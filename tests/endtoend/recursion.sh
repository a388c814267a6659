#!/usr/bin/env bash
# recursion.sh PLOVEX_BUILD PLOVEX SOURCE: runaway recursion ends with a
# StackOverflow error that can be caught, deep recursion still works, and
# each process has a depth of its own.
. "$(dirname "$0")/checks.sh"

"$build" -o "$work/recursion.image" "$source" || exit 1

# run MODE: sets status, out and err. The timeout stands in for a recursion
# that never ends.
run() {
  timeout 60 "$plovex" -headless "$work/recursion.image" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}
expect_clean() { [ "$status" -eq 0 ] && [ -z "$err" ] || fail "$1: status $status, standard error: $err"; }

run caught
expect_clean caught
[ "$(grep -cxF 'StackOverflow: stack overflow' <<<"$out")" -eq 2 ] || fail "caught: $out"
expect_line "deep 100000" "$out"
expect_line "unwound" "$out"
expect_line "ensure 7" "$out"

run limit
expect_clean limit
for line in "default true" "small stack overflow" "none 300000" "restored true" "refused InvalidArgument"; do
  expect_line "$line" "$out"
done

run processes
expect_clean processes
expect_line "both 20000" "$out"

run forked
[ "$status" -eq 0 ] || fail "forked: status $status"
expect_line "main goes on StackOverflow: stack overflow" "$out"
expect_line "StackOverflow: stack overflow" "$err"

# Unhandled: the top frames, the rest counted on one line, status 1.
run runaway
[ "$status" -eq 1 ] || fail "runaway: status $status"
expect_line "StackOverflow: stack overflow" "$err"
[ "$(sed -n 2p <<<"$err")" = "	Recursion class>>down: ($source:8)" ] || fail "runaway: first frame: $(sed -n 2p <<<"$err")"
grep -qE '^	\.\.\. [0-9]+ more frames$' <<<"$err" || fail "runaway: no count of the frames left out"
[ "$(wc -l <<<"$err")" -lt 100 ] || fail "runaway: $(wc -l <<<"$err") lines of report"

finish

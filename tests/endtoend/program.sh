#!/usr/bin/env bash
# program.sh PLOVEX_BUILD PLOVEX SOURCE: a program built on the kernel
# without naming its files, run for each mode of program.st; checked are
# the exit status, standard output and standard error apart.
. "$(dirname "$0")/checks.sh"

"$build" -o "$work/program.image" "$source" || exit 1
name=$(basename "$source")

# run MODE...: sets status, out and err.
run() {
  timeout 30 "$plovex" -headless "$work/program.image" "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out") err=$(cat "$work/err")
}

run hello a 'b c'
[ "$status" -eq 0 ] || fail "hello: status $status"
expect_line "hello #('hello' 'a' 'b c')" "$out"
[ -z "$err" ] || fail "hello: standard error: $err"

run error
[ "$status" -eq 1 ] || fail "error: status $status"
expect_line "before" "$out"
grep -q "ZeroDivide" <<<"$out" && fail "error: the report went to standard output"
expect_line "ZeroDivide: division by zero" "$err"
# The frame that failed first, the exception's own frames left out, the
# program's frames with their lines.
first=$(sed -n 2p <<<"$err")
[[ "$first" == *"SmallInteger(Integer)>>/ ("*"Number.st:"* ]] || fail "error: first frame: $first"
grep -q "signal" <<<"$err" && fail "error: exception frames in the report: $err"
expect_line "	[] in Walker>>divideAll ($source:10)" "$err"
expect_line "	Program(Walker)>>divideAll ($source:9)" "$err"
expect_line "	Program class>>main ($source:18)" "$err"

run fork
[ "$status" -eq 0 ] || fail "fork: status $status"
expect_line "main goes on" "$out"
expect_line "MessageNotUnderstood: UndefinedObject does not understand #foo" "$err"
grep -qF "[] in Program class>>forkAnError ($source:26)" <<<"$err" || fail "fork: no block frame: $err"

# An error inside an ensure: block of a forked process ends that process,
# whether the block runs after the body or while an error unwinds it.
run forkEnsure
[ "$status" -eq 0 ] || fail "forkEnsure: status $status"
[ "$out" = "main goes on" ] || fail "forkEnsure: standard output: $out"
[ "$(grep -cxF "MessageNotUnderstood: UndefinedObject does not understand #bar" <<<"$err")" -eq 2 ] ||
  fail "forkEnsure: not two reports of the error in the block: $err"
expect_line "MessageNotUnderstood: UndefinedObject does not understand #foo" "$err"
grep -qF "[] in Program class>>forkAnErrorInEnsure ($source:45)" <<<"$err" || fail "forkEnsure: no block frame: $err"

# Ctrl-C: the stack of the interrupted program, status 130.
timeout 30 "$plovex" -headless "$work/program.image" spin >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do grep -q spinning "$work/out" && break; sleep 0.1; done
kill -INT "$pid"
wait "$pid"; status=$?
[ "$status" -eq 130 ] || fail "interrupt: status $status"
grep -qx "interrupted" "$work/err" || fail "interrupt: no report: $(cat "$work/err")"

finish

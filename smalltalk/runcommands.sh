#!/usr/bin/env bash
# The image's compiler options: eval, run (arguments and exit status), repl
# through a pipe and through a terminal, and save then a start of the saved
# image with what was filed in.
# runcommands.sh PLOVEX IMAGE FIXTURES
set -uo pipefail
plovex=$1 image=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { timeout 60 "$plovex" -headless "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(run "$image" eval '3 + 4')" = 7 ] || fail "eval 3 + 4"
[ "$(run "$image" eval '| a | a := 3. [:x | ^x * a] value: 5')" = 15 ] || fail "eval with a non-local return"
out=$(run "$image" eval '3 +' 2>&1); status=$?
[ $status -eq 1 ] && [ "$out" = 'doit:1:4: expression expected' ] || fail "eval of bad text: $status $out"

out=$(run "$image" run "$fixtures/script.st" world two); status=$?
[ $status -eq 0 ] && [ "$out" = $'hello, world\n2\ndone' ] || fail "run script: $status $out"
out=$(run "$image" run "$fixtures/script.st" world fail 2>"$work/errors"); status=$?
[ $status -eq 1 ] && [ "$out" = $'hello, world\n2' ] || fail "run script with an error: $status $out"
grep -q 'does not understand #foo' "$work/errors" || fail "the script's error is reported"
grep -q "UndefinedObject>>DoIt ($fixtures/script.st:14)" "$work/errors" || fail "the report names the script's line"
[ "$(tail -n 1 "$work/errors")" = $'\tUndefinedObject>>DoIt ('"$fixtures/script.st:14)" ] ||
  fail "the report ends at the script's own frame: $(tail -n 3 "$work/errors")"
printf 'Object subclass: #A instanceVariableNames: %s classVariableNames: %s package: %s!\n!A methodsFor: %s!\nfoo\n\t^ ]\n! !\n' "''" "''" "''" "'x'" > "$work/bad.st"
out=$(run "$image" run "$work/bad.st" 2>&1); status=$?
[ $status -eq 1 ] && [ "$out" = "$work/bad.st:4:4: expression expected" ] || fail "run a script with a syntax error: $status $out"

sed "s#SAVED#$work/saved.image#" "$fixtures/repl-input.txt" > "$work/input"
run "$image" repl < "$work/input" > "$work/output" || fail "repl through a pipe exited with $?"
diff "$fixtures/repl-expected.txt" "$work/output" || fail "repl through a pipe"
[ "$(run "$work/saved.image" eval '(Counter new increment; yourself) double + Kept')" = 44 ] || fail "the saved image has what was filed in"
run "$image" save "$work/second.image" || fail "save"
[ "$(run "$work/second.image" eval '6 * 7')" = 42 ] || fail "the image saved by the save option starts"

python=$( [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || command -v python3 )
"$python" - "$plovex" "$image" <<'PYTHON' || fail "repl through a terminal"
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], '-headless', sys.argv[2], 'repl'])
out = b''
def wait_for(text, seconds=30):
    global out
    end = time.time() + seconds
    while text not in out and time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                out += os.read(fd, 4096)
            except OSError:
                break
    return text in out
ok = wait_for(b'st> ')
os.write(fd, b'(1 to:\n')
ok = ok and wait_for(b'... ')
os.write(fd, b'3) asArray\n')
ok = ok and wait_for(b'#(1 2 3)\r\nst> ')
os.write(fd, b'\x04')
_, status = os.waitpid(pid, 0)
print(repr(out))
sys.exit(0 if ok and status == 0 else 1)
PYTHON
echo "compiler commands: all passed"

#!/usr/bin/env bash
# classes.sh PLOVEX_BUILD PLOVEX SOURCE: a program whose classes initialize
# themselves and keep class-side state; then programs the builder refuses
# for a class defined twice, and one that redefines a kernel class.
. "$(dirname "$0")/checks.sh"

"$build" -o "$work/classes.image" "$source" || exit 1
out=$(timeout 30 "$plovex" -headless "$work/classes.image" 2>&1); status=$?
[ "$status" -eq 0 ] || fail "status $status: $out"
expect_line "greeting set by initialize" "$out"
# Inheritor has no initialize of its own: Registry's runs once.
expect_line "runs 1" "$out"
expect_line "order Registry Starter" "$out"
expect_line "entries #(1) #(2 3) #()" "$out"
expect_line "names #('entries') #('unused')" "$out"
expect_line "class variables #('Greeting' 'Runs' 'Order')" "$out"
expect_line "package EndToEnd comment Keeps entries, each subclass its own." "$out"
expect_line "metaclass Starter class below Registry class" "$out"

# A class of the program defined twice, differently: both places are named.
definition="Object subclass: #Twice instanceVariableNames: 'a' classVariableNames: '' package: 'P'!"
printf '"first"\n%s\n' "$definition" >"$work/one.st"
printf '\n\n%s\n' "${definition/\'a\'/\'b\'}" >"$work/two.st"
"$build" -o "$work/twice.image" "$work/one.st" "$work/two.st" 2>"$work/err"; status=$?
[ "$status" -ne 0 ] || fail "twice: status 0"
[ ! -e "$work/twice.image" ] || fail "twice: an image was written"
grep -qF "$work/two.st:3:18: class 'Twice' is defined twice, first at $work/one.st:2" "$work/err" ||
  fail "twice: $(cat "$work/err")"
# The same definition again is no error.
printf '%s\n' "$definition" >"$work/same.st"
cat >>"$work/same.st" <<'END'
!Twice class methodsFor: 'running'!
main Transcript showLine: 'same'! !
END
"$build" -o "$work/same.image" "$work/one.st" "$work/same.st" || fail "same: not built"

# Redefining a kernel class keeps working: the program adds to it.
cat >"$work/kernel.st" <<'END'
Object subclass: #Point instanceVariableNames: 'x y' classVariableNames: '' package: 'Mine'!
!Point methodsFor: 'mine'!
sum ^x + y! !
Object subclass: #UsesKernel instanceVariableNames: '' classVariableNames: '' package: 'Mine'!
!UsesKernel class methodsFor: 'running'!
main Transcript showLine: 'sum ' , (3 @ 4) sum printString! !
END
"$build" -o "$work/kernel.image" "$work/kernel.st" || fail "kernel class: not built"
out=$(timeout 30 "$plovex" -headless "$work/kernel.image" 2>&1)
expect_line "sum 7" "$out"

finish

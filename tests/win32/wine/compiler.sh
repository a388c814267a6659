#!/usr/bin/env bash
# The compiler inside the kernel image through Plovex.exe under Wine: eval
# prints a value, repl reads a class, a method and expressions from a pipe,
# and save writes an image that has them when it starts again.
set -u
exe="$1" image="$2"
source "$(dirname "$0")/wine.sh"
work="$wine_home/work"
mkdir -p "$work"
cp "$image" "$work/kernel.image"
kernel="$(windows_path "$work/kernel.image")"
crlf() { tr -d '\r'; }

out="$(run_wine "$exe" -headless "$kernel" eval '3 + 4' 2>&1 | crlf)"
[ "$out" = "7" ] || fail "eval printed: $out"

session='Object subclass: #Greeter instanceVariableNames: '"''"' classVariableNames: '"''"' package: '"'Wine'"'!
Greeter compile: '"'greet ^''hello from the repl'''"'!
Greeter new greet
| x | x := 6 * 7. x
Smalltalk saveAs: '"'$(windows_path "$work/saved.image" | sed 's/\\/\\\\/g')'"'
'
out="$(printf '%s' "$session" | timeout 120 wine "$exe" -headless "$kernel" repl 2>&1 | crlf)"
grep -qF "'hello from the repl'" <<<"$out" || fail "repl did not answer the new method: $out"
grep -qx "42" <<<"$out" || fail "repl did not evaluate 6 * 7: $out"
[ -f "$work/saved.image" ] || fail "no saved image: $out"
out="$(run_wine "$exe" -headless "$(windows_path "$work/saved.image")" eval 'Greeter new greet' 2>&1 | crlf)"
[ "$out" = "'hello from the repl'" ] || fail "the saved image lacks the class: $out"

[ "$failures" -eq 0 ] && echo "ok: eval, repl and save through Plovex.exe"
[ "$failures" -eq 0 ]

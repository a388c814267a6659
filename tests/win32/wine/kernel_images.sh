#!/usr/bin/env bash
# The kernel images run headless through Plovex.exe under Wine exactly as
# through the native plovex: the same exit status and the same output
# (heap addresses in stack lines aside: the heaps lie elsewhere).
set -u
plovex="$1" exe="$2" images="$3"
source "$(dirname "$0")/wine.sh"

without_addresses() { sed -E 's/^[0-9]+ ([0-9]+  )/ADDRESS \1/'; }

for name in kernel kernel-failing kernel-gcstress; do
  image="$images/$name.image"
  [ -f "$image" ] || { fail "$image is missing (build the native tree first)"; continue; }
  expected="$(cd "$wine_home" && "$plovex" -headless "$image" test 2>&1)"; expected_status=$?
  actual="$(cd "$wine_home" && run_wine "$exe" -headless "$(windows_path "$image")" test 2>&1)"; actual_status=$?
  if [ "$actual_status" -ne "$expected_status" ]; then
    fail "$name: status $actual_status under Wine, $expected_status natively"
  elif ! diff <(without_addresses <<<"$expected") <(without_addresses <<<"$actual"); then
    fail "$name: the output differs"
  else
    echo "ok: $name (status $actual_status): $(grep -E 'passed, ' <<<"$actual")"
  fi
done
[ "$failures" -eq 0 ]

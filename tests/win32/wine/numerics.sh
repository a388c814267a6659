#!/usr/bin/env bash
# Float arrays, transforms and affine maps give the same bits through
# Plovex.exe under Wine as through the native plovex: the kernel image's
# numerics option prints every result word in hex.
set -u
plovex="$1" exe="$2" image="$3"
source "$(dirname "$0")/wine.sh"

[ -f "$image" ] || { echo "$image is missing (build the native tree first)"; exit 1; }
expected="$(cd "$wine_home" && "$plovex" -headless "$image" numerics 2>&1)"; expected_status=$?
actual="$(cd "$wine_home" && run_wine "$exe" -headless "$(windows_path "$image")" numerics 2>&1)"; actual_status=$?
if [ "$expected_status" -ne 0 ] || [ "$actual_status" -ne 0 ]; then
  fail "status $actual_status under Wine, $expected_status natively"
elif ! grep -q '^forward real = ' <<<"$expected"; then
  fail "the native run printed no transform"
elif ! diff <(echo "$expected") <(echo "$actual"); then
  fail "the bits differ"
else
  echo "ok: $(wc -l <<<"$actual") lines of results agree bit for bit"
fi
[ "$failures" -eq 0 ]

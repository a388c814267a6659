#!/usr/bin/env bash
# plovex without a window runs the kernel image's tests all the same: with
# -headless it says nothing about a window, without a display or with the
# SDL2 library hidden (PLOVEX_NO_SDL) it says why it runs headless. The
# hidden library is tried under Xvfb when there is one, so that a display is
# there to be passed over.
set -u
plovex="$1" image="$2"
failures=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# run NAME WANTED-NOTICE COMMAND...: the tests pass and standard error holds
# the notice (or nothing when the notice is empty).
run() {
  local name=$1 notice=$2
  shift 2
  "$@" > out.txt 2> err.txt
  local status=$?
  if [ "$status" -eq 0 ] && grep -qE '^[0-9]+ passed, 0 failed$' out.txt; then echo "ok: $name: the tests pass"
  else echo "FAIL: $name: status $status"; tail -5 out.txt err.txt; failures=$((failures + 1)); fi
  if [ -z "$notice" ] && [ -s err.txt ]; then echo "FAIL: $name: said $(cat err.txt)"; failures=$((failures + 1))
  elif [ -n "$notice" ] && ! grep -qF -- "$notice" err.txt; then
    echo "FAIL: $name: no '$notice' in: $(cat err.txt)"; failures=$((failures + 1))
  else echo "ok: $name: ${notice:-no word about a window}"; fi
}

run "-headless without a display" "" env -u DISPLAY "$plovex" -headless "$image" test
run "no display" "plovex: no window (" env -u DISPLAY -u WAYLAND_DISPLAY "$plovex" "$image" test
if command -v xvfb-run > /dev/null; then
  run "SDL2 hidden, a display there" "plovex: no window (hidden by PLOVEX_NO_SDL): running headless" \
    env PLOVEX_NO_SDL=1 timeout 500 xvfb-run -a "$plovex" "$image" test
else
  run "SDL2 hidden" "plovex: no window (hidden by PLOVEX_NO_SDL): running headless" \
    env -u DISPLAY PLOVEX_NO_SDL=1 "$plovex" "$image" test
fi
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# Processor time of the kernel image's sound player loop keeping 44.1 kHz
# stereo flowing for 10 seconds, as a fraction of one core, against a plain
# SDL2 program queueing the same samples; both on SDL2's file device, which
# takes samples at the real rate. The image's share is that of a run that
# plays the file less that of a run that only reads it.
#   soundout.sh BUILD_DIR
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
seconds=10
/usr/bin/python3 "$here/../tests/sound/soundcheck.py" noise "$work/noise.wav" "$seconds" 1
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

# cpu COMMAND...: processor seconds (user + system) the command took.
cpu() {
  local t
  t=$( { /usr/bin/time -f '%U %S' "$@" >/dev/null 2>"$work/err"; } 2>&1; tail -1 "$work/err")
  awk '{print $1 + $2}' <<<"$t"
}
image=$build/images/kernel.image
played=$(cpu "$build/plovex" -headless "$image" play "$work/noise.wav")
read_only=$(cpu "$build/plovex" -headless "$image" eval "(SoundPlayer framesOf: (WaveFile named: '$work/noise.wav')) size")
plain=$(cpu "$build/bench/soundout_plain" "$work/noise.wav")
awk -v p="$played" -v r="$read_only" -v y="$plain" -v s="$seconds" 'BEGIN {
  loop = p - r; if (loop < 0) loop = 0
  printf "player loop: %.4f of a core (%.2f s of %.2f s played; reading the file %.2f s)\n", loop / s, loop, p, r
  printf "plain SDL2 program: %.4f of a core (%.2f s)\n", y / s, y
  if (y > 0) printf "ratio: %.2f\n", loop / y; else print "ratio: the plain program took no measurable time"
}'

#!/usr/bin/env bash
# Plovex.exe's sound under Wine, through a sound server of the test's own
# (tests/sound/pulseserver.sh) that Wine's driver reaches by PULSE_SERVER:
# pseudo-random samples played through DirectSound, and through the wave
# device after DirectSound fails (it is switched off then, so the second play
# of the run goes straight to the wave device), are found sample-exact in the
# sink. With no MIDI devices the image lists no MIDI ports.
#   sound.sh PLOVEX.EXE IMAGE PYTHON
# Exits 77 (skipped) when the server cannot start.
set -u
exe="$1" image="$2" python="$3"
here="$(cd "$(dirname "$0")" && pwd)"
sound="$here/../../sound"
source "$sound/pulseserver.sh"
start_pulse || { echo "SKIP: no sound server"; exit 77; }
source "$here/wine.sh"
trap 'wine_cleanup; pulse_stop' EXIT
check() { "$python" "$sound/soundcheck.py" "$@"; }
win() { windows_path "$1"; }

# plays RAW plovex-arguments...: the sink's samples while Plovex.exe runs; its output in $log.
log="$pulse_home/log"
plays() {
  local raw="$1"; shift
  "$python" "$sound/soundcheck.py" drain "$pulse_out" "$raw" &
  local reader=$!
  run_wine "$exe" -headless "$(win "$image")" "$@" >"$log" 2>&1 || fail "Plovex.exe $1 exited with status $?"
  sleep 0.5
  kill "$reader"; wait "$reader" 2>/dev/null
}

check noise "$pulse_home/a.wav" 2 31
check noise "$pulse_home/b.wav" 1 32
plays "$pulse_home/direct.raw" play "$(win "$pulse_home/a.wav")"
check find "$pulse_home/a.wav" "$pulse_home/direct.raw" || fail "playback through DirectSound"

WINEDLLOVERRIDES="$WINEDLLOVERRIDES,dsound=" plays "$pulse_home/wave.raw" eval \
  "SoundPlayer playWaveNamed: '$(win "$pulse_home/a.wav")'. SoundPlayer playWaveNamed: '$(win "$pulse_home/b.wav")'"
check find "$pulse_home/a.wav" "$pulse_home/wave.raw" || fail "playback through the wave device after DirectSound failed"
check find "$pulse_home/b.wav" "$pulse_home/wave.raw" || fail "playback through the wave device with DirectSound off"

ports="$(run_wine "$exe" -headless "$(win "$image")" midi 2>&1)"
grep -q '^0 MIDI ports' <<<"$ports" || fail "MIDI ports without devices: $ports"

[ "$failures" -eq 0 ] && echo "sound under Wine: all passed"
[ "$failures" -eq 0 ]

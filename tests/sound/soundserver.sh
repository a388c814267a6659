# The kernel image's sound through SDL2 and a sound server of the test's
# own (pulseserver.sh): pseudo-random samples played are found sample-exact
# in what the server's sink received; samples fed to its source in real
# time are found exact in what the image recorded; a 10-second ramp played
# while the image computes arrives with no frame missing or repeated.
#   soundserver.sh PYTHON PLOVEX IMAGE
# Exits 77 (skipped) when the server cannot start.
python="$1" plovex="$2" image="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/pulseserver.sh"
export LSAN_OPTIONS="suppressions=$here/leaks.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
start_pulse || { echo "SKIP: no sound server"; exit 77; }
check() { "$python" "$here/soundcheck.py" "$@"; }
say() { echo "$(date +%T) $*"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# play WAV SECONDS [plovex arguments...]: the sink's samples while the image runs.
sink_during() {
  local raw="$1"; shift
  "$python" "$here/soundcheck.py" drain "$pulse_out" "$raw" &
  local reader=$!
  timeout 60 "$plovex" "$image" "$@" || fail "plovex $* exited with status $?"
  sleep 0.5  # the server's own latency
  kill "$reader"; wait "$reader" 2>/dev/null
}

say playback; check noise "$pulse_home/noise.wav" 2 26
sink_during "$pulse_home/played.raw" play "$pulse_home/noise.wav"
check find "$pulse_home/noise.wav" "$pulse_home/played.raw" || fail "playback through SDL2"

say recording; check noise "$pulse_home/fed.wav" 3 27
check raw "$pulse_home/fed.wav" "$pulse_home/fed.raw"
timeout 30 "$python" "$here/soundcheck.py" feed "$pulse_home/fed.raw" "$pulse_in" &
feeder=$!
timeout 60 "$plovex" "$image" record 1 "$pulse_home/recorded.wav" || fail "plovex record exited with status $?"
kill "$feeder" 2>/dev/null; wait "$feeder"  # an idle source reads no more
check within "$pulse_home/recorded.wav" "$pulse_home/fed.raw" || fail "recording through SDL2"

say "the player loop under load"
# The ramp: left samples count the frames from 1, right ones the negation.
sink_during "$pulse_home/ramp.raw" eval "| frames |
  frames := SoundSamples new: 441000.
  1 to: frames size do: [:i | frames at: i put: ((i bitAnd: 16rFFFF) bitOr: ((i negated bitAnd: 16rFFFF) bitShift: 16))].
  [[true] whileTrue: [200 factorial]] forkAt: Processor userPriority - 1.
  (SoundPlayer rate: 44100) bufferFrames: 32768; play: (SoundPlayerFrames on: frames)"
check counted "$pulse_home/ramp.raw" 441000 || fail "the player loop under load"

[ "$failures" -eq 0 ] && echo "sound through the server: all passed"
exit $((failures > 0))

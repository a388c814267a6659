# Sourced by the sound tests: a sound server of the test's own, in temporary
# directories, with a pipe sink whose FIFO receives every sample played
# ($pulse_out, s16le stereo at $pulse_rate, written at the real rate) and a
# pipe source read from a FIFO the test feeds ($pulse_in). PULSE_SERVER
# points clients at it; the server is stopped by its process id when the
# test ends. start_pulse answers 1 (after saying why) when it cannot start.
pulse_rate=44100
pulse_home="$(mktemp -d)"
pulse_out="$pulse_home/out.fifo"
pulse_in="$pulse_home/in.fifo"
pulse_pid=
pulse_stop() {
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  rm -rf "$pulse_home"
}
trap pulse_stop EXIT

start_pulse() {
  command -v pulseaudio >/dev/null || { echo "no pulseaudio program"; return 1; }
  mkdir -p "$pulse_home/home" "$pulse_home/run"
  chmod 700 "$pulse_home/run"
  cat > "$pulse_home/server.pa" <<PA
load-module module-native-protocol-unix socket=$pulse_home/native auth-anonymous=1
load-module module-pipe-sink sink_name=capture file=$pulse_out format=s16le rate=$pulse_rate channels=2 use_system_clock_for_timing=yes
load-module module-pipe-source source_name=feed file=$pulse_in format=s16le rate=$pulse_rate channels=2
set-default-sink capture
set-default-source feed
PA
  export HOME="$pulse_home/home" XDG_RUNTIME_DIR="$pulse_home/run" PULSE_SERVER="unix:$pulse_home/native"
  pulseaudio -n -F "$pulse_home/server.pa" --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$pulse_home/server.log" &
  pulse_pid=$!
  for _ in $(seq 100); do
    [ -S "$pulse_home/native" ] && [ -p "$pulse_out" ] && [ -p "$pulse_in" ] && return 0
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the sound server did not start:"; tail -5 "$pulse_home/server.log" 2>/dev/null
  return 1
}

#!/usr/bin/env bash
# The kernel image's sockets beyond HTTP, in this run:
# - bulk throughput of one loopback TCP stream, image to image, image to C
#   and C to image, against a plain C sender and receiver (MB/s; the ratio is
#   image / C, above 1 the image faster);
# - the resident size of the image's HTTP server holding 1000 idle
#   keep-alive connections, against the same server with none.
# http_bulk.sh BUILD_DIR [MEGABYTES]
set -euo pipefail
build=$1
megabytes=${2:-1024}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/http_common.sh"
cc -O2 -o "$work/peer" "$here/http_peer.c"

# Both receivers print "BYTES MILLISECONDS", timed from the first byte.
image_receive() {
  timeout 300 "$plovex" -headless "$image" eval "| listener s buffer total n start |
    listener := Socket newTCP. listener listenOn: $1 backlogSize: 1.
    s := listener waitForAcceptFor: 60. s timeout: 60.
    buffer := String new: 262144. total := 0.
    [(n := s receiveDataInto: buffer) > 0] whileTrue: [
      total = 0 ifTrue: [start := Delay millisecondClock]. total := total + n].
    Transcript show: total printString , ' ' , (Socket millisecondsSince: start) printString; cr; flush"
}
# The senders try again until the receiver listens, for at most 10 s.
image_send() {
  timeout 300 "$plovex" -headless "$image" eval "| s data tries |
    tries := 0.
    [s := Socket newTCP. [s connectTo: NetNameResolver loopbackAddress port: $1. true]
      on: NetworkError do: [:e | s destroy. tries := tries + 1. tries > 500 ifTrue: [e signal].
        (Delay forMilliseconds: 20) wait. false]] whileFalse.
    s timeout: 60.
    data := String new: 1048576 withAll: \$x.
    $2 timesRepeat: [1 to: 1048576 by: 262144 do: [:at | s sendData: data startingAt: at count: 262144]].
    s close" > /dev/null
}
c_receive() { timeout 300 "$work/peer" receive "$1"; }
c_send() {
  for _ in $(seq 500); do timeout 300 "$work/peer" send "$1" "$2" 2>/dev/null && return 0; sleep 0.02; done
  echo "the C sender never connected" >&2
  return 1
}

# run SENDER RECEIVER: MB/s of one stream.
run() {
  local port result
  port=$(free_port)
  "${2}_receive" "$port" > "$work/result" &
  local receiver=$!
  "${1}_send" "$port" "$megabytes"
  wait "$receiver"
  read -r bytes ms < "$work/result"
  if [ "$bytes" -ne $((megabytes * 1048576)) ]; then
    echo "bulk: $1 to $2 moved $bytes bytes, not $((megabytes * 1048576))" >&2
    exit 1
  fi
  echo "$bytes / 1048576 / ($ms / 1000)" | bc -l
}

# The best of three: the machine may be busy with something else.
best() { for _ in 1 2 3; do run "$1" "$2"; done | sort -g | tail -n 1; }

c=$(best c c)
for pair in "image image" "image c" "c image"; do
  set -- $pair
  rate=$(best "$1" "$2")
  printf 'bulk %d MB, %-5s to %-5s: %8.0f MB/s, C to C %8.0f MB/s, ratio %.2f\n' "$megabytes" "$1" "$2" "$rate" "$c" \
    "$(echo "$rate / $c" | bc -l)"
done

# The idle connections: each makes one request and is then kept open.
mkdir "$work/www"
head -c 1024 /dev/urandom > "$work/www/file.bin"
port=$(free_port)
timeout 600 "$plovex" -headless "$image" httpd "$port" "$work/www" > /dev/null 2>&1 &
pids+=($!)
# The image itself, not the timeout around it.
server=
for _ in $(seq 100); do server=$(pgrep -P "$!" || true); [ -n "$server" ] && break; sleep 0.05; done
python3 - "$port" "$server" <<'PYTHON'
import os, socket, sys, time
port, server = int(sys.argv[1]), sys.argv[2]
def resident():
    with open(f"/proc/{server}/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", port)).close()
        break
    except OSError:
        time.sleep(0.1)
time.sleep(0.5)
before = resident()
request = f"GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
held = []
for _ in range(1000):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    held.append(s)
def answers(s):
    s.settimeout(10)
    data = b""
    try:
        while len(data) < 1024 or b"\r\n\r\n" not in data:
            piece = s.recv(65536)
            if not piece:
                break
            data += piece
    except OSError:
        return False
    return data.startswith(b"HTTP/1.1 200")
def cpu_seconds():
    with open(f"/proc/{server}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
answered = sum(answers(s) for s in held)
idle_from = cpu_seconds()
time.sleep(2)
idle_cpu = (cpu_seconds() - idle_from) / 2 * 100
after = resident()
# Still held: each answers a second request after the pause.
for s in held:
    s.sendall(request)
still = sum(answers(s) for s in held)
print(f"idle connections: {answered} of 1000 answered, {still} still open after 2 s; resident {after} KB, "
      f"{before} KB with none, {(after - before) / 1000:.1f} KB each; {idle_cpu:.0f}% of a core while they wait")
for s in held:
    s.close()
PYTHON

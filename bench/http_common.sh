# What the socket benchmarks share, sourced after build is set: the program,
# the image, a work directory removed at the end with every process listed
# in pids, and a free loopback port.
plovex=$build/plovex
image=$build/images/kernel.image
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

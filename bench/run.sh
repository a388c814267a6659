#!/usr/bin/env bash
# Runs every benchmark of a build: run.sh BUILD_DIR
set -euo pipefail
build=$1
for b in "$build"/bench/bench_*; do
  echo "== $(basename "$b")"
  "$b" "$build"
done
echo "== kernel image benchmarks"
bash "$(dirname "$0")/smalltalk.sh" "$build"
echo "== kernel image large-integer benchmarks"
IMAGE=$build/images/kernel-largeint-bench.image PROGRAMS=$(dirname "$0")/programs/largeint \
  bash "$(dirname "$0")/smalltalk.sh" "$build"

echo "== kernel image benchmark suite"
# Each suite program already answers its best of three iterations.
RUNS=1 IMAGE=$build/images/kernel-suite-bench.image PROGRAMS=$(dirname "$0")/programs/suite \
  bash "$(dirname "$0")/smalltalk.sh" "$build"

echo "== kernel image compression"
bash "$(dirname "$0")/compression.sh" "$build"

echo "== the compiler inside the kernel image"
bash "$(dirname "$0")/compiler.sh" "$build"

echo "== kernel image HTTP server"
bash "$(dirname "$0")/http.sh" "$build"

echo "== kernel image sockets: bulk throughput and idle connections"
bash "$(dirname "$0")/http_bulk.sh" "$build"

echo "== the sound player loop"
bash "$(dirname "$0")/soundout.sh" "$build"

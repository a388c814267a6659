#!/usr/bin/env bash
# Requests per second for one 1 KB file from the kernel image's HTTP server,
# from Python's threaded http.server and from nginx (one worker, as the
# image has one thread; skipped when nginx is missing), in this run, under
# wrk (or ab without it) at 1, 16 and 64 connections: http.sh BUILD_DIR [SECONDS]
# The ratios are image / yardstick (above 1: the image faster).
set -euo pipefail
build=$1
seconds=${2:-3}
source "$(dirname "$0")/http_common.sh"
wait_for() {
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/file.bin" && return 0
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}
# rps URL CONNECTIONS: requests per second.
rps() {
  if command -v wrk >/dev/null; then
    timeout $((seconds + 30)) wrk -t "$(($2 < 4 ? $2 : 4))" -c "$2" -d "${seconds}s" "$1" | awk '/^Requests\/sec:/ {print $2}'
  else
    timeout $((seconds + 30)) ab -q -k -c "$2" -t "$seconds" -n 10000000 "$1" | awk '/^Requests per second:/ {print $4}'
  fi
}

mkdir "$work/www"
head -c 1024 /dev/urandom > "$work/www/file.bin"
ours=$(free_port)
timeout 600 "$plovex" -headless "$image" httpd "$ours" "$work/www" > /dev/null 2>&1 &
pids+=($!)
theirs=$(free_port)
(cd "$work/www" && exec timeout 600 python3 -m http.server --bind 127.0.0.1 "$theirs" > /dev/null 2>&1) &
pids+=($!)
wait_for "$ours"
wait_for "$theirs"

# nginx as a process of this user from a configuration of its own: every
# path it writes is in the work directory. scripts/install-deps.sh leaves it
# out: installing Debian's package starts a system server on port 80.
nginx=$(command -v nginx || { [ -x /usr/sbin/nginx ] && echo /usr/sbin/nginx; } || true)
nginx_port=
if [ -n "$nginx" ]; then
  nginx_port=$(free_port)
  cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
  timeout 600 "$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/nginx-error.log" &
  pids+=($!)
  wait_for "$nginx_port"
else
  echo "http: nginx is not installed, its column is left out"
fi

for connections in 1 16 64; do
  image_rps=$(rps "http://127.0.0.1:$ours/file.bin" "$connections")
  python_rps=$(rps "http://127.0.0.1:$theirs/file.bin" "$connections")
  printf 'http 1 KB, %2d connections: image %s req/s, python %s req/s, ratio %.2f' "$connections" \
    "$image_rps" "$python_rps" "$(echo "$image_rps / $python_rps" | bc -l)"
  if [ -n "$nginx_port" ]; then
    nginx_rps=$(rps "http://127.0.0.1:$nginx_port/file.bin" "$connections")
    printf '; nginx %s req/s, ratio %.2f' "$nginx_rps" "$(echo "$image_rps / $nginx_rps" | bc -l)"
  fi
  printf '\n'
done

#!/usr/bin/env bash
# The browser link under Wine and Xvfb: fakebrowser.exe starts Plovex.exe
# inside its window and answers its requests from files; another process
# offers a pipe of its own, which is ignored. Checked: the lines the image
# printed and the requests the browser saw.
set -u
build="$1" exe="$2" browser="$3" here="$(dirname "$0")" sources="$(cd "$(dirname "$0")/../../.." && pwd)"
if [ -z "${PLOVEX_IN_XVFB:-}" ]; then
  PLOVEX_IN_XVFB=1 exec timeout 200 xvfb-run -a -s "-screen 0 800x600x24" bash "$0" "$@"
fi
source "$here/wine.sh"
source "$(dirname "$0")/../../kernelsources.sh"
kernel=$(kernel_sources "$sources")
"$build" --bare -o "$wine_home/browser.image" $kernel "$here/browser.st" || exit 1
mkdir -p "$wine_home/answers"
output="$(run_wine "$browser" "$(windows_path "$exe")" "$(windows_path "$wine_home/browser.image")" \
  "$(windows_path "$wine_home/answers")" 2>&1 | tr -d '\r')"
status=$?
echo "$output"
expect() { grep -qxF -- "$1" <<<"$output" && echo "ok: $2" || fail "$2: no line '$1'"; }
expect "connected: true" "the browser's pipe arrives; the other process's is ignored"
expect "page: succeeded page of http://test/page" "a fetch answers with the file the browser wrote"
expect "refused: failed" "a request the browser refuses fails"
expect "post: succeeded posted a=1&b=2" "a post carries its data"
expect "local file: refused" "a local file is never asked of the browser"
expect "close: succeeded" "the browser's last answer"
expect "after: failed" "a request whose write fails fails at once"
expect "browser: get http://test/page" "the browser saw the fetch"
expect "browser: post http://test/post" "and the post"
grep -q "FILE:" <<<"$output" && fail "the local file reached the browser"
[ "$status" -eq 0 ] && echo "ok: the machine quit, status 0" || fail "status $status"
[ "$failures" -eq 0 ] && echo "ok: browser link"
exit $((failures > 0))

# Sourced by the program tests: a work directory that goes away at exit,
# failures counted, and line checks.
set -u
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# expect_line TEXT WHERE: the exact line is in the output named.
expect_line() { grep -qxF -- "$1" <<<"$2" || fail "missing line '$1' in: $2"; }
finish() {
  [ "$failed" -eq 0 ] && echo ok
  exit "$failed"
}

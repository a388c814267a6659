# Sourced by the end-to-end scripts, which take PLOVEX_BUILD PLOVEX SOURCE:
# a scratch directory that goes away at exit, and checks that record a
# failure and go on.
set -u
build="$1" plovex="$2" source="$3"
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

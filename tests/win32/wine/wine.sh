# Sourced by the Wine tests: a fresh prefix for this run (Wine's crash
# dialog off, no debug output), and run_wine, which runs a Windows program
# with standard input from /dev/null under a time-out. The prefix and its
# wine server go away when the test ends.
wine_home="$(mktemp -d)"
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_cleanup() {
  timeout 20 wineserver -k >/dev/null 2>&1
  rm -rf "$wine_home"
}
trap wine_cleanup EXIT

timeout 180 wineboot -i </dev/null >/dev/null 2>&1 || { echo "FAIL: wineboot"; exit 1; }
cat > "$wine_home/nodialog.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
timeout 60 wine regedit /S "$(echo "Z:$wine_home/nodialog.reg" | tr / '\\')" </dev/null >/dev/null 2>&1

# run_wine program args...: at most WINE_SECONDS (120) seconds.
run_wine() { timeout "${WINE_SECONDS:-120}" wine "$@" </dev/null; }

# The Windows name of a Unix path (Wine maps / to drive Z:).
windows_path() { echo "Z:$1" | tr / '\\'; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

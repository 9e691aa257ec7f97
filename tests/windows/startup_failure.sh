#!/usr/bin/env bash
# The client where the web view cannot start: under Wine there is no WebView2 runtime, and without
# WebView2Loader.dll beside it there is no loader (nor with another file under its name). Each way it
# ends with status 101, one line "Quorvale desktop could not start: <reason>" on standard error and
# the same text in a message box.
#   startup_failure.sh CLIENT_EXE CLOSER_EXE   (run by CTest on scripts/build-windows' display)
set -uo pipefail
export DISPLAY=${QUORVALE_WINE_DISPLAY:?QUORVALE_WINE_DISPLAY is not set; build and test through scripts/build-windows}
client=$1
closer=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

check() { # name exe_path expected_reason_pattern
  local name=$1 exe=$2 pattern=$3
  wine "$closer" >"$work/box" 2>"$work/closer.err" &
  local closer_pid=$!
  timeout 120 wine "$exe" >/dev/null 2>"$work/stderr" </dev/null
  local status=$?
  wait "$closer_pid"
  local closer_status=$?
  local line box
  line=$(tr -d '\r' <"$work/stderr")
  box=$(tr -d '\r' <"$work/box")
  local ok=1
  [ "$status" -eq 101 ] || { echo "$name: status $status, not 101"; ok=0; }
  [[ "$line" =~ ^Quorvale\ desktop\ could\ not\ start:\ $pattern ]] || { echo "$name: standard error: $line"; ok=0; }
  [ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || { echo "$name: more than one line on standard error"; ok=0; }
  [ "$closer_status" -eq 0 ] && [ "$box" = "$line" ] || { echo "$name: message box: '$box' $(cat "$work/closer.err")"; ok=0; }
  if [ $ok -eq 1 ]; then echo "ok: $name: $line"; else failures=$((failures + 1)); fi
}

# No runtime: the loader is there, the web view's own reason follows.
check "no WebView2 runtime" "$client" '.+\(0x[0-9A-F]{8}\)$'
# No loader: the client alone in a folder of its own.
cp "$client" "$work/quorvale_desktop.exe"
check "no WebView2Loader.dll" "$work/quorvale_desktop.exe" 'the WebView2 loader .*WebView2Loader\.dll could not be loaded: .+'
# A file under the loader's name that is no loader (here a program): it has no entry point.
cp "$closer" "$work/WebView2Loader.dll"
check "a WebView2Loader.dll without its entry point" "$work/quorvale_desktop.exe" \
  'the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions: .+'
# No folder for the web view's profile: the user's local application data folder is redirected
# where it cannot be made (a drive that is not there). The prefix's own setting comes back after.
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
local_app_data=$(wine reg query "$shell_folders" /v "Local AppData" 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *Local AppData *REG_EXPAND_SZ *//p')
wine reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d 'Q:\no-such-drive\AppData' /f >/dev/null 2>&1
check "no local application data folder" "$client" "no folder for the web view's profile: .+"
if [ -n "$local_app_data" ]; then
  wine reg add "$shell_folders" /v "Local AppData" /t REG_EXPAND_SZ /d "$local_app_data" /f >/dev/null 2>&1
else
  wine reg delete "$shell_folders" /v "Local AppData" /f >/dev/null 2>&1
fi

echo "$((4 - failures)) passed, $failures failed"
[ $failures -eq 0 ]

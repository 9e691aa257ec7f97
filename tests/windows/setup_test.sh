#!/usr/bin/env bash
# The Windows setup program under Wine, as a user and an administrator meet it: silent install for
# the current user, the installed files, shortcut and entry in the installed-programs list, the
# installed client's start without a WebView2 Runtime, an upgrade in place keeping the profile, a
# refused downgrade, an upgrade that closes the running client first, and uninstalls that keep the
# profile unless asked to remove it.
#   setup_test.sh SETUP_EXE FILES_DIR CLOSER_EXE
# FILES_DIR holds the files the setup program was made from (packaging/windows/make-setup), from
# which the next version's setup program is made. Run by CTest on scripts/build-windows' display.
# The wine wrapper's own status says nothing about whether a program ran: every step checks what
# the program left behind.
set -uo pipefail
export DISPLAY=${QUORVALE_WINE_DISPLAY:?QUORVALE_WINE_DISPLAY is not set; build and test through scripts/build-windows}
setup=$1
files=$2
closer=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
passed=0

check() { # description command...
  local description=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $description"
    failures=$((failures + 1))
  fi
}

name=$(basename "$setup")
version=${name#Quorvale_}
version=${version%_x64-setup.exe}
IFS=. read -r major minor patch <<<"$version"
next_version=$major.$minor.$((patch + 1))

unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
{ read -r local_appdata; read -r appdata; } < <(wine cmd /c 'echo %LOCALAPPDATA%& echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')
local_appdata=$(unix_path "$local_appdata")
appdata=$(unix_path "$appdata")
if [ ! -d "$local_appdata" ] || [ ! -d "$appdata" ]; then
  echo "FAIL: the prefix's folders were not found (LOCALAPPDATA '$local_appdata', APPDATA '$appdata')"
  exit 1
fi
install_dir=$local_appdata/Programs/Quorvale
profile=$local_appdata/app.quorvale.desktop
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/Quorvale.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\app.quorvale.desktop'
# Whatever an earlier client start left: the profile below is the test's own.
rm -rf "$profile"

# The list entry's values as the last read_entry found them (each Wine program takes a while).
declare -A entry
read_entry() {
  entry=()
  local name type data
  while read -r name type data; do
    [[ $type == REG_* ]] && entry[$name]=$data
  done < <(wine reg query "$uninstall_key" </dev/null 2>/dev/null | tr -d '\r')
}
registry_value() { echo "${entry[$1]:-}"; }
run_setup() { # exe arguments...: its status (the setup program ends with it)
  timeout 120 wine "$@" </dev/null >/dev/null 2>&1
}
# The uninstaller copies itself to a temporary folder and runs from there, so that it can remove
# itself: the program wine waits for ends at once. It has ended when its folder is gone.
uninstall() { # arguments...
  timeout 120 wine "$install_dir/uninstall.exe" "$@" </dev/null >/dev/null 2>&1
  for _ in $(seq 600); do
    [ -e "$install_dir" ] || return 0
    sleep 0.1
  done
  echo "the uninstaller did not remove $install_dir within 60 s"
  return 1
}
installed_files_are() { # expected file names, sorted
  [ "$(cd "$install_dir" 2>/dev/null && ls | sort | tr '\n' ' ')" = "$* " ]
}
only_profile_left() {
  read_entry
  [ ! -e "$install_dir" ] && [ ! -e "$shortcut" ] && [ -z "$(registry_value DisplayName)" ]
}
utf16_strings() { strings -a -el "$1"; }

# The setup program itself: the product's icon and a version block naming its version.
check "the setup program carries an icon group" bash -c "wrestool -l '$setup' | grep -q -- '--type=14'"
check "the setup program's version block names $version" \
  bash -c "wrestool -x --raw --type=16 '$setup' | strings -a -el | grep -qx '$version'"

# A silent install for the current user.
run_setup "$setup" /S
status=$?
check "silent install ends with status 0 (was $status)" test "$status" -eq 0
check "installed: the client, its WebView2 loader and the uninstaller, nothing else" \
  installed_files_are WebView2Loader.dll quorvale_desktop.exe uninstall.exe
check "the installed client is the stripped one" cmp -s "$install_dir/quorvale_desktop.exe" "$files/quorvale_desktop.exe"
check "the installed client has no debugging sections" \
  bash -c "! x86_64-w64-mingw32-objdump -h '$install_dir/quorvale_desktop.exe' | grep -q '\.debug'"
check "the installed loader is the SDK's" cmp -s "$install_dir/WebView2Loader.dll" "$files/WebView2Loader.dll"
check "a Start-menu shortcut" test -f "$shortcut"
check "the shortcut starts the installed client" bash -c "strings -a -el '$shortcut' | grep -q 'Programs.Quorvale.quorvale_desktop\.exe'"
# Kept in the shortcut's property store as System.AppUserModel.ID, when Wine writes it to the file.
if utf16_strings "$shortcut" | grep -qx 'app.quorvale.desktop'; then
  echo "ok: the shortcut carries the application id"
else
  echo "note: Wine did not keep the shortcut's application id in the file (checked on Windows)"
fi
read_entry
check "list entry: name" test "$(registry_value DisplayName)" = Quorvale
check "list entry: version" test "$(registry_value DisplayVersion)" = "$version"
check "list entry: publisher" test "$(registry_value Publisher)" = Quorvale
check "list entry: icon" bash -c "[[ '$(registry_value DisplayIcon)' == *'\\Programs\\Quorvale\\quorvale_desktop.exe\",0' ]]"
check "list entry: uninstaller" bash -c "[[ '$(registry_value UninstallString)' == *'\\Programs\\Quorvale\\uninstall.exe\"' ]]"
check "list entry: silent uninstaller" bash -c "[[ '$(registry_value QuietUninstallString)' == *'uninstall.exe\" /S' ]]"
size=$(registry_value EstimatedSize)
expected_kb=$(( ($(cat "$install_dir"/* | wc -c) + 1023) / 1024 ))
check "list entry: size $size, about ${expected_kb} KB" \
  bash -c "[ -n '$size' ] && [ \$(( $size )) -ge $((expected_kb - 8)) ] && [ \$(( $size )) -le $((expected_kb + 8)) ]"

# The installed client without a WebView2 Runtime: status 101 and the reason, also in a message box.
wine "$closer" >"$work/box" 2>"$work/closer.err" &
closer_pid=$!
timeout 120 wine "$install_dir/quorvale_desktop.exe" >/dev/null 2>"$work/stderr" </dev/null
status=$?
wait "$closer_pid"
line=$(tr -d '\r' <"$work/stderr")
check "the installed client ends with status 101 (was $status)" test "$status" -eq 101
check "the installed client names the missing runtime: '$line'" \
  bash -c "[[ '$line' =~ ^Quorvale\ desktop\ could\ not\ start:\ .+\(0x[0-9A-F]{8}\)$ ]]"

# An upgrade in place by a setup program that differs only in its version keeps the profile.
mkdir -p "$profile/EBWebView/Default"
echo "cookies of $version" >"$profile/EBWebView/Default/Cookies"
next_setup=$work/Quorvale_${next_version}_x64-setup.exe
if "$here/../../packaging/windows/make-setup" "$next_version" "$files" "$next_setup"; then
  run_setup "$next_setup" /S
  status=$?
  check "upgrade to $next_version ends with status 0 (was $status)" test "$status" -eq 0
  read_entry
  check "after the upgrade the list names $next_version" test "$(registry_value DisplayVersion)" = "$next_version"
  check "after the upgrade the same files are installed" \
    installed_files_are WebView2Loader.dll quorvale_desktop.exe uninstall.exe
  check "the upgrade keeps the profile" grep -qx "cookies of $version" "$profile/EBWebView/Default/Cookies"

  # The older setup program refuses to go back.
  run_setup "$setup" /S
  status=$?
  check "a downgrade ends with status 2 (was $status)" test "$status" -eq 2
  read_entry
  check "after the refused downgrade the list still names $next_version" \
    test "$(registry_value DisplayVersion)" = "$next_version"
else
  check "the next version's setup program is made" false
fi

# A silent uninstall removes the program, its shortcut and its list entry, and keeps the profile.
uninstall /S
check "uninstall leaves no program folder, shortcut or list entry" only_profile_left
check "uninstall keeps the profile" grep -qx "cookies of $version" "$profile/EBWebView/Default/Cookies"

# Asked to, it removes the profile too.
run_setup "$setup" /S
read_entry
check "installed again" test "$(registry_value DisplayVersion)" = "$version"
# A silent upgrade while the client runs (here held open by its message box about the missing
# runtime) asks it to close first, then installs.
if [ -f "$next_setup" ]; then
  timeout 120 wine "$install_dir/quorvale_desktop.exe" >/dev/null 2>"$work/running.err" </dev/null &
  client_pid=$!
  # Running once it has said why it cannot start.
  for _ in $(seq 600); do
    [ -s "$work/running.err" ] && break
    sleep 0.1
  done
  run_setup "$next_setup" /S
  status=$?
  check "upgrade over the running client ends with status 0 (was $status)" test "$status" -eq 0
  # Closed before the setup program went on: its wine process ends a moment later.
  for _ in $(seq 100); do
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
  done
  check "the upgrade closed the running client" bash -c "! kill -0 $client_pid 2>/dev/null"
  kill "$client_pid" 2>/dev/null
  wait "$client_pid"
  client_status=$?
  check "the running client ended as closed by its user, status 101 (was $client_status)" test "$client_status" -eq 101
  read_entry
  check "after the upgrade over the running client the list names $next_version" \
    test "$(registry_value DisplayVersion)" = "$next_version"
fi

uninstall /S /REMOVEPROFILE
check "uninstall with /REMOVEPROFILE leaves nothing" only_profile_left
check "uninstall with /REMOVEPROFILE removes the profile" test ! -e "$profile"

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]

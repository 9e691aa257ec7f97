#!/usr/bin/env bash
# Starts the installed client as a desktop starts it, from the Exec line of its desktop entry, on a
# display of its own (Xvfb) and against the local service (in the namespaces of namespace.sh), and
# waits until its service window has loaded the service: the client's own debug line for that load,
# and the service's request for its page. Needs root, Xvfb and what the local service needs.
# scripts/check-fresh-debian runs it on a new system with the Debian package installed.
#
#   tests/e2e/desktop-entry.sh [DESKTOP_FILE]
#       DESKTOP_FILE defaults to /usr/share/applications/app.quorvale.desktop.desktop
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
  # In the namespaces: the service on port 443 for the production host names, then the client.
  work=$2
  shift 2
  source "$here/../../scripts/lib/service.sh"
  client_pid=
  stop() {
    [ -z "$client_pid" ] || kill "$client_pid" 2>/dev/null || true
    [ -z "$client_pid" ] || wait "$client_pid" 2>/dev/null || true
    service_stop
  }
  trap stop EXIT
  service_start "$work" --certs "$work/certs" --port 443 --bind 127.0.0.1 --log "$work/requests.jsonl" \
    --downloads current 2>/dev/null || exit 1
  G_MESSAGES_DEBUG=Quorvale "$@" >"$work/client.log" 2>&1 </dev/null &
  client_pid=$!
  loaded='window main: load finished https://quorvale.app/'
  for _ in $(seq 1200); do
    if grep -qF "$loaded" "$work/client.log" && grep -q '"host":"quorvale.app","method":"GET","url":"/"' "$work/requests.jsonl"; then
      echo "desktop entry: the client reached the service window ($(grep -F "$loaded" "$work/client.log" | head -n1))"
      exit 0
    fi
    kill -0 "$client_pid" 2>/dev/null || { wait "$client_pid" && code=0 || code=$?; client_pid=; echo "desktop entry: the client ended with status $code before it reached the service window" >&2; break; }
    sleep 0.1
  done
  [ -z "$client_pid" ] || echo "desktop entry: the client did not reach the service window within 120 s" >&2
  echo "--- the client's output (last 40 lines):" >&2
  tail -n 40 "$work/client.log" >&2
  echo "--- the service's requests:" >&2
  cat "$work/requests.jsonl" >&2 2>/dev/null || true
  exit 1
fi

entry=${1:-/usr/share/applications/app.quorvale.desktop.desktop}
[ -r "$entry" ] || { echo "desktop entry: cannot read $entry" >&2; exit 1; }
# The Exec key of the [Desktop Entry] group. Its field codes (%f, %U, ...) stand for files or
# addresses to open, of which a start from the menu has none; %% is a percent sign.
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/ s/^Exec[[:space:]]*=[[:space:]]*//p' "$entry" | head -n1)
[ -n "$exec_line" ] || { echo "desktop entry: $entry has no Exec line" >&2; exit 1; }
if [[ $exec_line == *[\"\'\\\`\$]* ]]; then
  echo "desktop entry: the Exec line \"$exec_line\" quotes or escapes; only plain words are read here" >&2
  exit 1
fi
read -ra words <<<"$(sed -e 's/%[fFuUdDnNickvm]//g' -e 's/%%/%/g' <<<"$exec_line")"
# A desktop looks the program up in PATH, as the shell does.
command -v "${words[0]}" >/dev/null || { echo "desktop entry: \"${words[0]}\" (its Exec line) is not in PATH" >&2; exit 1; }
echo "desktop entry: starting \"${words[*]}\" from $entry"

source "$here/../../scripts/lib/display.sh"
work=$(mktemp -d)
cleanup() {
  display_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
display_start "$work"
export DISPLAY=$display
"$here/namespace.sh" "$work/certs" bash "$here/desktop-entry.sh" --inside "$work" "${words[@]}"

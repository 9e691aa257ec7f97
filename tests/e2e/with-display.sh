#!/usr/bin/env bash
# Runs a command on a display of its own (Xvfb, or the user's with QUORVALE_USE_DISPLAY=1) and in
# the local service's namespaces (tests/e2e/namespace.sh), with the client's build folder and the
# test certificates in QUORVALE_E2E_BINARY and QUORVALE_E2E_CERTS. Cleans up all it started.
#
#   tests/e2e/with-display.sh BUILD_DIR COMMAND [ARG]...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: with-display.sh BUILD_DIR COMMAND...}" && pwd)
shift

work=$(mktemp -d)
cleanup() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# A run that is stopped cleans up too.
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "${QUORVALE_USE_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and names it on a descriptor once it listens: a missing lock
  # file proves nothing, as an X server in another mount namespace may hold the display's socket.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null && break
    sleep 0.1
  done
  display=$(tr -d '[:space:]' <"$work/display")
  if [ -z "$display" ]; then
    echo "with-display.sh: Xvfb did not start within 10 s:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$display"
fi

export QUORVALE_E2E_BINARY="$build/quorvale_desktop"
export QUORVALE_E2E_CERTS="$work/certs"
"$here/namespace.sh" "$work/certs" "$@"

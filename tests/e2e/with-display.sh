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
  display=99
  while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  if [ ! -e "/tmp/.X11-unix/X$display" ]; then
    echo "with-display.sh: Xvfb did not start on :$display within 10 s:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$display"
fi

export QUORVALE_E2E_BINARY="$build/quorvale_desktop"
export QUORVALE_E2E_CERTS="$work/certs"
"$here/namespace.sh" "$work/certs" "$@"

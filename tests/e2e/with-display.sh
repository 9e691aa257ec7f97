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

source "$here/../../scripts/lib/display.sh"
work=$(mktemp -d)
cleanup() {
  display_stop
  rm -rf "$work"
}
trap cleanup EXIT
# A run that is stopped cleans up too.
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "${QUORVALE_USE_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
  display_start "$work"
  export DISPLAY=$display
fi

export QUORVALE_E2E_BINARY="$build/quorvale_desktop"
export QUORVALE_E2E_CERTS="$work/certs"
"$here/namespace.sh" "$work/certs" "$@"

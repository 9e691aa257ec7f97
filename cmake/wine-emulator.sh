#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: CMake's cross-compiling emulator.
# The prefix must be a temporary one made for the run (scripts/build-windows makes it), so that
# nothing is written into the user's own Wine prefix or home.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-emulator.sh: WINEPREFIX is not set; build and test through scripts/build-windows" >&2
  exit 2
fi
export WINEDEBUG=-all
# No crash debugger (a crashing test would hang on its dialog or even end with status 0), no
# Mono or Gecko installer prompts, no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# No display: nothing tested here opens a window, and without one Wine's message boxes return at once.
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@"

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
# No display (without one Wine's message boxes return at once), but for the tests that open windows:
# scripts/build-windows runs those with a wineserver of their own and names their Xvfb server in
# QUORVALE_WINE_DISPLAY. Never the user's display.
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${QUORVALE_WINE_DISPLAY:-}" ]; then export DISPLAY=$QUORVALE_WINE_DISPLAY; fi
exec wine "$@"

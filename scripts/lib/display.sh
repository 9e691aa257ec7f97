# Sourced by the scripts that run programs on a display of their own: starts an X server (Xvfb) and
# stops it. The caller stops it from its own exit trap, after whatever it ran on the display.
#
#   display_start WORK_DIR [SCREEN]   starts Xvfb (SCREEN default 1280x1024x24), waits up to 30 s until
#                                     it takes connections and sets `display` to its name (":N"); on failure
#                                     prints the server's output and returns 1
#   display_stop                      ends the server, if one was started

display=
display_pid=

display_start() {
  local work=$1 screen=${2:-1280x1024x24}
  # Xvfb picks a free display itself and names it on a descriptor once it listens: a missing lock
  # file proves nothing, as an X server in another mount namespace may hold the display's socket.
  # -noreset: by default the server resets when its last client disconnects, and a client that
  # connects meanwhile (the next test's, right after a probe or the previous client ended) cannot
  # open the display.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 </dev/null &
  display_pid=$!
  local _
  for _ in $(seq 300); do
    [ -s "$work/display" ] || ! kill -0 "$display_pid" 2>/dev/null && break
    sleep 0.1
  done
  local number
  number=$(tr -d '[:space:]' <"$work/display")
  if [ -z "$number" ]; then
    echo "Xvfb did not start within 30 s:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  display=":$number"
  # Then wait (within the same bound) until a client can also connect, where
  # xwininfo is there to try.
  if command -v xwininfo >/dev/null; then
    for _ in $(seq 300); do
      DISPLAY=$display xwininfo -root >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    echo "Xvfb on $display takes no connection within 30 s:" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
}

display_stop() {
  if [ -n "$display_pid" ]; then
    kill "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
    display_pid=
  fi
}

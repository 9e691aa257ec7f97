# Sourced by the scripts that run the local Quorvale service and download site
# (tests/service/server.js) beside what they test or show; the end-to-end tests start it through
# their harness (tests/e2e/harness.js), once per test.
#
#   service_start WORK_DIR [server.js OPTION]...
#       makes the test certificates in WORK_DIR/certs unless the options name --certs, starts the
#       service, and waits up to 30 s until it listens. Sets `service_port` (HTTPS) and, with
#       --http-port, `service_http_port` (plain HTTP). Its messages go to standard error and to
#       WORK_DIR/service.err. On failure prints why and returns 1.
#   service_stop
#       ends the service, if one was started. Call it from the caller's exit trap.

service_pid=
service_port=
service_http_port=

service_start() {
  local work=$1
  shift
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  local certs=()
  if [[ " $* " != *" --certs "* ]]; then
    bash "$root/tests/service/make-certs.sh" "$work/certs" >/dev/null
    certs=(--certs "$work/certs")
  fi
  : >"$work/service.out"
  : >"$work/service.err"
  node "$root/tests/service/server.js" "${certs[@]}" "$@" </dev/null >"$work/service.out" \
    2> >(tee -a "$work/service.err" >&2) &
  service_pid=$!
  # It says "listening PORT" on standard output when ready, after "plain HTTP on port N" on standard
  # error when asked for plain HTTP (which reaches the file through tee, perhaps a moment later).
  local http=0 _
  [[ " $* " == *" --http-port "* ]] && http=1
  for _ in $(seq 300); do
    service_port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/service.out")
    service_http_port=$(sed -n 's/^plain HTTP on port \([0-9]*\)$/\1/p' "$work/service.err")
    [ -n "$service_port" ] && { [ "$http" = 0 ] || [ -n "$service_http_port" ]; } && return 0
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "The local service did not start." >&2
  service_stop
  return 1
}

service_stop() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=
  fi
}

#!/usr/bin/env bash
# Runs a command with the production host names of the service and the download site pointing at
# this machine, in private mount and network namespaces: a hosts file and a CA bundle that trusts
# the local test CA are mounted over the system's, inside the namespaces only. Needs root.
#
#   tests/e2e/namespace.sh CERT_DIR COMMAND [ARG]...
set -euo pipefail
certs=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

bash "$root/tests/service/make-certs.sh" "$certs" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
printf '127.0.0.1 localhost quorvale.app get.quorvale.app example.org\n::1 localhost\n' > "$work/hosts"
cat /etc/ssl/certs/ca-certificates.crt "$certs/ca.pem" > "$work/ca-certificates.crt"

# Not exec'd: the exit trap above must still run to remove the work folder.
unshare --mount --net --propagation private -- bash -c '
  set -e
  ip link set lo up
  # WebKit resolves names from the hosts file only with a second loopback address.
  ip addr add 127.0.0.2/8 dev lo
  mount --bind "$1/hosts" /etc/hosts
  mount --bind "$1/ca-certificates.crt" /etc/ssl/certs/ca-certificates.crt
  shift
  exec "$@"
' namespace "$work" "$@"

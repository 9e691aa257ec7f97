#!/usr/bin/env bash
# Creates the test certificate authority and the local service's certificate in DIR:
#   ca.pem, ca-key.pem          the test CA (trusted by the tests and the end-to-end runs)
#   server.pem, server-key.pem  a server certificate signed by it for quorvale.app, get.quorvale.app,
#                               example.org, localhost and 127.0.0.1
# Files that already exist are kept while they are still good (valid for at least another day, and the
# server certificate is signed by the CA in DIR), so the script can run before every test run.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
umask 077

# Test runs that start at the same time may share DIR: one of them creates the files, the others wait.
exec 9>"$dir/.make-certs.lock"
flock 9

work=$(mktemp -d "$dir/.make-certs.XXXXXX")
trap 'rm -rf "$work"' EXIT

# openssl chatters on stderr even when it works: show its words only when it fails.
quietly() {
  if ! "$@" 2>"$work/openssl.err"; then
    cat "$work/openssl.err" >&2
    exit 1
  fi
}

valid_for_a_day() { openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1; }

if [ -s "$dir/ca.pem" ] && [ -s "$dir/ca-key.pem" ] && valid_for_a_day "$dir/ca.pem"; then
  new_ca=0
else
  quietly openssl req -x509 -new -noenc \
    -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
    -keyout "$work/ca-key.pem" -out "$work/ca.pem" -days 3650 \
    -subj "/O=Quorvale tests/CN=Quorvale Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash"
  mv -f "$work/ca-key.pem" "$dir/ca-key.pem"
  chmod 644 "$work/ca.pem"
  mv -f "$work/ca.pem" "$dir/ca.pem"
  new_ca=1
fi

if [ "$new_ca" -eq 0 ] && [ -s "$dir/server.pem" ] && [ -s "$dir/server-key.pem" ] \
  && valid_for_a_day "$dir/server.pem" \
  && openssl verify -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1; then
  exit 0
fi

cat >"$work/server.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:quorvale.app, DNS:get.quorvale.app, DNS:example.org, DNS:localhost, IP:127.0.0.1
EOF

quietly openssl req -new -noenc \
  -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout "$work/server-key.pem" -out "$work/server.csr" \
  -subj "/O=Quorvale tests/CN=quorvale.app"
quietly openssl x509 -req -in "$work/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca-key.pem" \
  -CAcreateserial -CAserial "$work/ca.srl" -days 397 -sha256 \
  -extfile "$work/server.ext" -out "$work/server.pem"
mv -f "$work/server-key.pem" "$dir/server-key.pem"
chmod 644 "$work/server.pem"
mv -f "$work/server.pem" "$dir/server.pem"

#!/usr/bin/env bash
# Release signing (packaging/sign) with a throwaway certificate: a signed program verifies against
# it, an unsigned one and a signed one changed afterwards do not, and a failed signing leaves the
# program as it was.
#   sign_test.sh PROGRAM.exe...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
passed=0
check() { # description command...
  local description=$1
  shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $description"; failures=$((failures + 1)); fi
}
verifies() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvale test signing" \
  -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" || { cat "$work/openssl.log"; exit 1; }

for program in "$@"; do
  name=$(basename "$program")
  cp "$program" "$work/$name"
  check "$name: unsigned, it does not verify" bash -c "! osslsigncode verify -CAfile '$work/cert.pem' -in '$work/$name' >/dev/null 2>&1"
  check "$name: signing succeeds" "$here/../../packaging/sign" "$work/cert.pem" "$work/key.pem" "$work/$name"
  check "$name: the signed program verifies" verifies "$work/$name"
  check "$name: the signature names the product" grep -q "Quorvale" "$work/verify.log"
  # One byte of the code changed after signing.
  cp "$work/$name" "$work/changed-$name"
  printf '\xcc' | dd of="$work/changed-$name" bs=1 seek=1024 conv=notrunc status=none
  check "$name: changed after signing, it does not verify" bash -c "! osslsigncode verify -CAfile '$work/cert.pem' -in '$work/changed-$name' >/dev/null 2>&1"
done

# A key that does not belong to the certificate: signing fails and the program stays as it was.
openssl genrsa -out "$work/other-key.pem" 2048 2>/dev/null
cp "$1" "$work/unchanged.exe"
check "signing with a key not matching the certificate fails" \
  bash -c "! '$here/../../packaging/sign' '$work/cert.pem' '$work/other-key.pem' '$work/unchanged.exe' 2>/dev/null"
check "a failed signing leaves the program as it was" cmp -s "$1" "$work/unchanged.exe"
check "a failed signing leaves no files behind" test "$(ls "$work" | grep -c '\.signed\.')" -eq 0

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]

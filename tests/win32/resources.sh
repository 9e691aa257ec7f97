#!/usr/bin/env bash
# Checks the Windows executable's resources as a Windows build links them: builds the configured
# resource script with mingw-w64's windres into a resource-only DLL and reads it back with wrestool.
#   tests/win32/resources.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: tests/win32/resources.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
check() {
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL $1: got '$2', expected '$3'"; fi
}

x86_64-w64-mingw32-windres --preprocessor=cpp "$build/generated/quorvale.rc" -O coff -o "$work/resources.o"
x86_64-w64-mingw32-ld -shared --entry=0 -nostdlib -o "$work/resources.dll" "$work/resources.o"
list=$(wrestool -l "$work/resources.dll")

check "icon group 32512" "$(grep -c -- '--type=14 --name=32512 ' <<<"$list")" 1
check "icon images" "$(grep -c -- '--type=3 ' <<<"$list")" 6
wrestool -x --raw --type=14 --name=32512 "$work/resources.dll" >"$work/group.bin"
# GRPICONDIR entries: width, height (0 means 256) and bits per pixel of each image.
sizes=$(od -An -tu1 -j6 -w14 -v "$work/group.bin" | awk '{ printf "%s:%s ", ($1 == 0 ? 256 : $1), $7 + 256 * $8 }')
check "icon sizes at 32 bits" "$sizes" "16:32 24:32 32:32 48:32 64:32 256:32 "

wrestool -x --raw --type=16 --name=1 "$work/resources.dll" >"$work/version.bin"
strings=$(iconv -c -f UTF-16LE -t UTF-8 <"$work/version.bin" | tr '\0' '\n' | tr -s '\n' | tr '\n' '|')
for pair in "CompanyName|quorvale" "FileDescription|Quorvale" "ProductName|Quorvale" "FileVersion|0.5.7" \
  "ProductVersion|0.5.7"; do
  check "version string $pair" "$(grep -c -F "$pair|" <<<"$strings")" 1
done
# VS_FIXEDFILEINFO: file and product version 0.5.7.0 as two pairs of 32-bit words.
fixed=$(od -An -tu2 -j48 -N16 -v "$work/version.bin" | tr -s ' ')
check "numeric versions" "$fixed" " 5 0 0 7 5 0 0 7"

wrestool -x --raw --type=24 --name=1 "$work/resources.dll" >"$work/manifest.xml"
check "common controls 6" "$(grep -c 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/manifest.xml")" 1
check "per-monitor DPI awareness v2" "$(grep -c '>PerMonitorV2</dpiAwareness>' "$work/manifest.xml")" 1

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

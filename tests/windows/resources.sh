#!/usr/bin/env bash
# Checks the Windows executable's resources as a Windows build links them: builds the configured
# resource script with mingw-w64's windres into a resource-only DLL and reads it back with wrestool.
# Also checks the five bundle icons in icons/ that installers for other systems take, by their sizes.
#   tests/windows/resources.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: tests/windows/resources.sh BUILD_DIR}" && pwd)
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

# The bundle icons. A PNG's width and height are the big-endian words at bytes 16 and 20 (IHDR).
icons=$(cd "$(dirname "$0")/../../icons" && pwd)
png_size() {
  [ -f "$1" ] || { echo missing; return; }
  od -An -tu1 -j16 -N8 -v "$1" | awk '{ printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}
check "icons/32x32.png" "$(png_size "$icons/32x32.png")" 32x32
check "icons/128x128.png" "$(png_size "$icons/128x128.png")" 128x128
check "icons/128x128@2x.png" "$(png_size "$icons/128x128@2x.png")" 256x256
ico_sizes=$(icotool -l "$icons/icon.ico" 2>&1 | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1x\2:\3/p' | tr '\n' ' ')
check "icons/icon.ico sizes at 32 bits" "$ico_sizes" "16x16:32 24x24:32 32x32:32 48x48:32 64x64:32 256x256:32 "
# icon.icns: the image sizes as icns2png lists them where icnsutils is installed; else its header,
# the magic "icns" and the whole file's length as a big-endian word.
icns=$icons/icon.icns
if [ ! -f "$icns" ]; then
  check "icons/icon.icns" missing present
elif command -v icns2png >/dev/null; then
  icns_sizes=$({ icns2png -l "$icns" 2>&1 || true; } | sed -n "s/^ *'[^']*' \([0-9]*\)x[0-9]* .*/\1/p" | sort -nu | tr '\n' ' ')
  check "icons/icon.icns sizes" "$icns_sizes" "16 32 48 128 256 512 "
else
  check "icons/icon.icns magic" "$(head -c4 "$icns")" icns
  check "icons/icon.icns length field" "$(od -An -tu1 -j4 -N4 -v "$icns" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')" "$(stat -c %s "$icns")"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

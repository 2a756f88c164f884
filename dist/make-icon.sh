#!/bin/sh
# Renders the Windows icon, caldrissync.ico, from caldrissync.svg: 16, 24, 32
# and 48 pixels as 32-bit images (the title bar, the taskbar, the Start menu,
# Explorer's lists) and 256 pixels as PNG (Explorer's large views). Run it
# after changing the SVG and commit the result; it needs rsvg-convert
# (librsvg2-bin) and icotool (icoutils).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 256; do
  rsvg-convert -w $size -h $size -o "$work/$size.png" "$here/caldrissync.svg"
done
icotool -c -o "$here/caldrissync.ico" "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" \
  -r "$work/256.png"
icotool -l "$here/caldrissync.ico"

#!/usr/bin/env bash
# Draws the docs pictures with the piece's own renderer: docs/title-font.png (the two
# title lines and the ground text) and docs/contact-sheet.png (a frame of each scene
# kind, each title motion, and the figure with each kind of bolt).
# Usage: tools/stills/make-pictures.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
stills=$build/tools/stills/quorvanthelix-stills
[ -x "$stills" ] || { echo "make-pictures: $stills not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No time stamps in the pictures, so that drawing them again changes no byte.
stamps=(-define png:exclude-chunks=date,time)

"$stills" --font --size 1280x720 "$work/font.ppm"
convert "$work/font.ppm" -trim +repage -bordercolor black -border 24 "${stamps[@]}" "$work/title-font.png"

# name|flags|frame
shots=(
    "blank|0x0000|0"
    "title: first line|0x0100|20"
    "title: both lines|0x0100|40"
    "title: with bolts|0x0100|60"
    "title: slides left|0x0100|85"
    "title: slides right|0x0100|213"
    "title: tips over|0x0100|346"
    "title: grows|0x0100|468"
    "figure: sway|0x0201|20"
    "figure: arms forward|0x0205|50"
    "figure: spin, bone bolts|0x02A3|100"
    "figure: bone bolts|0x0221|36"
    "figure: random bolts|0x0240|40"
    "figure: all bolts|0x02E0|70"
)
frames=()
i=0
for shot in "${shots[@]}"; do
    IFS='|' read -r name flags frame <<<"$shot"
    out=$work/shot$i.ppm
    "$stills" --size 480x270 --flags "$flags" --frame "$frame" "$out"
    frames+=(-label "$name ($flags, frame $frame)" "$out")
    i=$((i + 1))
done
montage -font DejaVu-Sans -background '#202020' -fill '#d0d0d0' -pointsize 13 "${frames[@]}" \
    -tile 4x -geometry +4+4 "${stamps[@]}" "$work/contact-sheet.png"

mv "$work/title-font.png" "$root/docs/title-font.png"
mv "$work/contact-sheet.png" "$root/docs/contact-sheet.png"
echo "wrote docs/title-font.png and docs/contact-sheet.png" >&2

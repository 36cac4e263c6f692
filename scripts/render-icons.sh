#!/usr/bin/env bash
# Renders packaging/velk.svg into the PNG icons the package installs (packaging/icons/SIZE.png).
# The PNGs are committed, so a build needs no renderer; run this after changing the SVG
# (rsvg-convert is in the Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio packaging/velk.svg \
    --output "packaging/icons/$size.png"
done

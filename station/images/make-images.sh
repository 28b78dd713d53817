#!/usr/bin/env bash
# Draws the station's pictures with ImageMagick: the logo, the two port
# indicator icons and the program's icon. Rerun after changing a picture;
# the PNGs are checked in.
set -euo pipefail
cd "$(dirname "$0")"

# Logo, 209 x 65: the board model on a dark blue plate.
convert -size 209x65 xc:none \
  -fill '#1f2f7a' -draw 'roundrectangle 0,0 208,64 10,10' \
  -fill '#5b6fd6' -draw 'roundrectangle 4,4 204,60 8,8' \
  -fill '#1f2f7a' -draw 'roundrectangle 6,6 202,58 7,7' \
  -font DejaVu-Sans-Bold -pointsize 26 -fill white \
  -gravity north -annotate +0+7 'KV-M411' \
  -font DejaVu-Sans -pointsize 12 -fill '#c9d1ff' \
  -gravity south -annotate +0+8 'bench station' \
  -strip PNG32:logo.png

# Port open: a green lamp.
convert -size 32x32 xc:none \
  -fill '#1d6b1d' -draw 'circle 16,16 16,1' \
  -fill '#2fd12f' -draw 'circle 16,16 16,4' \
  -fill '#b8ffb8' -draw 'circle 12,11 12,7' \
  -strip PNG32:port-open.png

# Port closed: a red lamp with a bar across.
convert -size 32x32 xc:none \
  -fill '#7a1414' -draw 'circle 16,16 16,1' \
  -fill '#d93030' -draw 'circle 16,16 16,4' \
  -fill white -draw 'rectangle 8,14 24,18' \
  -strip PNG32:port-closed.png

# Program icon, 256 x 256, in the logo's colours: the board model on a plate.
# The package's smaller icons are scaled from it when the project is built.
convert -size 256x256 xc:none \
  -fill '#1f2f7a' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#5b6fd6' -draw 'roundrectangle 20,20 235,235 32,32' \
  -fill '#1f2f7a' -draw 'roundrectangle 28,28 227,227 28,28' \
  -font DejaVu-Sans-Bold -pointsize 110 -fill white \
  -gravity center -annotate +0-22 'KV' \
  -font DejaVu-Sans-Bold -pointsize 44 -fill '#c9d1ff' \
  -gravity center -annotate +0+62 'M411' \
  -strip PNG32:icon.png

#!/usr/bin/env bash
# Re-makes the pictures in doc/: the sample JPEG converted by quilbex and the
# whole US Letter page rendered by Ghostscript, once as it comes (wider than
# high, so turned to landscape) and once turned a quarter first with jpegtran
# (higher than wide, so upright). Needs ghostscript and libjpeg-turbo-progs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/pictures -DQUILBEX_TESTS=OFF >/dev/null
cmake --build build/pictures >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jpegtran -rotate 90 -trim samples/sample.jpg >"$work/upright.jpg"
render() {  # jpeg png
  SOURCE_DATE_EPOCH=0 build/pictures/quilbex -o "$work/page.eps" "$1" 2>/dev/null
  # The page itself in light gray, then the document on it; 40 dpi keeps the
  # picture small.
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r40 -sPAPERSIZE=letter \
    -dFIXEDMEDIA -o "$2" -c '0.85 setgray clippath fill' -f "$work/page.eps"
}
render samples/sample.jpg doc/page-landscape.png
render "$work/upright.jpg" doc/page-upright.png
echo "made doc/page-landscape.png and doc/page-upright.png"

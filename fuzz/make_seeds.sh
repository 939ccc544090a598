#!/usr/bin/env bash
# Re-makes the seed inputs of the fuzz targets from the repository's sample
# picture and the kinds of header the unit tests build byte by byte.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p seeds/scan seeds/convert seeds/options regressions/scan regressions/convert regressions/options
sample=../samples/sample.jpg
jfif() { printf '\xff\xe0\x00\x10JFIF\x00\x01\x02%b\x00\x00' "$1"; }
sof() { printf '\xff%b\x00\x11\x08\x00\x30\x00\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01' "$1"; }
{
  cp "$sample" seeds/scan/sample.jpg
  head -c 700 "$sample" >seeds/scan/sample-header.jpg
  { printf 'MacBinary-ish prefix\x00\xff\x00'; cat "$sample"; } >seeds/scan/prefixed.jpg
  { printf '\xff\xd8'; jfif '\x01\x01\x2c\x01\x2c'; sof '\xc2'; printf '\xff\xd9'; } >seeds/scan/progressive-300dpi.jpg
  { printf '\xff\xd8'; jfif '\x02\x00\x76\x00\x76'; sof '\xc1'; } >seeds/scan/extended-dpcm.jpg
  { printf '\xff\xd8\xff\xee\x00\x0eAdobe\x00\x64\x00\x00\x00\x00\x02'; printf '\xff\xc0\x00\x14\x08\x00\x10\x00\x10\x04\x01\x11\x00\x02\x11\x00\x03\x11\x00\x04\x11\x00'; } >seeds/scan/adobe-cmyk.jpg
  { printf '\xff\xd8\xff\xfe\x00\x05hi\xff\x00\x12\xff\xff\xd3\xff\x01'; sof '\xc9'; } >seeds/scan/comment-rst-arith.jpg
  { printf '\xff\xd8\xff\xe0\x00\x01'; sof '\xc0'; } >seeds/scan/short-length.jpg
  { printf '\xff\xd8'; printf '\xff\xc0\x00\x11\x0c\x00\x00\x00\x40\x02'; } >seeds/scan/bad-frame.jpg
}
cp seeds/scan/* seeds/convert/
# For -t: a progressive picture with restart markers and a thumbnail in an
# APP1 segment, then marker-like bytes and a second picture after its end.
{
  tmp=$(mktemp -d)
  djpeg -scale 1/4 "$sample" >"$tmp/small.ppm"
  cjpeg -progressive -restart 1 "$tmp/small.ppm" >"$tmp/progressive.jpg"
  cjpeg -quality 30 "$tmp/small.ppm" >"$tmp/thumbnail.jpg"
  size=$(($(stat -c %s "$tmp/thumbnail.jpg") + 8))
  printf '\xff\xd8\xff\xe1%b%bExif\x00\x00' "\\x$(printf %02x $((size >> 8)))" \
    "\\x$(printf %02x $((size & 255)))"
  cat "$tmp/thumbnail.jpg"
  tail -c +3 "$tmp/progressive.jpg"
  printf '\xff\xd9\xff\xd8\xff\xc0\x00\x11\xff\xff\xd9\xff\x00'
  cat "$tmp/thumbnail.jpg"
  rm -r "$tmp"
} >seeds/convert/trailing.jpg
printf -- '-b\0photo.jpg' >seeds/options/binary
printf -- '-bh\0-r72dpi\0-o\0out.eps\0in.jpg' >seeds/options/grouped
printf -- '-r\0 -1.5e3\0--\0-x' >seeds/options/negative
printf -- '-r\0infinity\0-r\0nan(1)\0-r\00x1p4' >seeds/options/words
printf -- '-b-h\0-\0-:' >seeds/options/dashes
printf -- '-r\0' >seeds/options/missing-argument

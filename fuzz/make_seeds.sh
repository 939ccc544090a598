#!/usr/bin/env bash
# Re-makes the seed inputs of the fuzz targets from the repository's sample
# picture and the kinds of header the unit tests build byte by byte.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p seeds/scan seeds/convert seeds/options seeds/transcode regressions/scan regressions/convert \
  regressions/options regressions/transcode
sample=../samples/sample.jpg
jfif() { printf '\xff\xe0\x00\x10JFIF\x00\x01\x02%b\x00\x00' "$1"; }
sof() { printf '\xff%b\x00\x11\x08\x00\x30\x00\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01' "$1"; }
# An APP1 segment around the body that printf makes of $1, with its length.
app1() {
  local body n
  body=$(mktemp)
  printf "$1" >"$body"
  n=$(($(wc -c <"$body") + 2))
  printf '\xff\xe1'; printf "\\x$(printf %02x $((n >> 8)))\\x$(printf %02x $((n & 255)))"
  cat "$body"
  rm -f "$body"
}
# EXIF blocks: one IFD0 entry, Orientation (0x0112) SHORT 1 with the value
# put in place of VALUE, in each byte order.
exif_ii='Exif\x00\x00II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00VALUE\x00\x00\x00\x00\x00\x00\x00'
exif_mm='Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00VALUE\x00\x00\x00\x00\x00\x00'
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
  { printf '\xff\xd8'; app1 "${exif_ii/VALUE/\\x06}"; sof '\xc0'; } >seeds/scan/exif-intel-6.jpg
  # Big-endian, an XMP APP1 first, then IFD0 (Orientation 8) linked to IFD1,
  # which points at a thumbnail: a JPEG stream with markers of its own.
  { printf '\xff\xd8'; app1 'http://ns.adobe.com/xap/1.0/\x00<x/>'
    app1 'Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x02\x01\x0f\x00\x02\x00\x00\x00\x04Cam\x00\x01\x12\x00\x03\x00\x00\x00\x01\x00\x08\x00\x00\x00\x00\x00\x26\x00\x02\x02\x01\x00\x04\x00\x00\x00\x01\x00\x00\x00\x44\x02\x02\x00\x04\x00\x00\x00\x01\x00\x00\x00\x11\x00\x00\x00\x00\xff\xd8\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00\xff\xd9'
    sof '\xc0'; } >seeds/scan/exif-motorola-8-thumbnail.jpg
  # Broken blocks: IFD0 beyond the block, a directory of 65535 entries that
  # ends early, a bad magic number, an out-of-range value, a SHORT pair, and
  # a block cut off by the end of the file.
  { printf '\xff\xd8'; app1 'Exif\x00\x00II\x2a\x00\xf0\xff\xff\xff\x01\x00'
    app1 'Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\xff\xff\x01\x12\x00\x03\x00\x00\x00\x01\x00\x03'
    sof '\xc0'; } >seeds/scan/exif-broken-offsets.jpg
  { printf '\xff\xd8'; app1 'Exif\x00\x00II\x2b\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00'
    sof '\xc0'; } >seeds/scan/exif-bad-magic.jpg
  { printf '\xff\xd8'; app1 "${exif_mm/VALUE/\\x09}"; sof '\xc0'; } >seeds/scan/exif-value-9.jpg
  { printf '\xff\xd8'; app1 'Exif\x00\x00II\x2a\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x02\x00\x00\x00\x06\x00\x06\x00'
    sof '\xc0'; } >seeds/scan/exif-two-shorts.jpg
  { printf '\xff\xd8\xff\xe1\x01\x00'; printf "${exif_ii/VALUE/\\x03}"; } >seeds/scan/exif-truncated.jpg
}
# ICC profiles in APP2 segments: a profile of 300 bytes (its size field
# first) whole, split in three out of order, with a part missing, with
# counts that disagree, and a part cut off by the end of the file.
app2() {
  local body n
  body=$(mktemp)
  { printf 'ICC_PROFILE\x00%b%b' "$1" "$2"; cat "$3"; } >"$body"
  n=$(($(wc -c <"$body") + 2))
  printf '\xff\xe2'; printf "\\x$(printf %02x $((n >> 8)))\\x$(printf %02x $((n & 255)))"
  cat "$body"
  rm -f "$body"
}
{
  tmp=$(mktemp -d)
  { printf '\x00\x00\x01\x2cqbx\x00\x02\x10\x00\x00mntrRGB XYZ '; head -c 276 /dev/zero; } >"$tmp/profile"
  head -c 100 "$tmp/profile" >"$tmp/a"
  tail -c +101 "$tmp/profile" | head -c 100 >"$tmp/b"
  tail -c +201 "$tmp/profile" >"$tmp/c"
  { printf '\xff\xd8'; jfif '\x01\x00\x48\x00\x48'; app2 '\x01' '\x01' "$tmp/profile"; sof '\xc0'; } >seeds/scan/icc-whole.jpg
  { printf '\xff\xd8'; app2 '\x03' '\x03' "$tmp/c"; app2 '\x01' '\x03' "$tmp/a"
    app2 '\x02' '\x03' "$tmp/b"; sof '\xc0'; } >seeds/scan/icc-split-out-of-order.jpg
  { printf '\xff\xd8'; app2 '\x01' '\x03' "$tmp/a"; app2 '\x03' '\x03' "$tmp/c"; sof '\xc0'; } >seeds/scan/icc-part-missing.jpg
  { printf '\xff\xd8'; app2 '\x01' '\x02' "$tmp/a"; app2 '\x02' '\x03' "$tmp/b"; sof '\xc0'; } >seeds/scan/icc-counts-disagree.jpg
  { printf '\xff\xd8'; app2 '\x01' '\x01' "$tmp/profile"; } | head -c 120 >seeds/scan/icc-cut-off.jpg
  rm -r "$tmp"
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
# For -B and --verify: small real pictures, progressive and arithmetic-coded
# (sequential and progressive), gray and colour, one with restart markers,
# and one cut off in its last scan.
{
  tmp=$(mktemp -d)
  djpeg -scale 1/8 "$sample" >"$tmp/tiny.ppm"
  cjpeg -quality 50 "$tmp/tiny.ppm" >"$tmp/tiny.jpg"
  cjpeg -quality 50 -grayscale -restart 1 "$tmp/tiny.ppm" >"$tmp/gray.jpg"
  jpegtran -progressive "$tmp/tiny.jpg" >seeds/transcode/progressive.jpg
  jpegtran -arithmetic "$tmp/gray.jpg" >seeds/transcode/arithmetic-gray-restart.jpg
  jpegtran -arithmetic -progressive "$tmp/tiny.jpg" >seeds/transcode/arithmetic-progressive.jpg
  cp "$tmp/tiny.jpg" seeds/transcode/baseline.jpg
  head -c -40 seeds/transcode/progressive.jpg >seeds/transcode/cut-progressive.jpg
  rm -r "$tmp"
}
printf -- '-b\0photo.jpg' >seeds/options/binary
printf -- '-bh\0-r72dpi\0-o\0out.eps\0in.jpg' >seeds/options/grouped
printf -- '-r\0 -1.5e3\0--\0-x' >seeds/options/negative
printf -- '-r\0infinity\0-r\0nan(1)\0-r\00x1p4' >seeds/options/words
printf -- '-b-h\0-\0-:' >seeds/options/dashes
printf -- '-r\0' >seeds/options/missing-argument

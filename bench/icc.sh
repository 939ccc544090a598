#!/usr/bin/env bash
# The cost of -i: one 12-megapixel photo with an Adobe RGB profile and one
# with a CMYK profile (Ghostscript's SWOP profile, 187 KB, in three APP2
# segments), each converted with and without -i (median wall time and peak
# memory of RUNS runs); then -d on FILES small files that carry the same
# Adobe RGB profile, and on FILES that carry the same CMYK profile, with and
# without -i. Prints the figures, the processor count and the load.
# Run by hand:
#   bash bench/icc.sh          (RUNS=7 FILES=1000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-7}
files=${FILES:-1000}
adobe=/usr/share/color/icc/colord/AdobeRGB1998.icc
cmyk=/usr/share/color/icc/ghostscript/default_cmyk.icc
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quilbex-bench-icc.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in cmake g++ cjpeg jpgicc gs /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "icc: $tool is missing (Debian packages cmake, g++, libjpeg-turbo-progs, liblcms2-utils, ghostscript, time)" >&2
    exit 1
  fi
done
for profile in "$adobe" "$cmyk"; do
  if [ ! -r "$profile" ]; then
    echo "icc: $profile is missing (Debian packages colord-data, ghostscript)" >&2
    exit 1
  fi
done

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUILBEX_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target quilbex >/dev/null
q=$PWD/build/bench/quilbex
echo "processors: $(nproc); load before: $(uptime)"

# The sample photo drawn at 4000x3000 by Ghostscript, encoded at quality 90,
# then converted into each profile by Little CMS with the profile embedded.
"$q" -u -r 72 samples/sample.jpg >"$work/sample.eps" 2>/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -g4000x3000 -dEPSFitPage \
  -o "$work/big.ppm" "$work/sample.eps"
cjpeg -quality 90 "$work/big.ppm" >"$work/big.jpg"
jpgicc -o"$adobe" -e "$work/big.jpg" "$work/big-adobe.jpg" >/dev/null 2>&1
jpgicc -o"$cmyk" -e "$work/big.jpg" "$work/big-cmyk.jpg" >/dev/null 2>&1

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Median seconds and median peak KB of runs of one command.
measure() {
  local i
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/one" "$@" >/dev/null 2>&1
    cat "$work/one" >>"$work/times"
  done
  printf '%6.3f s %8s KB' "$(cut -d' ' -f1 "$work/times" | median)" \
    "$(cut -d' ' -f2 "$work/times" | median)"
}

for photo in adobe cmyk; do
  in=$work/big-$photo.jpg
  printf 'photo 12 MP %-5s (%s bytes):  without -i %s   with -i %s\n' "$photo" \
    "$(stat -c %s "$in")" "$(measure "$q" -o "$work/out.eps" "$in")" \
    "$(measure "$q" -i -o "$work/out.eps" "$in")"
done

# FILES copies of a 200x150 picture with the profile.
{
  printf 'P6\n200 150\n255\n'
  head -c $((200 * 150 * 3)) /dev/urandom
} | cjpeg -quality 95 >"$work/small.jpg"
for photo in adobe cmyk; do
  profile=$adobe
  [ "$photo" = cmyk ] && profile=$cmyk
  rm -rf "$work/in" "$work/out"
  mkdir -p "$work/in" "$work/out"
  jpgicc -o"$profile" -e "$work/small.jpg" "$work/small-$photo.jpg" >/dev/null 2>&1
  for ((i = 0; i < files; i++)); do cp "$work/small-$photo.jpg" "$work/in/photo$i.jpg"; done
  printf -- '-d %s files %-5s: without -i %s   with -i %s\n' "$files" "$photo" \
    "$(measure "$q" -d "$work/out" "$work"/in/*.jpg)" \
    "$(measure "$q" -i -d "$work/out" "$work"/in/*.jpg)"
  printf -- '-d %s files %-5s, -j 1: without -i %s   with -i %s\n' "$files" "$photo" \
    "$(measure "$q" -j 1 -d "$work/out" "$work"/in/*.jpg)" \
    "$(measure "$q" -i -j 1 -d "$work/out" "$work"/in/*.jpg)"
done
echo "load after: $(uptime)"

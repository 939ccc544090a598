#!/usr/bin/env bash
# -B and --verify on a 24-megapixel progressive photo: quilbex -B in one
# process against jpegtran -copy all followed by the plain conversion (wall
# time and peak memory of each process, by /usr/bin/time), and the cost of
# --verify per megapixel on the baseline and the progressive picture.
# Input in the page cache, output to /dev/null, median of RUNS runs. Run by
# hand:
#   RUNS=5 bash bench/baseline.sh
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quilbex-baseline-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for tool in cmake perl djpeg cjpeg jpegtran /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "baseline: $tool is missing (Debian packages cmake, perl, libjpeg-turbo-progs, time)" >&2
    exit 1
  fi
done
cmake -S . -B build/bench-baseline -DCMAKE_BUILD_TYPE=Release -DQUILBEX_TESTS=OFF >/dev/null
cmake --build build/bench-baseline -j "$(nproc)" >/dev/null
q=$PWD/build/bench-baseline/quilbex
echo "load before: $(uptime)"

# A photo of 6080 by 4080 pixels (24.8 megapixels): the sample picture
# decoded at twice its size and laid 19 times across and 17 times down,
# saved at quality 90 in 4:2:0, baseline and progressive.
djpeg -scale 2/1 samples/sample.jpg >"$work/tile.ppm"
perl -e '
  binmode STDIN; binmode STDOUT; local $/; my $p = <STDIN>;
  $p =~ s/^P6\s+(\d+)\s+(\d+)\s+255\s//s or die "not a PPM";
  my ($w, $h) = ($1, $2); my ($across, $down) = (19, 17);
  print "P6\n", $w * $across, " ", $h * $down, "\n255\n";
  for (1 .. $down) {
    for my $y (0 .. $h - 1) { print substr($p, $y * $w * 3, $w * 3) x $across; }
  }' <"$work/tile.ppm" >"$work/photo.ppm"
cjpeg -quality 90 "$work/photo.ppm" >"$work/baseline.jpg"
jpegtran -copy all -progressive "$work/baseline.jpg" >"$work/progressive.jpg"
rm "$work/photo.ppm"
megapixels=$(perl -e 'printf "%.1f", 6080 * 4080 / 1e6')
echo "photo: 6080x4080 ($megapixels megapixels), baseline $(stat -c %s "$work/baseline.jpg") bytes, progressive $(stat -c %s "$work/progressive.jpg") bytes"

# Runs a command RUNS times; prints the median wall time and the median
# processor time (user and system, which a busy machine disturbs less) in
# milliseconds, and the median peak resident memory in MiB.
measure() {
  local i times=() cpu=() rss=()
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>&1
    read -r t m u s <"$work/time"
    times+=("$t")
    cpu+=("$(perl -e 'print $ARGV[0] + $ARGV[1]' "$u" "$s")")
    rss+=("$m")
  done
  local mt mc mm
  mt=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  mc=$(printf '%s\n' "${cpu[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  mm=$(printf '%s\n' "${rss[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  perl -e 'printf "%7.0f ms %7.0f ms cpu %7.1f MiB", $ARGV[0] * 1000, $ARGV[1] * 1000,
           $ARGV[2] / 1024' "$mt" "$mc" "$mm"
}

cd "$work"
cat baseline.jpg progressive.jpg >/dev/null
echo "-B against jpegtran and the plain conversion (median of $runs runs):"
echo "  quilbex -B progressive.jpg                 $(measure "$q" -B progressive.jpg)"
echo "  jpegtran -copy all progressive.jpg         $(measure sh -c 'jpegtran -copy all progressive.jpg >made.jpg')"
echo "  quilbex made.jpg                           $(measure "$q" made.jpg)"
echo "  both, in one shell                         $(measure sh -c "jpegtran -copy all progressive.jpg >made.jpg && '$q' made.jpg")"
echo "  quilbex -B -b progressive.jpg              $(measure "$q" -B -b progressive.jpg)"
# -B writes Huffman tables made for the picture, as jpegtran does with
# -optimize: the same work.
echo "  jpegtran -copy all -optimize progressive.jpg $(measure sh -c 'jpegtran -copy all -optimize progressive.jpg >made.jpg')"
echo "  both, with -optimize                       $(measure sh -c "jpegtran -copy all -optimize progressive.jpg >made.jpg && '$q' made.jpg")"
echo "--verify (median of $runs runs):"
for f in baseline progressive; do
  plain=$(measure "$q" $f.jpg)
  verified=$(measure "$q" --verify $f.jpg)
  echo "  quilbex $f.jpg                     $plain"
  echo "  quilbex --verify $f.jpg            $verified"
  # From the processor times.
  perl -e 'my ($a) = $ARGV[0] =~ /ms\s+(\d+) ms cpu/; my ($b) = $ARGV[1] =~ /ms\s+(\d+) ms cpu/;
           printf "  --verify costs %.1f ms per megapixel on the %s picture\n",
                  ($b - $a) / $ARGV[2], $ARGV[3]' "$plain" "$verified" "$megapixels" "$f"
done
echo "load after: $(uptime)"

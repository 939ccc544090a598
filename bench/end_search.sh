#!/usr/bin/env bash
# Times the search for the end of the picture: quilbex with and without -t
# on large pictures with and without data after them, and, when BASE names
# a git revision, the same runs of that revision's quilbex (built from a
# copy of it), so that the cost of the search on runs without -t shows.
# Input in the page cache, output to /dev/null, commands interleaved, median
# wall time in milliseconds of RUNS runs. Run by hand:
#   BASE=c347aa0 RUNS=11 bash bench/end_search.sh
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-11}
# The inputs (about 750 MB) go into a folder of their own, removed however
# the script ends.
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quilbex-end-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for tool in cmake perl; do
  if ! command -v "$tool" >/dev/null; then
    echo "end_search: $tool is missing (Debian packages cmake, perl)" >&2
    exit 1
  fi
done
cmake -S . -B build/bench-end -DCMAKE_BUILD_TYPE=Release -DQUILBEX_TESTS=OFF >/dev/null
cmake --build build/bench-end -j "$(nproc)" >/dev/null
q=$PWD/build/bench-end/quilbex
base=""
if [ -n "${BASE:-}" ]; then
  mkdir -p "$work/base"
  git archive "$BASE" | tar -x -C "$work/base"
  cmake -S "$work/base" -B "$work/base/build" -DCMAKE_BUILD_TYPE=Release \
    -DQUILBEX_TESTS=OFF >/dev/null
  cmake --build "$work/base/build" -j "$(nproc)" >/dev/null
  base=$work/base/build/quilbex
fi
echo "load before: $(uptime)"

# A picture of a given size in MiB that the search must walk to its end: a
# real header up to the end of its SOS segment, then random entropy-coded
# data with every 0xFF stuffed and a restart marker every 4 KiB, then EOI.
# A fair stand-in for a large photo, with a 0xFF about every 256 bytes.
header=$work/header.jpg
perl -e '
  binmode STDIN; binmode STDOUT; local $/; my $j = <STDIN>; my $i = 2;
  while ($i + 4 <= length $j) {
    my ($ff, $code, $length) = unpack("CCn", substr($j, $i, 4));
    $i += 2 + $length;
    last if $code == 0xDA;
  }
  print substr($j, 0, $i);' <samples/sample.jpg >"$header"
picture() {  # size in MiB
  local f=$work/picture$1.jpg
  if [ ! -f "$f" ]; then
    { cat "$header"
      head -c $(($1 * 1024 * 1024)) /dev/urandom | perl -e '
        binmode STDIN; binmode STDOUT; my $n = 0;
        while (read(STDIN, my $b, 4096)) { $b =~ s/\xFF/\xFF\x00/g;
          print $b, pack("CC", 0xFF, 0xD0 + $n++ % 8); }'
      printf '\377\331'; } >"$f"
  fi
  echo "$f"
}
# The picture, then more data after its end (a video, say): random bytes.
with_after() {  # picture-MiB after-MiB
  local f=$work/picture$1-after$2.jpg
  if [ ! -f "$f" ]; then
    { cat "$(picture "$1")"; head -c $(($2 * 1024 * 1024)) /dev/urandom; } >"$f"
  fi
  echo "$f"
}

declare -A times
measure() {
  local cmds=("$@") n=$# r i c start end
  for c in "${cmds[@]}"; do times[$c]=""; done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do
      c=${cmds[$(((r + i) % n))]}
      start=$EPOCHREALTIME
      $c >/dev/null 2>&1
      end=$EPOCHREALTIME
      times[$c]+="$(( (${end/./} - ${start/./}) )) "
    done
  done
}
median_ms() {
  tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n |
    awk '{v[NR]=$1} END {m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.2f", m / 1000}'
}

echo "| input | encoding | base ms | quilbex ms | quilbex -t ms | quilbex / base | -t / quilbex |"
echo "|---|---|---:|---:|---:|---:|---:|"
for input in "8 0" "8 24" "64 0" "64 64" "512 0"; do
  set -- $input
  if [ "$2" -eq 0 ]; then f=$(picture "$1"); else f=$(with_after "$1" "$2"); fi
  cat "$f" >/dev/null
  for opt in -b "" -h; do
    cmds=("$q $opt $f" "$q $opt -t $f")
    [ -n "$base" ] && cmds+=("$base $opt $f")
    measure "${cmds[@]}"
    qm=$(median_ms "$q $opt $f"); tm=$(median_ms "$q $opt -t $f")
    bm=-; ratio=-
    if [ -n "$base" ]; then
      bm=$(median_ms "$base $opt $f")
      ratio=$(awk -v a="$qm" -v b="$bm" 'BEGIN {printf "%.2f", a / b}')
    fi
    echo "| $1 MiB picture + $2 MiB after | ${opt:-base-85} | $bm | $qm | $tm | $ratio |" \
      "$(awk -v a="$tm" -v b="$qm" 'BEGIN {printf "%.2f", a / b}') |"
  done
done
echo "load after: $(uptime)"

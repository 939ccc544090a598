#!/usr/bin/env bash
# Times quilbex against standard tools that do the same kind of work, on the
# same input files in the page cache, with the runs interleaved, and prints
# a table (Markdown) of medians, ratios and peak memory. quilbex runs twice
# over: as built by default (vector kernels, chosen at run time) and built
# with QUILBEX_SIMD=OFF (scalar kernels only). Needs Google Benchmark
# (Debian libbenchmark-dev) for the encoder benchmarks. Run by hand:
#   bash bench/compare.sh            (RUNS=15 SIZES="1 64 512" by default)
# The input files go into a fresh folder under BENCH_DIR (else TMPDIR, else
# /tmp), removed with everything in it when the script ends, however it
# ends; the two builds stay in build/bench and build/bench-scalar.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-15}
sizes=${SIZES:-"1 64 512"}

for tool in cmake g++ /usr/bin/time basenc; do
  if ! command -v "$tool" >/dev/null; then
    echo "compare: $tool is missing (Debian packages cmake, g++, time, coreutils)" >&2
    exit 1
  fi
done

if ! cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUILBEX_TESTS=OFF \
  -DQUILBEX_BENCH=ON >/dev/null; then
  echo "compare: cannot configure the benchmarks (is Google Benchmark, Debian package libbenchmark-dev, installed?)" >&2
  exit 1
fi
cmake --build build/bench -j "$(nproc)" >/dev/null
cmake -S . -B build/bench-scalar -DCMAKE_BUILD_TYPE=Release -DQUILBEX_TESTS=OFF \
  -DQUILBEX_SIMD=OFF >/dev/null
cmake --build build/bench-scalar -j "$(nproc)" >/dev/null
q=$PWD/build/bench/quilbex
qs=$PWD/build/bench-scalar/quilbex
echo "load before: $(uptime)"

work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quilbex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A real JPEG header (up to its frame header) followed by random bytes: a fair
# stand-in for entropy-coded data, which has no structure an encoder could use.
header=$work/header.jpg
head -c 600 samples/sample.jpg >"$header"
make_input() {  # size in MiB
  local f=$work/in$1.jpg
  if [ ! -f "$f" ]; then
    { cat "$header"; head -c $(($1 * 1024 * 1024)) /dev/urandom; } >"$f"
  fi
  echo "$f"
}

# Median wall time in milliseconds of each command. The commands run in turn,
# one run of each per round, and each round starts one command further on, so
# that drift and the after-effects of the previous run hit all alike. Before a
# run that writes a file, the dirty pages of earlier runs are written back
# (untimed), so no run pays for another's writeback.
declare -A times
measure() {  # output-target command...
  local target=$1; shift
  local cmds=("$@") n=$# r i c start end
  for c in "${cmds[@]}"; do times[$c]=""; done
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do
      c=${cmds[$(((r + i) % n))]}
      [ "$target" = /dev/null ] || { : >"$target"; sync; }
      start=$EPOCHREALTIME
      $c >"$target" 2>/dev/null
      end=$EPOCHREALTIME
      times[$c]+="$(( (${end/./} - ${start/./}) )) "
    done
  done
}
median_ms() {  # command
  tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n |
    awk '{v[NR]=$1} END {m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; printf "%.2f", m / 1000}'
}

echo "| input | output | quilbex | vector ms | scalar ms | reference | ref ms | ratio | scalar ratio | target |"
echo "|---|---|---|---:|---:|---|---:|---:|---:|---|"
# input output label quilbex-command scalar-command ("" for none)
# reference-label reference-command target ("" for none)
row() {
  local qm sm rm ratio sratio verdict
  qm=$(median_ms "$4"); rm=$(median_ms "$7")
  ratio=$(awk -v a="$qm" -v b="$rm" 'BEGIN {printf "%.2f", a / b}')
  sm=-; sratio=-
  if [ -n "$5" ]; then
    sm=$(median_ms "$5")
    sratio=$(awk -v a="$sm" -v b="$rm" 'BEGIN {printf "%.2f", a / b}')
  fi
  verdict=-
  if [ -n "$8" ]; then
    verdict="<= $8 $(awk -v r="$ratio" -v t="$8" 'BEGIN {print (r <= t) ? "met" : "MISSED"}')"
  fi
  echo "| $1 | $2 | $3 | $qm | $sm | $6 | $rm | $ratio | $sratio | $verdict |"
}

tiny=$PWD/samples/sample.jpg
out=$work/out.eps
for target in /dev/null "$out"; do
  label=$([ "$target" = /dev/null ] && echo /dev/null || echo file)
  measure "$target" "$q -b $tiny" "cat $tiny"
  row "$(stat -c %s "$tiny") B JPEG" "$label" "-b" "$q -b $tiny" "" "cat" "cat $tiny" 1.5
done
for size in $sizes; do
  f=$(make_input "$size")
  cat "$f" >/dev/null
  for target in /dev/null "$out"; do
    label=$([ "$target" = /dev/null ] && echo /dev/null || echo file)
    measure "$target" "$q -b $f" "cat $f" "$q $f" "$qs $f" "base64 $f" "$q -h $f" "$qs -h $f" \
      "basenc --base16 $f"
    # The ratios to cat have targets for large inputs sent to /dev/null,
    # where nothing but the program itself is timed.
    big=""
    [ "$target" = /dev/null ] && [ "$size" -ge 64 ] && big=1
    row "$size MiB" "$label" "-b" "$q -b $f" "" "cat" "cat $f" "$([ -n "$big" ] && echo 1.0 || echo 1.1)"
    row "$size MiB" "$label" "base-85" "$q $f" "$qs $f" "cat" "cat $f" "${big:+2.5}"
    row "$size MiB" "$label" "base-85" "$q $f" "$qs $f" "base64" "base64 $f" 0.8
    row "$size MiB" "$label" "-h" "$q -h $f" "$qs -h $f" "cat" "cat $f" "${big:+1.3}"
    row "$size MiB" "$label" "-h" "$q -h $f" "$qs -h $f" "basenc --base16" "basenc --base16 $f" 0.5
  done
done
rm -f "$out"

# Peak resident memory: the same for a small and a very large input. The
# large one is sparse (a header, then zero bytes), so it needs no real disk
# space; it holds 2147483647 bytes, the most that binary mode carries.
big=$work/big.jpg
cp "$header" "$big"
truncate -s 2147483647 "$big"
small=$(make_input 1)
for opt in -b "" -h; do
  s=$(/usr/bin/time -f %M "$q" $opt "$small" 2>&1 >/dev/null | tail -1)
  b=$(/usr/bin/time -f %M "$q" $opt "$big" 2>&1 >/dev/null | tail -1)
  printf 'peak RSS %-3s 1 MiB input: %6s KiB   2 GiB - 1 B input: %6s KiB\n' "${opt:-a85}" "$s" "$b"
done
rm -f "$big"

echo
echo "encoders on data in memory, per kernel path (Block: the block encoder on"
echo "256 KiB; Stage: the base-85 kernel without line breaks; Stream: 16 MiB"
echo "from a temporary file to /dev/null):"
build/bench/bench/encoders_bench --benchmark_min_time=0.2 2>/dev/null | grep BM_
echo "load after: $(uptime)"

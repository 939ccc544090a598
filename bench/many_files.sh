#!/usr/bin/env bash
# Many small files: quilbex -d against a shell loop of single runs and
# against xargs -P with as many processes as processors, on 1,000 small
# JPEG files (about 32 KB, made with cjpeg) in the page cache; and the cost
# of each file beside cat of the same files: wall and processor (user +
# system) seconds of quilbex -d -j 1 and of one -f ps document, and the
# system calls per file that strace -c counts (when strace is installed).
# Prints the median of each way, the ratios, the processor and the load.
# Run by hand:
#   bash bench/many_files.sh          (RUNS=5 FILES=1000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
files=${FILES:-1000}
# The inputs and documents go into a folder of their own, removed however
# the script ends.
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quilbex-bench-many.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in cmake g++ cjpeg xargs; do
  if ! command -v "$tool" >/dev/null; then
    echo "many_files: $tool is missing (Debian packages cmake, g++, libjpeg-turbo-progs, findutils)" >&2
    exit 1
  fi
done

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUILBEX_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target quilbex >/dev/null
q=$PWD/build/bench/quilbex
processors=$(nproc)
echo "processor: $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ //') ($processors usable)"
echo "load before: $(uptime)"

# 100 different pictures of noise, 220x160 pixels at quality 92 (about 32
# KB each), copied to the file names.
mkdir -p "$work/in" "$work/src"
for ((k = 0; k < 100; k++)); do
  {
    printf 'P6\n220 160\n255\n'
    head -c $((220 * 160 * 3)) /dev/urandom
  } | cjpeg -quality 92 >"$work/src/$k.jpg"
done
for ((i = 0; i < files; i++)); do
  cp "$work/src/$((i % 100)).jpg" "$work/in/photo$i.jpg"
done
names=()
for ((i = 0; i < files; i++)); do names+=("photo$i"); done
inputs=("${names[@]/#/$work/in/}")
inputs=("${inputs[@]/%/.jpg}")
bytes=$(du -sb "$work/in" | cut -f1)

loop() {
  local name
  for name in "${names[@]}"; do
    "$q" -o "$work/out/$name.eps" "$work/in/$name.jpg" 2>/dev/null
  done
}
parallel() {
  local name
  for name in "${names[@]}"; do
    printf -- '-o\0%s\0%s\0' "$work/out/$name.eps" "$work/in/$name.jpg"
  done | xargs -0 -n 3 -P "$processors" "$q" 2>/dev/null
}
directory() {
  "$q" -d "$work/out" "${inputs[@]}" 2>/dev/null
}

# Each round runs the three ways in turn, each into an empty folder, after
# the documents of the previous one are written back (untimed).
declare -A times
ways=(loop parallel directory)
for ((r = 0; r < runs; r++)); do
  for ((i = 0; i < 3; i++)); do
    way=${ways[$(((r + i) % 3))]}
    rm -rf "$work/out" && mkdir -p "$work/out" && sync
    start=$EPOCHREALTIME
    $way
    end=$EPOCHREALTIME
    count=$(find "$work/out" -name '*.eps' | wc -l)
    if [ "$count" -ne "$files" ]; then
      echo "many_files: $way made $count documents of $files" >&2
      exit 1
    fi
    times[$way]+="$(awk "BEGIN {print $end - $start}") "
  done
done
rm -rf "$work/out"

# The cost of each file beside the floor, cat of the same files into one
# file: median wall and processor seconds over the runs, and the system
# calls per file.
cost() {  # command...
  local walls=() cpus=() r wall user sys
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/out" "$work/copy" "$work/doc.ps" && mkdir -p "$work/out" && sync
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1
    read -r wall user sys <"$work/time"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')")
  done
  local calls=-
  if command -v strace >/dev/null; then
    rm -rf "$work/out" "$work/copy" "$work/doc.ps" && mkdir -p "$work/out"
    strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1
    calls=$(awk -v n="$files" '$NF == "total" { printf "%.1f", $(NF - 2) / n }' "$work/strace")
  fi
  printf '%s %s %s\n' "$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" \
    "$(printf '%s\n' "${cpus[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" "$calls"
}
if [ -x /usr/bin/time ]; then
  catCost=$(cost sh -c 'cat "$@" >"$0"' "$work/copy" "${inputs[@]}")
  dCost=$(cost "$q" -d "$work/out" -j 1 "${inputs[@]}")
  psCost=$(cost "$q" -f ps -o "$work/doc.ps" "${inputs[@]}")
fi
rm -rf "$work/out" "$work/copy" "$work/doc.ps"

median() { tr ' ' '\n' | grep . | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
directoryTime=$(echo "${times[directory]}" | median)
echo
echo "$files files, $((bytes / files / 1024)) KiB each on average, $processors processors, median of $runs runs"
echo
echo "| way | seconds | files per second | -d faster by |"
echo "|---|---|---|---|"
for way in loop parallel directory; do
  t=$(echo "${times[$way]}" | median)
  case $way in
    loop) label="shell loop of single runs" ;;
    parallel) label="xargs -P $processors, one run per file" ;;
    directory) label="quilbex -d (-j $processors)" ;;
  esac
  awk -v label="$label" -v t="$t" -v files="$files" -v d="$directoryTime" \
    'BEGIN {printf "| %s | %.2f | %.0f | %.1fx |\n", label, t, files / t, t / d}'
done

if [ -n "${catCost:-}" ]; then
  read -r cw cc ck <<<"$catCost"
  echo
  echo "| the same $files files | wall s | cpu s | cpu against cat | system calls per file |"
  echo "|---|---|---|---|---|"
  for way in cat d ps; do
    case $way in
      cat) label="cat into one file"; figures=$catCost ;;
      d) label="quilbex -d -j 1"; figures=$dCost ;;
      ps) label="quilbex -f ps, one document"; figures=$psCost ;;
    esac
    read -r w c k <<<"$figures"
    awk -v label="$label" -v w="$w" -v c="$c" -v k="$k" -v cc="$cc" \
      'BEGIN {printf "| %s | %.3f | %.3f | %.1fx | %s |\n", label, w, c, (cc > 0 ? c / cc : 0), k}'
  done
fi
echo
echo "load after: $(uptime)"

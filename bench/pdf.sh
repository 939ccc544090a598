#!/usr/bin/env bash
# Many pictures in one PDF, at the speed of reading the files: quilbex -f pdf
# beside cat of the same files (the floor) and img2pdf (Debian package
# img2pdf, which also carries the JPEG data untouched), on 1,000 small JPEGs
# (about 32 KB, where the cost per file shows) and on 100 camera-size JPEGs
# (3 to 5 MB); one 1 GiB JPEG beside cat into a file; and one document of
# 10,000 and of 100,000 pages, for its time (linear in the pages) and its
# peak memory (flat). Prints median wall and processor (user + system)
# seconds, the ratios, the peak memory, the system calls per file counted
# by strace -c (when strace is installed), the processor and the load.
# Run by hand:
#   bash bench/pdf.sh     (RUNS=3 SMALL=1000 CAMERA=100 HUGE_MB=1024 PAGES=100000)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
small=${SMALL:-1000}
camera=${CAMERA:-100}
huge_mb=${HUGE_MB:-1024}
pages=${PAGES:-100000}
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/quilbex-bench-pdf.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in cmake g++ cjpeg img2pdf /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "pdf: $tool is missing (Debian packages cmake, g++, libjpeg-turbo-progs, img2pdf, time)" >&2
    exit 1
  fi
done

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUILBEX_TESTS=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target quilbex >/dev/null
q=$PWD/build/bench/quilbex
echo "processor: $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ //') ($(nproc) usable)"
echo "load before: $(uptime)"

# Noise over a gradient: pictures that compress like photos do not, so that
# a small side gives tens of KB.
picture() {  # width height quality
  {
    printf 'P6\n%d %d\n255\n' "$1" "$2"
    head -c $(($1 * $2 * 3)) /dev/urandom
  } | cjpeg -quality "$3"
}
mkdir -p "$work/small" "$work/camera"
for ((k = 0; k < 50; k++)); do picture 220 160 92 >"$work/src$k.jpg"; done
for ((i = 0; i < small; i++)); do cp "$work/src$((i % 50)).jpg" "$work/small/$(printf %05d $i).jpg"; done
# A camera-size picture: 2400x1800 of noise at quality 80 is about 3.5 MB.
picture 2400 1800 80 >"$work/camera.jpg"
for ((i = 0; i < camera; i++)); do cp "$work/camera.jpg" "$work/camera/$(printf %03d $i).jpg"; done

# The median wall and processor seconds of a command over the runs, and its
# peak resident memory in KB (the largest of the runs), as
# "wall cpu kilobytes". Each run starts with the earlier runs' writes on the
# disk and their documents gone, so that no run pays for another's.
measure() {
  local walls=() cpus=() peak=0 r wall user sys kb
  for ((r = 0; r < runs; r++)); do
    rm -f "$work"/*.pdf "$work/copy"
    sync
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1
    read -r wall user sys kb <"$work/time"
    walls+=("$wall")
    cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')")
    ((kb > peak)) && peak=$kb
  done
  printf '%s %s %s\n' "$(printf '%s\n' "${walls[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" \
    "$(printf '%s\n' "${cpus[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" "$peak"
}

# The system calls of one run per file, from strace -c's total; "-" without
# strace.
calls_per_file() {  # files command...
  local files=$1
  shift
  if ! command -v strace >/dev/null; then
    echo "-"
    return
  fi
  rm -f "$work"/*.pdf "$work/copy"
  strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1
  awk -v n="$files" '$NF == "total" { printf "%.1f", $(NF - 2) / n }' "$work/strace"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }

# One line: the way, its figures, and the ratios of the other way's to them
# (how many times faster quilbex is) or of quilbex's to the floor.
row() {  # label "wall cpu kb" calls-per-file
  local wall cpu kb
  read -r wall cpu kb <<<"$2"
  printf '%-34s wall %7.3f s  cpu %7.3f s  peak %7d KB  calls/file %5s\n' "$1" "$wall" "$cpu" "$kb" "$3"
}

echo
echo "median of $runs runs"

# 1. Small files: quilbex beside cat of the same files and img2pdf.
bytes_small=$(du -sb "$work/small" | cut -f1)
q_small=$(measure "$q" -f pdf -o "$work/q.pdf" "$work"/small/*.jpg)
c_small=$(measure sh -c 'cat "$@" >"$0"' "$work/copy" "$work"/small/*.jpg)
i_small=$(measure img2pdf -o "$work/i.pdf" "$work"/small/*.jpg)
echo
echo "$small small JPEGs, $((bytes_small / small / 1000)) KB each on average"
row "quilbex -f pdf" "$q_small" "$(calls_per_file "$small" "$q" -f pdf -o "$work/q.pdf" "$work"/small/*.jpg)"
row "cat of the same files" "$c_small" "$(calls_per_file "$small" sh -c 'cat "$@" >"$0"' "$work/copy" "$work"/small/*.jpg)"
row "img2pdf" "$i_small" "-"
read -r qw qc _ <<<"$q_small"
read -r cw cc _ <<<"$c_small"
read -r iw ic _ <<<"$i_small"
echo "quilbex against cat: wall $(ratio "$qw" "$cw"), cpu $(ratio "$qc" "$cc") (goal: cpu at most 2x)"
echo "img2pdf against quilbex: wall $(ratio "$iw" "$qw"), cpu $(ratio "$ic" "$qc") slower (goal: at least 10x)"

# 2. Camera-size files against img2pdf.
bytes_camera=$(du -sb "$work/camera" | cut -f1)
q_camera=$(measure "$q" -f pdf -o "$work/q.pdf" "$work"/camera/*.jpg)
i_camera=$(measure img2pdf -o "$work/i.pdf" "$work"/camera/*.jpg)
echo
echo "$camera camera-size JPEGs, $((bytes_camera / camera / 1000000)) MB each"
row "quilbex -f pdf" "$q_camera" "-"
row "img2pdf" "$i_camera" "-"
read -r qw qc _ <<<"$q_camera"
read -r iw ic _ <<<"$i_camera"
echo "img2pdf against quilbex: wall $(ratio "$iw" "$qw"), cpu $(ratio "$ic" "$qc") slower"

# 3. One huge picture: a real JPEG header followed by padding up to the
# size, which quilbex carries whole as the picture's trailing data.
head -c $((huge_mb * 1024 * 1024)) /dev/zero | cat "$work/camera.jpg" - >"$work/huge.jpg"
bytes_huge=$(stat -c %s "$work/huge.jpg")
# The two take turns, one run each, so that what the disk and the page cache
# are doing falls on both alike: a gigabyte written makes the next run's
# time swing by a factor of two.
q_runs=() c_runs=()
for ((turn = 0; turn < runs; turn++)); do
  q_runs+=("$(runs=1 measure "$q" -f pdf -o "$work/huge.pdf" "$work/huge.jpg")")
  c_runs+=("$(runs=1 measure sh -c 'cat "$1" >"$0"' "$work/copy" "$work/huge.jpg")")
done
# The median wall and processor seconds of "wall cpu kilobytes" lines, and
# the largest peak.
median_of() {
  local middle=$((($# + 1) / 2))
  printf '%s %s %s\n' \
    "$(printf '%s\n' "$@" | cut -d' ' -f1 | sort -g | sed -n "${middle}p")" \
    "$(printf '%s\n' "$@" | cut -d' ' -f2 | sort -g | sed -n "${middle}p")" \
    "$(printf '%s\n' "$@" | cut -d' ' -f3 | sort -g | tail -n 1)"
}
q_huge=$(median_of "${q_runs[@]}")
c_huge=$(median_of "${c_runs[@]}")
rm -f "$work/huge.jpg" "$work/huge.pdf" "$work/copy"
echo
echo "one JPEG of $((bytes_huge / 1048576)) MiB"
row "quilbex -f pdf" "$q_huge" "-"
row "cat into a file" "$c_huge" "-"
read -r qw qc _ <<<"$q_huge"
read -r cw cc _ <<<"$c_huge"
echo "quilbex against cat: wall $(ratio "$qw" "$cw"), cpu $(ratio "$qc" "$cc") (goal: wall at most 1.2x)"

# 4. Long documents: the same tiny picture as every page (its name short,
# so that 100,000 of them fit the argument list), 10,000 pages and the full
# count side by side. Tiny, so that the document stays well inside what
# the system keeps in memory before it must wait for the disk: the figures
# are then the program's, not the disk's.
picture 32 24 75 >"$work/p.jpg"
long() {  # count
  local names=()
  for ((i = 0; i < $1; i++)); do names+=(p.jpg); done
  (cd "$work" && measure "$q" -f pdf -o long.pdf "${names[@]}")
}
tenth=$((pages / 10))
l_tenth=$(long "$tenth")
l_full=$(long "$pages")
echo
echo "one document of many pages"
row "quilbex -f pdf, $tenth pages" "$l_tenth" "-"
row "quilbex -f pdf, $pages pages" "$l_full" "-"
read -r tw tc _ <<<"$l_tenth"
read -r fw fc fk <<<"$l_full"
echo "$pages pages against $tenth: wall $(ratio "$fw" "$tw"), cpu $(ratio "$fc" "$tc") (linear: about 10x); peak $((fk / 1024)) MiB (goal: at most 16 MiB)"

echo
echo "load after: $(uptime)"

# Archival PDF: --pdfa beside the plain PDF on the same pictures; the XMP
# packet and the output intent's profile are written once a document, so
# the cost per page should not move.
pdfa_row() {  # name files "plain seconds cpu kb" "pdfa seconds cpu kb"
  local ps pk as ak
  read -r ps _ pk <<<"$3"
  read -r as _ ak <<<"$4"
  printf '%-22s %6s  plain PDF %7.3f s %7d KB  --pdfa %7.3f s %7d KB  ratio %5.2fx\n' \
    "$1" "$2" "$ps" "$pk" "$as" "$ak" "$(awk -v a="$as" -v b="$ps" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}
a_small=$(measure "$q" -f pdf --pdfa -o "$work/q.pdf" "$work"/small/*.jpg)
a_camera=$(measure "$q" -f pdf --pdfa -o "$work/q.pdf" "$work"/camera/*.jpg)
rm -f "$work/q.pdf"
echo
pdfa_row "small JPEGs" "$small" "$q_small" "$a_small"
pdfa_row "camera-size JPEGs" "$camera" "$q_camera" "$a_camera"

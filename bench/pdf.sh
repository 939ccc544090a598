#!/usr/bin/env bash
# Many pictures in one PDF: quilbex -f pdf against img2pdf (Debian package
# img2pdf), which also carries the JPEG data untouched, on 1,000 small JPEGs
# (about 30 KB, where the cost per file shows) and on 100 camera-size JPEGs
# (3 to 5 MB); and one 1 GiB JPEG against cat into a file. Prints a table of
# median wall times, the ratios and the peak memory of each way.
# Run by hand:
#   bash bench/pdf.sh          (RUNS=3 SMALL=1000 CAMERA=100 HUGE_MB=1024)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-3}
small=${SMALL:-1000}
camera=${CAMERA:-100}
huge_mb=${HUGE_MB:-1024}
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

# The median of a command's wall seconds over the runs, and its peak
# resident memory in KB (the largest of the runs), as "seconds kilobytes".
measure() {
  local times=() peak=0 r line
  for ((r = 0; r < runs; r++)); do
    # Each run starts with the earlier runs' writes on the disk and their
    # documents gone, so that no run pays for another's.
    rm -f "$work"/*.pdf "$work/huge.copy"
    sync
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
    read -r line <"$work/time"
    times+=("${line% *}")
    ((${line#* } > peak)) && peak=${line#* }
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" "$peak"
}

row() {  # name files bytes "quilbex seconds kb" "other seconds kb" other-name
  local qs qk os ok
  read -r qs qk <<<"$4"
  read -r os ok <<<"$5"
  printf '%-22s %6s %10s MB  quilbex %7.3f s %7d KB  %-8s %7.3f s %7d KB  ratio %6.1fx\n' \
    "$1" "$2" "$(($3 / 1000000))" "$qs" "$qk" "$6" "$os" "$ok" \
    "$(awk -v a="$os" -v b="$qs" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}

bytes_small=$(du -sb "$work/small" | cut -f1)
bytes_camera=$(du -sb "$work/camera" | cut -f1)
q_small=$(measure "$q" -f pdf -o "$work/q.pdf" "$work"/small/*.jpg)
i_small=$(measure img2pdf -o "$work/i.pdf" "$work"/small/*.jpg)
q_camera=$(measure "$q" -f pdf -o "$work/q.pdf" "$work"/camera/*.jpg)
i_camera=$(measure img2pdf -o "$work/i.pdf" "$work"/camera/*.jpg)
rm -f "$work/q.pdf" "$work/i.pdf"

# One huge picture: a real JPEG header followed by padding up to the size,
# which quilbex carries whole as the picture's trailing data.
head -c $((huge_mb * 1024 * 1024)) /dev/zero | cat "$work/camera.jpg" - >"$work/huge.jpg"
bytes_huge=$(stat -c %s "$work/huge.jpg")
q_huge=$(measure "$q" -f pdf -o "$work/huge.pdf" "$work/huge.jpg")
rm -f "$work/huge.pdf"
c_huge=$(measure sh -c "cat '$work/huge.jpg' >'$work/huge.copy'")
rm -f "$work/huge.copy" "$work/huge.jpg"

echo
echo "median of $runs runs, $(nproc) processors"
row "small JPEGs" "$small" "$bytes_small" "$q_small" "$i_small" img2pdf
row "camera-size JPEGs" "$camera" "$bytes_camera" "$q_camera" "$i_camera" img2pdf
row "one huge JPEG" 1 "$bytes_huge" "$q_huge" "$c_huge" cat
echo "load after: $(uptime)"

# Archival PDF: --pdfa beside the plain PDF on the same pictures; the XMP
# packet and the output intent's profile are written once a document, so
# the cost per page should not move.
pdfa_row() {  # name files "plain seconds kb" "pdfa seconds kb"
  local ps pk as ak
  read -r ps pk <<<"$3"
  read -r as ak <<<"$4"
  printf '%-22s %6s  plain PDF %7.3f s %7d KB  --pdfa %7.3f s %7d KB  ratio %5.2fx\n' \
    "$1" "$2" "$ps" "$pk" "$as" "$ak" "$(awk -v a="$as" -v b="$ps" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}
a_small=$(measure "$q" -f pdf --pdfa -o "$work/q.pdf" "$work"/small/*.jpg)
a_camera=$(measure "$q" -f pdf --pdfa -o "$work/q.pdf" "$work"/camera/*.jpg)
rm -f "$work/q.pdf"
echo
pdfa_row "small JPEGs" "$small" "$q_small" "$a_small"
pdfa_row "camera-size JPEGs" "$camera" "$q_camera" "$a_camera"

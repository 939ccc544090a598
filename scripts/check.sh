#!/usr/bin/env bash
# Installs what the tests need (Debian packages, when missing), then builds
# and runs the whole test suite with warnings as errors, builds everything
# again with the scalar kernels only, runs each fuzz target briefly, and runs
# the suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Every package the suite uses is named here: they are installed without
# their recommendations, which for TeX Live would be hundreds of MB. The
# client tests need latex, pdflatex and graphicx (texlive-latex-base), dvips
# (texlive-binaries), epstopdf (texlive-font-utils) and groff -ms with grops
# (groff-base, with groff for the rest of groff); the Windows test needs the
# MinGW-w64 cross compiler and Wine; the package test builds the Debian
# package (dpkg-dev, debhelper, fakeroot), checks it with lintian and reads
# its manual page with man (man-db); the completion test needs bash-completion
# and zsh; the benchmarks (bench/) need Google Benchmark and, to compare
# PDF output with another converter, img2pdf; the system-call test and the
# benchmarks count system calls with strace.
# The program links Little CMS 2 and libjpeg, found with pkgconf (liblcms2-dev,
# libjpeg-dev); for the Windows program, the Windows test builds both from
# their Debian source packages with scripts/windows-deps.sh (dpkg-dev, make,
# nasm and the MinGW-w64 C compiler).
packages=(cmake ninja-build g++ libgtest-dev ghostscript libjpeg-turbo-progs libjpeg-dev
          clang libclang-rt-14-dev valgrind time libbenchmark-dev
          texlive-latex-base texlive-binaries texlive-font-utils groff-base groff
          g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine wine64
          pkgconf liblcms2-dev gcc-mingw-w64-x86-64 make nasm colord-data liblcms2-utils
          dpkg-dev debhelper fakeroot lintian man-db bash-completion zsh
          qpdf poppler-utils psutils img2pdf
          default-jre-headless libpdfbox2-java libactivation-java libjaxb-api-java libgs-common strace)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "check: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "check: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

jobs=$(nproc)

echo "== build with warnings as errors"
cmake -S . -B build/check -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILBEX_WERROR=ON >/dev/null
cmake --build build/check -j "$jobs"
echo "== tests"
ctest --test-dir build/check --output-on-failure -j "$jobs"

echo "== build with the scalar kernels only (QUILBEX_SIMD=OFF), warnings as errors"
cmake -S . -B build/check-scalar -G Ninja -DQUILBEX_SIMD=OFF -DQUILBEX_WERROR=ON >/dev/null
cmake --build build/check-scalar -j "$jobs"

echo "== fuzz targets, briefly (longer runs: bash fuzz/run.sh SECONDS)"
bash fuzz/run.sh "${FUZZ_SECONDS:-20}"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUILBEX_WERROR=ON -DQUILBEX_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
echo "== tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

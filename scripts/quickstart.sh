#!/usr/bin/env bash
# The first command on a fresh machine: installs the packages the build
# needs (Debian packages, when missing), builds the program alone (no
# tests) into build/, and converts the sample picture of the repository into
# sample.eps and sample.pdf beside it, in the repository's top folder.
#   bash scripts/quickstart.sh
# Once the packages are there it installs nothing and only builds and
# converts; run again, it rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

# What the program's build needs: the compiler, CMake with make or Ninja,
# pkgconf, and the headers of libjpeg and Little CMS 2. Installed without
# their recommendations, as scripts/check.sh installs the test packages.
packages=(cmake g++ make pkgconf libjpeg-dev liblcms2-dev)
if command -v dpkg >/dev/null; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "quickstart: missing packages: ${missing[*]}" >&2
      echo "quickstart: run as root to install them, or: sudo apt-get install ${missing[*]}" >&2
      exit 1
    fi
    echo "quickstart: installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
else
  echo "quickstart: not a Debian system - the build needs CMake, a C++17 compiler," \
       "pkg-config, libjpeg and Little CMS 2 with their headers" >&2
fi

build=$source/build
# Ninja when it is there and the build folder is new; an existing build
# folder keeps the generator it was made with.
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
echo "quickstart: building the program in $build"
mkdir -p "$build"
log=$build/quickstart.log
# The build's own lines go to the log, which is shown when a step fails.
if ! { cmake -S "$source" -B "$build" "${generator[@]}" -DQUILBEX_TESTS=OFF &&
       cmake --build "$build" --target quilbex -j "$(nproc 2>/dev/null || echo 2)"; } \
     >"$log" 2>&1; then
  cat "$log" >&2
  echo "quickstart: the build failed (its output above, and in $log)" >&2
  exit 1
fi

echo "quickstart: converting samples/sample.jpg"
"$build/quilbex" -o sample.eps samples/sample.jpg
"$build/quilbex" -f pdf -o sample.pdf samples/sample.jpg
echo "quickstart: done - the program is $build/quilbex;" \
     "the sample is now $source/sample.eps (EPS) and $source/sample.pdf (PDF)"

#!/usr/bin/env bash
# Cross-builds the two libraries that quilbex links, Little CMS 2 and
# libjpeg-turbo, as static libraries for 64-bit Windows (MinGW-w64) from
# Debian's source packages, and installs them into PREFIX with their headers
# and pkg-config files (PREFIX/lib/pkgconfig/lcms2.pc and libjpeg.pc):
#
#   bash scripts/windows-deps.sh build/windows-deps
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQUILBEX_WINDOWS_DEPS="$PWD/build/windows-deps" -DQUILBEX_TESTS=OFF
#
# The source packages are fetched by apt-get from the source twins (deb-src)
# of the machine's own Debian package sources, with lists, caches and
# sources of its own under PREFIX: the machine's apt configuration and state
# are left as they are. A second run with the libraries in place, built by
# this same script with the same toolchain file, does nothing.
#
# Needs apt-get and dpkg-source (dpkg-dev), the MinGW-w64 C compiler
# (gcc-mingw-w64-x86-64, pulled in by g++-mingw-w64-x86-64), make, cmake,
# ninja and nasm (libjpeg-turbo's vector code). PREFIX belongs to the script:
# it must be new, empty or made by an earlier run.
#
# Exit status: 0 when the libraries are in place, 77 when the source
# packages cannot be fetched (no network, no Debian package sources), 1 on
# any other failure.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 PREFIX" >&2
  exit 1
fi
root=$(cd "$(dirname "$0")/.." && pwd)
script="$root/scripts/windows-deps.sh"
host=x86_64-w64-mingw32
say() { echo "windows-deps: $*"; }
# Runs a build step with its output in a log of the work folder, shown
# when the step fails.
step() {
  local log="$work/$1"
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 60 "$log" >&2
    say "failed: $*" >&2
    exit 1
  fi
}

mkdir -p "$1"
prefix=$(cd "$1" && pwd)
marker="$prefix/.quilbex-windows-deps"
if [ ! -e "$marker" ] && [ -n "$(ls -A "$prefix")" ]; then
  say "'$prefix' is not empty and was not made by this script - give a new folder" >&2
  exit 1
fi
touch "$marker"

# One run at a time in a prefix.
exec 9>"$prefix/.lock"
flock 9

# Built by this very script and toolchain file: nothing to do.
stamp="$prefix/.complete"
want=$(cat "$script" "$root/cmake/mingw-w64-x86_64.cmake" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(head -n 1 "$stamp")" = "$want" ] &&
   [ -f "$prefix/lib/liblcms2.a" ] && [ -f "$prefix/lib/libjpeg.a" ] &&
   [ -f "$prefix/lib/pkgconfig/lcms2.pc" ] && [ -f "$prefix/lib/pkgconfig/libjpeg.pc" ]; then
  say "up to date in $prefix ($(tail -n +2 "$stamp" | paste -sd ' '))"
  exit 0
fi

for tool in apt-get dpkg-source $host-gcc $host-ar make cmake ninja nasm; do
  if ! command -v "$tool" >/dev/null; then
    say "$tool is missing (Debian packages: apt, dpkg-dev, gcc-mingw-w64-x86-64," \
        "make, cmake, ninja-build, nasm)" >&2
    exit 1
  fi
done

work="$prefix/work"
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# The source twin of every binary package source the machine uses: deb822
# stanzas (*.sources) and one-line entries (*.list), Types deb made deb-src.
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'function flush() {
           if (types ~ /(^|[ \t])deb([ \t]|$)/ && !off) {
             print "Types: deb-src"; printf "%s", rest; print ""
           }
           types = ""; rest = ""; off = 0
         }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         tolower($1) == "types:" { types = $0; next }
         tolower($1) == "enabled:" && tolower($2) == "no" { off = 1 }
         { rest = rest $0 "\n" }
         END { flush() }' "$f"
  done
} >"$work/apt/deb-src.sources"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[ \t]*deb[ \t]/deb-src /p' "$f"
done >"$work/apt/deb-src.list"
if ! grep -q . "$work/apt/deb-src.sources" "$work/apt/deb-src.list"; then
  say "no Debian package sources in /etc/apt to fetch the source packages from" >&2
  exit 77
fi

apt=(apt-get -q
     -o Dir::Etc::SourceList=/dev/null
     -o Dir::Etc::SourceParts="$work/apt"
     -o Dir::State::Lists="$work/apt/lists"
     -o Dir::Cache="$work/apt/cache")
# apt downloads as the user _apt where it can; the work folder may not be
# reachable by that user.
[ "$(id -u)" -eq 0 ] && apt+=(-o APT::Sandbox::User=root)

say "fetching the source packages lcms2 and libjpeg-turbo"
# A source that has no source twin (a third-party archive) fails its part of
# the update; what counts is whether the two packages can be fetched.
"${apt[@]}" update >"$work/apt.log" 2>&1 || true
if ! (cd "$work/src" && "${apt[@]}" source lcms2 libjpeg-turbo) >>"$work/apt.log" 2>&1; then
  cat "$work/apt.log" >&2
  say "cannot fetch the source packages lcms2 and libjpeg-turbo" >&2
  exit 77
fi
lcms=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'lcms2-*')
ljt=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*')
if [ ! -x "$lcms/configure" ] || [ ! -f "$ljt/CMakeLists.txt" ]; then
  say "the source packages did not unpack as expected" >&2
  exit 1
fi
jobs=$(nproc)
# The sources are in hand: what an earlier run installed goes.
rm -rf "$stamp" "$prefix/lib" "$prefix/include" "$prefix/bin" "$prefix/share"

# Little CMS: the library, its headers and lcms2.pc, without the utilities.
say "fetched in ${SECONDS} s; building $(basename "$lcms")"
mkdir -p "$work/lcms2-build"
(
  cd "$work/lcms2-build"
  step lcms2.log "$lcms/configure" --host=$host --prefix="$prefix" --enable-static \
    --disable-shared --without-jpeg --without-tiff --without-zlib CFLAGS=-O2
  step lcms2.log make -j "$jobs" -C src
  step lcms2.log make -C src install
  step lcms2.log make -C include install
  step lcms2.log make install-pkgconfigDATA
)

# libjpeg-turbo: the static library with its vector code (nasm), headers
# and libjpeg.pc; the project's own toolchain file with the MinGW-w64 C
# compiler. The TurboJPEG library is not built.
say "building $(basename "$ljt")"
step libjpeg-turbo.log cmake -S "$ljt" -B "$work/libjpeg-turbo-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_C_COMPILER=$host-gcc -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
step libjpeg-turbo.log cmake --build "$work/libjpeg-turbo-build" -j "$jobs" --target jpeg-static
# Only what a program that links the library needs.
install -d "$prefix/include" "$prefix/lib/pkgconfig"
install -m 644 "$work/libjpeg-turbo-build/libjpeg.a" "$prefix/lib/"
install -m 644 "$work/libjpeg-turbo-build/jconfig.h" "$ljt/jpeglib.h" "$ljt/jmorecfg.h" \
  "$ljt/jerror.h" "$prefix/include/"
install -m 644 "$work/libjpeg-turbo-build/pkgscripts/libjpeg.pc" "$prefix/lib/pkgconfig/"

for f in lib/liblcms2.a lib/libjpeg.a lib/pkgconfig/lcms2.pc lib/pkgconfig/libjpeg.pc \
         include/lcms2.h include/jpeglib.h; do
  if [ ! -f "$prefix/$f" ]; then
    say "$prefix/$f was not made" >&2
    exit 1
  fi
done
{
  echo "$want"
  basename "$lcms"
  basename "$ljt"
} >"$stamp"
say "done in ${SECONDS} s: $(basename "$lcms") and $(basename "$ljt") in $prefix"

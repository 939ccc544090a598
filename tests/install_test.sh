#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed program.
#   install_test.sh BUILD_DIR SAMPLE
set -eu
build=$1
sample=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/quilbex"
test -f "$prefix/share/man/man1/quilbex.1"
"$prefix/bin/quilbex" -o "$prefix/sample.eps" "$sample" 2>/dev/null
head -1 "$prefix/sample.eps" | grep -qx '%!PS-Adobe-3.0 EPSF-3.0'
tail -1 "$prefix/sample.eps" | grep -qx '%%EOF'
echo "install: bin/quilbex and share/man/man1/quilbex.1 under $prefix work"

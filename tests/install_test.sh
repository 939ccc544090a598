#!/usr/bin/env bash
# Installs the build into a fresh prefix, as it is and stripped, and checks
# what lands there: the program (which runs), the manual page, the README and
# the licence, the completions for bash and zsh.
#   install_test.sh BUILD_DIR SAMPLE
set -eu
build=$1
sample=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
zsh_dir=$(sed -n 's/^QUILBEX_ZSH_COMPLETION_DIR:STRING=//p' "$build/CMakeCache.txt")
# Chosen at install time when not given: zsh's own folder under any prefix
# but /usr.
[ -n "$zsh_dir" ] || zsh_dir=share/zsh/site-functions

for strip in "" --strip; do
  rm -rf "${prefix:?}"/*
  cmake --install "$build" --prefix "$prefix" $strip >/dev/null
  test -x "$prefix/bin/quilbex"
  "$prefix/bin/quilbex" -o "$prefix/sample.eps" "$sample" 2>/dev/null
  head -1 "$prefix/sample.eps" | grep -qx '%!PS-Adobe-3.0 EPSF-3.0'
  tail -1 "$prefix/sample.eps" | grep -qx '%%EOF'
  rm "$prefix/sample.eps"
  cmp "$prefix/share/man/man1/quilbex.1" "$source_dir/doc/quilbex.1"
  cmp "$prefix/share/doc/quilbex/README.md" "$source_dir/README.md"
  cmp "$prefix/share/doc/quilbex/LICENSE" "$source_dir/LICENSE"
  cmp "$prefix/share/bash-completion/completions/quilbex" "$source_dir/completions/quilbex.bash"
  cmp "$prefix/$zsh_dir/_quilbex" "$source_dir/completions/_quilbex"
  # Nothing else.
  listed=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
  expected=$(printf '%s\n' ./bin/quilbex ./share/man/man1/quilbex.1 \
               ./share/doc/quilbex/README.md ./share/doc/quilbex/LICENSE \
               ./share/bash-completion/completions/quilbex "./$zsh_dir/_quilbex" |
             sort | tr '\n' ' ')
  if [ "$listed" != "$expected" ]; then
    echo "install $strip: the prefix holds [$listed], not [$expected]"; exit 1
  fi
  # --strip leaves no symbol table.
  if [ -n "$strip" ] && command -v readelf >/dev/null &&
     readelf -S "$prefix/bin/quilbex" | grep -q '\.symtab'; then
    echo "install --strip: bin/quilbex keeps its symbol table"; exit 1
  fi
done
# A prefix of /usr given at install time (into DESTDIR) puts the zsh
# completion where Debian's zsh looks, as a configure-time /usr does.
if [ -z "$(sed -n 's/^QUILBEX_ZSH_COMPLETION_DIR:STRING=//p' "$build/CMakeCache.txt")" ] &&
   [ -d /usr/share/zsh/vendor-completions ]; then
  rm -rf "${prefix:?}"/*
  DESTDIR=$prefix/root cmake --install "$build" --prefix /usr >/dev/null
  cmp "$prefix/root/usr/share/zsh/vendor-completions/_quilbex" "$source_dir/completions/_quilbex"
  test -x "$prefix/root/usr/bin/quilbex"
fi
echo "install: bin, the manual page, README, LICENSE and the completions under $prefix work, also with --strip"

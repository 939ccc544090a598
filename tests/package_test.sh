#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the source, has lintian
# check it, unpacks it into a temporary root (nothing is installed on the
# machine) and checks what it holds: the list of files, a stripped program
# whose documents equal those of this build, a manual page that man reads
# without warnings, the completions as in the source.
#   package_test.sh SOURCE_DIR PROGRAM SAMPLE
# Exit status 77 (skipped) when the Debian tools are missing.
set -u
source_dir=$1
program=$2
sample=$3

# The README's line that installs what the package build needs names every
# build dependency of debian/control (debhelper-compat is debhelper's).
# Checked first: it needs no Debian tool.
needs=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source_dir/debian/control" |
        grep -E '^ ' | sed -E 's/^ +//; s/[ ,(<].*//; s/^debhelper-compat$/debhelper/')
install_line=$(grep -E 'apt-get install .*dpkg-dev' "$source_dir/README.md" | head -n 1)
for package in $needs; do
  grep -qE "(^|[ \`])$package([ \`]|$)" <<<"$install_line" ||
    { echo "the README's package-building line does not install $package"; exit 1; }
done

for tool in dpkg-buildpackage dpkg-parsechangelog dpkg-deb lintian man readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (Debian packages dpkg-dev, debhelper, lintian, man-db, binutils)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Readable by all, as the package's build tree would be anywhere else.
chmod 755 "$work"
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree=$work/quilbex-$version
mkdir "$tree"

# A clean copy: in a git checkout the files git knows or would take (no
# build folders, nothing ignored), else the tree without its build folders.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
     tar -cf - --null -T -) | tar -C "$tree" -xf -
else
  tar -C "$source_dir" -cf - --exclude='./build*' --exclude='./obj-*' \
      --exclude=./.git --exclude=./debian/quilbex --exclude=./debian/.debhelper . |
    tar -C "$tree" -xf -
fi

# The package's own tests are left out here (nocheck, also as a build
# profile so that their build dependencies are not needed) to keep this
# test short: the suite that runs this test has run them already.
if ! (cd "$tree" && DEB_BUILD_OPTIONS="nocheck parallel=2" DEB_BUILD_PROFILES=nocheck \
        dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1; then
  echo "dpkg-buildpackage failed:"
  tail -40 "$work/build.log"
  exit 1
fi
fail=0
deb=$(ls "$work"/quilbex_"$version"_*.deb)
changes=$(ls "$work"/quilbex_"$version"_*.changes)
echo "built $(basename "$deb")"

# lintian: no error and no warning. Its informational and pedantic notes and
# the package's overrides are shown too, and may stay.
# Its temporary files (mldbm-elf-*) go into the work folder, which goes.
mkdir "$work/tmp"
report=$(TMPDIR=$work/tmp lintian --display-info --pedantic --show-overrides "$changes" "$deb" 2>&1 |
         grep -v '^running with root privileges')
echo "lintian:"
echo "${report:-  (nothing)}"
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "lintian reports errors or warnings"; fail=1
fi

# The files of the package, without its folders.
echo "dpkg-deb -c:"
dpkg-deb -c "$deb" | tee "$work/contents"
listed=$(awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort)
root=$work/root
dpkg-deb -x "$deb" "$root"
expected="./usr/bin/quilbex
./usr/share/bash-completion/completions/quilbex
./usr/share/doc/quilbex/README.md.gz
./usr/share/doc/quilbex/changelog.gz
./usr/share/doc/quilbex/copyright
./usr/share/man/man1/quilbex.1.gz
./usr/share/zsh/vendor-completions/_quilbex"
if [ "$listed" != "$expected" ]; then
  echo "the package holds other files than expected:"
  diff <(echo "$expected") <(echo "$listed"); fail=1
fi

# The description says what the program makes.
description=$(dpkg-deb -f "$deb" Description)
for word in EPS PostScript PDF JPEG; do
  grep -qw -- "$word" <<<"$description" || { echo "the package's description does not name $word"; fail=1; }
done

# Stripped, with the debug symbols in the -dbgsym package.
if readelf -S "$root/usr/bin/quilbex" | grep -qE '\.symtab|\.debug_info'; then
  echo "usr/bin/quilbex is not stripped"; fail=1
fi
dbgsym=$(ls "$work"/quilbex-dbgsym_"$version"_*.deb 2>/dev/null)
if [ -z "$dbgsym" ] ||
   ! dpkg-deb -c "$dbgsym" | grep '/usr/lib/debug/.build-id/.*\.debug$' >/dev/null; then
  echo "no -dbgsym package with the program's debug symbols"; fail=1
fi

# The packaged program writes the same documents as this build.
cp "$sample" "$work/sample.jpg"
for options in "" "-h" "-b"; do
  # shellcheck disable=SC2086  # the options are words
  (cd "$work" && SOURCE_DATE_EPOCH=1 "$root/usr/bin/quilbex" $options sample.jpg \
     >packaged.eps 2>packaged.err; echo $? >packaged.status)
  # shellcheck disable=SC2086
  (cd "$work" && SOURCE_DATE_EPOCH=1 "$program" $options sample.jpg \
     >built.eps 2>built.err; echo $? >built.status)
  for part in eps err status; do
    if ! cmp -s "$work/packaged.$part" "$work/built.$part"; then
      echo "quilbex $options sample.jpg: the packaged program's $part differs from the build's"
      fail=1
    fi
  done
done
head -1 "$work/packaged.eps" | grep -qx '%!PS-Adobe-3.0 EPSF-3.0' ||
  { echo "the packaged program wrote no document"; fail=1; }

# man reads the packaged page without a warning.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
           man --warnings -l "$root/usr/share/man/man1/quilbex.1.gz" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man warns about the packaged page:"; echo "$warnings"; fail=1
fi

# The completions and the README as in the source; the licence in
# copyright.
cmp -s "$root/usr/share/bash-completion/completions/quilbex" \
    "$source_dir/completions/quilbex.bash" || { echo "bash completion differs"; fail=1; }
cmp -s "$root/usr/share/zsh/vendor-completions/_quilbex" \
    "$source_dir/completions/_quilbex" || { echo "zsh completion differs"; fail=1; }
gzip -dc "$root/usr/share/doc/quilbex/README.md.gz" | cmp -s - "$source_dir/README.md" ||
  { echo "README differs"; fail=1; }
grep -q 'Permission is hereby granted, free of charge' "$root/usr/share/doc/quilbex/copyright" ||
  { echo "copyright holds no MIT licence"; fail=1; }

[ $fail -eq 0 ] && echo "package: $(basename "$deb") checked"
exit $fail

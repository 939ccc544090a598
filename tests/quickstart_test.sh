#!/usr/bin/env bash
# The README's quick start as a newcomer meets it: a fresh clone of the
# source, the first command of the README's "Quick start" run in it, and
# what that command promises checked: status 0, the program built (and no
# test), the sample converted into sample.eps and sample.pdf, the same
# documents that this build writes of the sample, and a last line that says
# where they are. The clone is removed afterwards.
#   quickstart_test.sh SOURCE_DIR PROGRAM
# Exit status 77 (skipped) when git is missing, the source is not a git
# checkout, or the build packages are missing and this user cannot install
# them (not root).
set -u
source_dir=$1
program=$2

if ! command -v git >/dev/null; then
  echo "SKIPPED: git is missing (Debian package git): no clone to start from"
  exit 77
fi
if ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIPPED: $source_dir is not a git checkout: no clone to start from"
  exit 77
fi
if [ "$(id -u)" -ne 0 ] && command -v dpkg >/dev/null; then
  missing=()
  for p in cmake g++ make pkgconf libjpeg-dev liblcms2-dev; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: packages ${missing[*]} are missing and only root may install them"
    exit 77
  fi
fi

# The command as the README gives it: the first line of the first sh block
# under "## Quick start".
command=$(awk '/^## Quick start/ { section = 1; next }
               section && /^## / { exit }
               section && /^```sh/ { block = 1; next }
               block { print; exit }' "$source_dir/README.md")
if [ -z "$command" ]; then
  echo "the README has no command under '## Quick start'"; exit 1
fi
echo "quick start command: $command"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/quilbex
if ! git clone -q "$source_dir" "$clone" 2>"$work/clone.log"; then
  echo "git clone failed:"; cat "$work/clone.log"; exit 1
fi
fail=0
start=$(date +%s)
(cd "$clone" && SOURCE_DATE_EPOCH=0 bash -c "$command") >"$work/out" 2>"$work/err"
status=$?
echo "ran in $(( $(date +%s) - start )) s, status $status; standard output:"
cat "$work/out"
if [ "$status" -ne 0 ]; then
  echo "the quick start failed; standard error:"; cat "$work/err"; exit 1
fi

[ -x "$clone/build/quilbex" ] || { echo "no program in build/"; fail=1; }
[ ! -e "$clone/build/tests" ] || { echo "the tests were built too"; fail=1; }
last=$(tail -n 1 "$work/out")
for document in sample.eps sample.pdf; do
  if [ ! -s "$clone/$document" ]; then
    echo "no $document"; fail=1; continue
  fi
  grep -qF -- "$clone/$document" <<<"$last" || { echo "the last line does not name $document"; fail=1; }
done
# The documents are those that this build writes of the same file.
(cd "$clone" && SOURCE_DATE_EPOCH=0 "$program" -o "$work/expected.eps" samples/sample.jpg &&
   SOURCE_DATE_EPOCH=0 "$program" -f pdf -o "$work/expected.pdf" samples/sample.jpg) 2>/dev/null
cmp -s "$clone/sample.eps" "$work/expected.eps" || { echo "sample.eps differs from this build's"; fail=1; }
cmp -s "$clone/sample.pdf" "$work/expected.pdf" || { echo "sample.pdf differs from this build's"; fail=1; }
head -c 23 "$clone/sample.eps" | grep -qx '%!PS-Adobe-3.0 EPSF-3.0' ||
  { echo "sample.eps is not an EPS document"; fail=1; }
head -c 5 "$clone/sample.pdf" | grep -qx '%PDF-' || { echo "sample.pdf is not a PDF document"; fail=1; }

[ $fail -eq 0 ] && echo "quick start: the README's command builds the program and converts the sample in a fresh clone"
exit $fail

#!/usr/bin/env bash
# The manual page renders without warnings and names every option and every
# exit status that the program has.
#   manual_test.sh PAGE PROGRAM
set -u
page=$1
program=$2
fail=0

if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "groff warns about $page:"; echo "$warnings"; fail=1
  fi
else
  echo "groff is missing: rendering not checked"
fi
text=$(MANWIDTH=200 groff -man -Tascii -P-c -P-b -P-u "$page" 2>/dev/null || cat "$page")

# The options of the usage text, and -o and the page and orientation options,
# which the usage text leaves out.
usage=$("$program" 2>&1 >/dev/null)
options=$(grep -oE '^-[a-z]' <<<"$usage" | sort -u)
for option in $options -o -a -c -m -p -u; do
  grep -qE -- "^ +$option( |$)" <<<"$text" || { echo "option $option is not described"; fail=1; }
done
# Every exit status the program uses.
for status in 0 1 255; do
  grep -qE "^ +$status( |$)" <<<"$text" || { echo "exit status $status is not described"; fail=1; }
done
# The page's NAME line and the help text's description (its first line after
# the usage lines) say what the program makes: EPS, PostScript and PDF.
name_line=$(grep -A1 '^\.SH NAME' "$page" | tail -n 1)
help_line=$("$program" --help | grep -vE '^(Usage:|  or:)' | head -n 1)
for word in EPS PostScript PDF; do
  grep -qw -- "$word" <<<"$name_line" || { echo "the NAME line does not name $word"; fail=1; }
  grep -qw -- "$word" <<<"$help_line" || { echo "the help's description does not name $word"; fail=1; }
done
# Words are looked for with the blanks of justified lines squeezed to one.
squeezed=$(tr -s ' ' <<<"$text")
for word in SOURCE_DATE_EPOCH TMPDIR /dev/stdin "US Letter" "20-point margin" "8 bits" "DNL" "Adobe"; do
  grep -qF -- "$word" <<<"$squeezed" || { echo "the page does not mention $word"; fail=1; }
done
# Command words, names and quoted messages stay whole at every width the
# page may be read at: no word is hyphenated across lines, no line ends
# with an opening parenthesis, and each name below is found as often as in
# a rendering wide enough to need no break at all.
if command -v groff >/dev/null; then
  render() { groff -man -Tutf8 -rLL="$1"n -P-c -P-b -P-u "$page" 2>/dev/null | tr -s ' '; }
  wide=$(render 250)
  names=(quilbex '\includegraphics{photo.jpg}' '\includegraphics{photo.eps}' epstopdf pdfLaTeX
         PostScript SOURCE_DATE_EPOCH TMPDIR %%BeginBinary %%EndBinary /dev/stdin
         'quilbex: write error - exit!' 'quilbex -- -name.jpg')
  for width in 60 70 80 90 100 120; do
    text=$(render "$width")
    broken=$(grep -nE '[[:alpha:]][-‐]$|\($|\([-‐]$' <<<"$text")
    if [ -n "$broken" ]; then
      echo "at width $width, lines end in a broken word:"; echo "$broken"; fail=1
    fi
    for name in "${names[@]}"; do
      want=$(grep -oF -- "$name" <<<"$wide" | wc -l)
      got=$(grep -oF -- "$name" <<<"$text" | wc -l)
      if [ "$got" -ne "$want" ]; then
        echo "at width $width, '$name' is whole $got times of $want"; fail=1
      fi
    done
  done
fi

[ $fail -eq 0 ] && echo "manual page: $page checked"
exit $fail

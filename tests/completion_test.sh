#!/usr/bin/env bash
# The shell completions: the bash one driven through its function in a
# non-interactive bash, as bash-completion would call it; the zsh one read
# by zsh; both offer the options and the paper names that the program's
# --help lists.
#   completion_test.sh COMPLETIONS_DIR PROGRAM
# Exit status 77 (skipped) when bash-completion is missing and nothing
# failed.
set -u
dir=$(cd "$1" && pwd)
program=$2
fail=0
skipped=

help=$("$program" --help)
# The options of the help text, in the order of the alphabet.
options=$(grep -oE '^  (-[a-z]|--[a-z]+)' <<<"$help" | tr -d ' ' | sort | tr '\n' ' ')
papers=$(sed -n 's/^Papers: \(.*\);$/\1/p' <<<"$help")
[ -n "$papers" ] || { echo "no paper names in the help text"; fail=1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=$work/files
mkdir -p "$files/photos" "$files/out"
touch "$files/a.jpg" "$files/b.JPG" "$files/c.jpeg" "$files/d.JPEG" "$files/e.png" \
      "$files/f.txt" "$files/-g.jpg"

bash_completion=/usr/share/bash-completion/bash_completion
if [ -r "$bash_completion" ]; then
  # Each line: the words of the command line (the last is the one being
  # completed, "_" for an empty word) | the words offered, sorted.
  cases=(
    "quilbex -p a|a3 a4 a5 a6"
    "quilbex -p _|$papers"
    "quilbex -p A|A3 A4 A5 A6"
    "quilbex -p le|ledger legal letter"
    "quilbex -bp _|$papers"
    "quilbex -d out -p b|b4 b5"
    "quilbex -|$options"
    "quilbex -o x.eps -|$options"
    "quilbex -b -|$options"
    "quilbex -r 72 -|$options"
    "quilbex _|-g.jpg a.jpg b.JPG c.jpeg d.JPEG out photos"
    "quilbex -d _|out photos"
    "quilbex -bd _|out photos"
    "quilbex -o _|-g.jpg a.jpg b.JPG c.jpeg d.JPEG e.png f.txt out photos"
    "quilbex -r _|"
    "quilbex a.jpg -|-g.jpg"
    "quilbex -- -|-g.jpg"
  )
  printf '%s\n' "${cases[@]}" >"$work/cases"
  # shellcheck disable=SC2016  # expanded by the inner bash
  result=$(cd "$files" && bash --norc --noprofile -c '
    source "$1" || exit 2
    source "$2" || exit 2
    while IFS="|" read -r line expected; do
      read -ra COMP_WORDS <<<"$line"
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      [ "${COMP_WORDS[COMP_CWORD]}" = _ ] && COMP_WORDS[COMP_CWORD]=
      COMP_LINE="${COMP_WORDS[*]}"
      COMP_POINT=${#COMP_LINE}
      COMPREPLY=()
      _quilbex quilbex "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      got=
      [ ${#COMPREPLY[@]} -gt 0 ] && got=$(printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " ")
      want=$(tr " " "\n" <<<"$expected" | sed "/^$/d" | sort | tr "\n" " ")
      if [ "$got" != "$want" ]; then
        echo "bash: [$line] offers [$got], not [$want]"
      fi
    done <"$3"
    complete -p quilbex
  ' bash "$bash_completion" "$dir/quilbex.bash" "$work/cases" 2>&1)
  status=$?
  if [ $status -ne 0 ] || [ "$(tail -1 <<<"$result")" != "complete -F _quilbex quilbex" ]; then
    echo "bash completion failed (status $status):"; echo "$result"; fail=1
  elif [ "$result" != "complete -F _quilbex quilbex" ]; then
    echo "$result" | sed '$d'; fail=1
  else
    echo "bash: ${#cases[@]} command lines complete as expected"
  fi
else
  skipped="$bash_completion is missing (Debian package bash-completion): the bash completion was not run"
fi

zsh_file=$dir/_quilbex
if command -v zsh >/dev/null; then
  zsh -n "$zsh_file" || { echo "zsh cannot read $zsh_file"; fail=1; }
else
  echo "zsh is missing: only the words of $zsh_file are checked"
fi
head -1 "$zsh_file" | grep -qx '#compdef quilbex' || { echo "$zsh_file: no #compdef line"; fail=1; }
zsh_options=$(grep -oE "^  '(\([^)]*\))?-{1,2}[a-z]+" "$zsh_file" | sed "s/^  '\(([^)]*)\)\{0,1\}//" |
              sort | tr '\n' ' ')
[ "$zsh_options" = "$options" ] ||
  { echo "zsh offers the options [$zsh_options], the program has [$options]"; fail=1; }
grep -qF ":paper:($papers)" "$zsh_file" ||
  { echo "zsh does not offer the papers [$papers]"; fail=1; }

if [ $fail -ne 0 ]; then exit 1; fi
if [ -n "$skipped" ]; then echo "SKIPPED: $skipped"; exit 77; fi
echo "completion: bash and zsh checked"

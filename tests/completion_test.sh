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
# The options of the help text, short and long, in the order of the
# alphabet: the words before the two blanks that begin each option's text.
options=$(grep -E '^ +-' <<<"$help" | sed -E 's/^ +//; s/  .*//' |
          grep -oE -- '--?[a-zA-Z][a-z-]*' | sort | tr '\n' ' ')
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
    "quilbex --paper le|ledger legal letter"
    "quilbex --output-dir _|out photos"
    "quilbex --output x.eps -b -|$options"
    "quilbex --pa|--paper"
    "quilbex --output a.jpg -|$options"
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

# Without bash-completion loaded: options, papers and file names all the
# same, through plain compgen.
# shellcheck disable=SC2016  # expanded by the inner bash
plain=$(cd "$files" && bash --norc --noprofile -c '
  source "$1" || exit 2
  run() {
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _quilbex quilbex "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo
  }
  run quilbex -p le
  run quilbex --paper = a
  run quilbex --pa
  run quilbex -d ""
' bash "$dir/quilbex.bash" 2>&1)
want=$'ledger legal letter \na3 a4 a5 a6 \n--paper \nout photos '
[ "$plain" = "$want" ] || { echo "bash without bash-completion offers:"; echo "$plain"; fail=1; }

zsh_file=$dir/_quilbex
if command -v zsh >/dev/null; then
  zsh -n "$zsh_file" || { echo "zsh cannot read $zsh_file"; fail=1; }
  # An interactive zsh on a pseudo-terminal, with the completion system,
  # gets each command line and a Tab; compadd is wrapped to write the words
  # offered to a file per line. Every prompt is preceded by a numbered mark
  # (from precmd), and the Tab leaves a file when its completion is over:
  # nothing is typed before the command or the completion before it has
  # ended, as keys that arrive early can change what a busy zsh completes.
  cat >"$work/drive.zsh" <<'DRIVE'
zmodload zsh/zpty || exit 2
dir=$1 out=$2
shift 2
ran=0
# Types one command line and reads the output up to the mark that zsh
# prints once it has run it.
run() {
  local seen
  zpty -w z "$1"
  ran=$((ran + 1))
  zpty -r z seen "*@ready.$ran@*" || { print "zsh stopped before [$1] ended"; exit 1; }
}
zpty z zsh -f -i
run "precmd() { print -rn -- @ready.\$((++marks))@ }; fpath=($dir \$fpath); autoload -Uz compinit; compinit -u -D"
run "tabbed() { zle expand-or-complete; : >| \$OUT.tab }; zle -N tabbed; bindkey '^I' tabbed"
run "compadd() { local -a m; builtin compadd -O m \"\$@\"; (( \$#m )) && print -rl -- \$m >>| \$OUT; builtin compadd \"\$@\"; }"
n=0
for line in "$@"; do
  n=$((n + 1))
  run "OUT=$out.$n"
  zpty -w -n z "$line"$'\t'
  for i in {1..600}; do [[ -e $out.$n.tab ]] && break; sleep 0.1; done
  [[ -e $out.$n.tab ]] || { print "zsh did not complete [$line]"; exit 1; }
  run $'\C-u:'
done
zpty -d z
DRIVE
  zsh_cases=(
    "quilbex -p a|a3 a4 a5 a6"
    "quilbex -bp l|ledger legal letter"
    # zsh offers the JPEG files that begin with a dash beside the options,
    # and no option a second time.
    "quilbex -|$options -g.jpg"
    "quilbex -o x.eps -|$(sed 's/ -o / /; s/ --output / /' <<<" $options") -g.jpg"
    "quilbex |-g.jpg a.jpg b.JPG c.jpeg d.JPEG out photos"
    "quilbex -d |out photos"
    "quilbex -o |-g.jpg a.jpg b.JPG c.jpeg d.JPEG e.png f.txt out photos"
  )
  lines=()
  for c in "${zsh_cases[@]}"; do lines+=("${c%%|*}"); done
  if ! said=$(cd "$files" && timeout 120 zsh -f "$work/drive.zsh" "$dir" "$work/zsh" "${lines[@]}" 2>&1); then
    echo "zsh completion failed: $said"; fail=1
  else
    n=0
    for c in "${zsh_cases[@]}"; do
      n=$((n + 1))
      got=$(sort -u "$work/zsh.$n" 2>/dev/null | tr '\n' ' ')
      want=$(tr ' ' '\n' <<<"${c#*|}" | sed '/^$/d' | sort -u | tr '\n' ' ')
      [ "$got" = "$want" ] ||
        { echo "zsh: [${c%%|*}] offers [$got], not [$want]"; fail=1; }
    done
    [ $fail -eq 0 ] && echo "zsh: ${#zsh_cases[@]} command lines complete as expected"
  fi
else
  echo "zsh is missing: only the words of $zsh_file are checked"
fi
head -1 "$zsh_file" | grep -qx '#compdef quilbex' || { echo "$zsh_file: no #compdef line"; fail=1; }
zsh_options=$(grep -oE "^  '(\([^)]*\))?-{1,2}[a-zA-Z][a-z-]*" "$zsh_file" |
              sed "s/^  '\(([^)]*)\)\{0,1\}//" | sort | tr '\n' ' ')
[ "$zsh_options" = "$options" ] ||
  { echo "zsh offers the options [$zsh_options], the program has [$options]"; fail=1; }
grep -qF ":paper:($papers)" "$zsh_file" ||
  { echo "zsh does not offer the papers [$papers]"; fail=1; }

if [ $fail -ne 0 ]; then exit 1; fi
if [ -n "$skipped" ]; then echo "SKIPPED: $skipped"; exit 77; fi
echo "completion: bash and zsh checked"

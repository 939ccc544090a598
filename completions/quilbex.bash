# bash completion for quilbex                              -*- shell-script -*-
# Installed as bash-completion's completions/quilbex; uses its helpers
# (_init_completion, _filedir) when they are loaded, and plain compgen
# otherwise (then file names are offered without the filter on .jpg).

# Files (with -d: folders; with a pattern: those names and folders).
_quilbex_files()
{
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [[ $1 == -d ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_quilbex()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
        cur=${words[cword]} prev=${words[cword - 1]}
        # "--name=value": bash splits the word at '='.
        if [[ $prev == = && $cword -ge 2 ]]; then
            prev=${words[cword - 2]}
        elif [[ $cur == = ]]; then
            cur=
        fi
    fi

    # The option whose argument this word is: the last letter of a group of
    # letters such as -bo, when that letter takes an argument, or a long
    # name that takes one.
    local letter=
    local long_values='--output-dir --output --paper --margin --resolution --jobs --format --fit --files-from'
    long_values+=' --output-intent --title --author --subject --keywords'
    [[ $prev =~ ^-[aBbchiqtu]*([dofFjmpr])$ ]] && letter=${BASH_REMATCH[1]}
    case $prev in
        --paper) letter=p ;;
        --output-dir) letter=d ;;
        --output | --output-intent | --files-from) letter=o ;;
        --title | --author | --subject | --keywords) letter=j ;;
        --format) letter=f ;;
        --fit) letter=F ;;
        --margin | --resolution | --jobs) letter=j ;;
    esac
    case $letter in
        p)
            local papers='letter legal tabloid ledger executive statement a3 a4 a5 a6 b4 b5'
            # The names are read in any letter case: offer them in the
            # case that the word begins with.
            [[ $cur == [A-Z]* ]] && papers=${papers^^}
            COMPREPLY=($(compgen -W "$papers" -- "$cur"))
            return
            ;;
        d)
            _quilbex_files -d
            return
            ;;
        f)
            local formats='eps ps pdf'
            [[ $cur == [A-Z]* ]] && formats=${formats^^}
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return
            ;;
        F)
            local modes='into shrink fill exact page'
            [[ $cur == [A-Z]* ]] && modes=${modes^^}
            COMPREPLY=($(compgen -W "$modes" -- "$cur"))
            return
            ;;
        o)
            _quilbex_files
            return
            ;;
        j | m | r)
            # A number: nothing to offer.
            return
            ;;
    esac

    # Options come before the first JPEG file; after it, and after --,
    # every word is a file name.
    local i options=1
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            options=
            break
        elif [[ ${words[i]} =~ ^-[aBbchiqtu]*[dofFjmpr]$ || " $long_values " == *" ${words[i]} "* ]]; then
            ((i++))
        elif [[ ${words[i]} != -* ]]; then
            options=
            break
        fi
    done

    if [[ $options && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-a -b -c -d -f -F -h -i -j -m -o -p -q -r -t -u --binary
            --hex --output --resolution --upright --no-turn --paper --margin
            --centre --center --output-dir --jobs --trim --format --fit --icc --baseline --verify --no-orient --help
            --version -B --quiet --pdfa --output-intent --title --author --subject --keywords
            --outline --files-from --null' -- "$cur"))
        return
    fi
    _quilbex_files '@(jpg|jpeg)'
} &&
    complete -F _quilbex quilbex

# ex: filetype=sh

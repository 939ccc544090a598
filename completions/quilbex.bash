# bash completion for quilbex                              -*- shell-script -*-
# Installed as bash-completion's completions/quilbex; uses its helpers
# (_init_completion, _filedir).

_quilbex()
{
    local cur prev words cword
    _init_completion || return

    # The option whose argument this word is: the last letter of a group of
    # letters such as -bo, when that letter takes an argument.
    local letter=
    [[ $prev =~ ^-[abchtu]*([dofFjmpr])$ ]] && letter=${BASH_REMATCH[1]}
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
            _filedir -d
            return
            ;;
        f)
            COMPREPLY=($(compgen -W 'eps ps pdf' -- "$cur"))
            return
            ;;
        F)
            COMPREPLY=($(compgen -W 'into shrink fill exact page' -- "$cur"))
            return
            ;;
        o)
            _filedir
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
        elif [[ ${words[i]} =~ ^-[abchtu]*[dofFjmpr]$ ]]; then
            ((i++))
        elif [[ ${words[i]} != -* ]]; then
            options=
            break
        fi
    done

    if [[ $options && $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-a -b -c -d -f -F -h -j -m -o -p -r -t -u --help
            --version' -- "$cur"))
        return
    fi
    _filedir '@(jpg|jpeg)'
} &&
    complete -F _quilbex quilbex

# ex: filetype=sh

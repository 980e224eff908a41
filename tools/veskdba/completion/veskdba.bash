# bash completion for veskdba: commands, their options and the values of
# those that take a few, all asked of the tool itself (veskdba --complete),
# and file names for every other argument.

_veskdba() {
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--name=value" arrives as three words: --name, = and value.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $prev != --* ]]; then
        prev=""
    fi
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "$("$tool" --complete 2>/dev/null) help --help --version" -- "$cur"))
        return
    fi
    if ((COMP_CWORD == 2)) && [[ ${COMP_WORDS[1]} == help ]]; then
        COMPREPLY=($(compgen -W "$("$tool" --complete 2>/dev/null)" -- "$cur"))
        return
    fi
    local options
    options=$("$tool" --complete "${COMP_WORDS[1]}" 2>/dev/null)
    if [[ -n $prev ]]; then
        local line
        while IFS= read -r line; do
            if [[ $line == "$prev="* ]]; then
                local choices=${line#*=}
                if [[ -n $choices ]]; then
                    COMPREPLY=($(compgen -W "$choices" -- "$cur"))
                else
                    compopt -o filenames 2>/dev/null
                    COMPREPLY=($(compgen -f -- "$cur"))
                fi
                return
            fi
        done <<<"$options"
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(sed 's/=.*//' <<<"$options")" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _veskdba veskdba

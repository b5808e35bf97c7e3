# bash completion for modex: the command words, and "c" after "gen BITS".
_modex()
{
    local word=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "en de gen cra i2b b2i" -- "$word")
    elif ((COMP_CWORD == 3)) && [[ ${COMP_WORDS[1]} == gen ]]; then
        mapfile -t COMPREPLY < <(compgen -W "c" -- "$word")
    fi
}
complete -F _modex modex

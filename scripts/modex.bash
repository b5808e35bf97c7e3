# bash completion for modex: the command words, "c" after "gen BITS", and the options and files of "crack".
_modex()
{
    local word=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "en de gen cra i2b b2i crack" -- "$word")
    elif ((COMP_CWORD == 3)) && [[ ${COMP_WORDS[1]} == gen ]]; then
        mapfile -t COMPREPLY < <(compgen -W "c" -- "$word")
    elif [[ ${COMP_WORDS[1]} == crack && $word == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "-n -e -c --cipher --dump --private --raw" -- "$word")
    elif [[ ${COMP_WORDS[1]} == crack ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$word")
    fi
}
complete -F _modex modex

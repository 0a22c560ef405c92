# bash completion for sagebrush-world and sagebrush-reset (the world tool's reset under
# a name of its own): its commands, their options, directories, and the snapshot
# archives of the folder that a restore takes. Needs nothing of bash-completion's own.

# The words before the one being completed, with an "--opt=value" that bash cut at the
# "=" put back together.
_sagebrush_words() {
    _sb_words=()
    local i w
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if [[ $w == "=" && ${#_sb_words[@]} -gt 0 ]]; then
            _sb_words[${#_sb_words[@]} - 1]+="="
        elif [[ ${COMP_WORDS[i - 1]} == "=" && ${#_sb_words[@]} -gt 0 && ${_sb_words[${#_sb_words[@]} - 1]} == *= ]]; then
            _sb_words[${#_sb_words[@]} - 1]+=$w
        else
            _sb_words+=("$w")
        fi
    done
}

# Adds to COMPREPLY the words of compgen's output, one a line, so that names with blanks
# stay whole.
_sagebrush_add() {
    local line
    while IFS= read -r line; do
        [[ -n $line ]] && COMPREPLY+=("$line")
    done
}

# Snapshot archives: "latest" (with a third argument of 1), the snapshots in the folder (--to SNAPDIR if given, else
# ./snapshots), other .tar.gz files, and directories on the way to them.
_sagebrush_archives() {
    local cur=$1 folder=$2 latest=$3
    ((latest)) && _sagebrush_add < <(compgen -W "latest" -- "$cur")
    if [[ $cur != */* ]]; then
        local f
        for f in "$folder"/sagebrush-*.tar.gz; do
            [[ -f $f && $f == "$cur"* ]] && COMPREPLY+=("$f")
        done
    fi
    _sagebrush_add < <(compgen -f -X '!*.tar.gz' -- "$cur")
    _sagebrush_add < <(compgen -d -- "$cur")
}

_sagebrush_world() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local _sb_words
    _sagebrush_words
    # bash cut "--to=..." at its "=": the option is the word before it.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    compopt -o filenames 2>/dev/null

    # The command: sagebrush-reset is the reset itself.
    local command="" folder="snapshots" after_dashes=0 positional=0 skip=0 w w_prev=""
    [[ ${COMP_WORDS[0]##*/} == sagebrush-reset ]] && command=reset
    for w in "${_sb_words[@]}"; do
        if ((skip)); then
            skip=0
            [[ $w_prev == --to ]] && folder=$w
            continue
        fi
        w_prev=$w
        case $w in
        --) after_dashes=1 ;;
        --to=*) folder=${w#--to=} ;;
        --to | --keep | --keep-days | --town | --fail-on) ((after_dashes)) && ((positional++)) || skip=1 ;;
        -*) ((after_dashes)) && ((positional++)) ;;
        *)
            if [[ -z $command ]]; then
                command=$w
            else
                ((positional++))
            fi
            ;;
        esac
    done

    # The value of an option.
    case $prev in
    --to)
        _sagebrush_add < <(compgen -d -- "$cur")
        return 0
        ;;
    --fail-on)
        compopt +o filenames 2>/dev/null
        _sagebrush_add < <(compgen -W "error warning note" -- "$cur")
        return 0
        ;;
    --keep | --keep-days | --town)
        return 0
        ;;
    esac

    local options
    case $command in
    "") options="--help --version" ;;
    lint) options="--json --fail-on --values" ;;
    show) options="--json --fail-on --town" ;;
    check) options="--json --fail-on" ;;
    snapshot) options="--json --to --keep --keep-days" ;;
    snapshots) options="--json --to" ;;
    restore) options="--json --to --dry-run" ;;
    diff) options="--json" ;;
    reset) options="--json --to --keep --keep-days --dry-run" ;;
    *) return 0 ;;
    esac
    [[ ${COMP_WORDS[0]##*/} == sagebrush-reset ]] && options+=" --help --version"
    if [[ $cur == -* ]] && ((!after_dashes)); then
        compopt +o filenames 2>/dev/null
        _sagebrush_add < <(compgen -W "$options --help" -- "$cur" | sort -u)
        return 0
    fi

    case $command in
    "")
        compopt +o filenames 2>/dev/null
        _sagebrush_add < <(compgen -W "lint show check snapshot snapshots restore diff reset" -- "$cur")
        ;;
    lint) ((positional == 0)) && _sagebrush_add < <(compgen -f -- "$cur") ;;
    show | check | snapshot | snapshots | reset) ((positional == 0)) && _sagebrush_add < <(compgen -d -- "$cur") ;;
    restore)
        if ((positional == 0)); then
            _sagebrush_archives "$cur" "$folder" 1
        elif ((positional == 1)); then
            _sagebrush_add < <(compgen -d -- "$cur")
        fi
        ;;
    diff)
        ((positional < 2)) && _sagebrush_archives "$cur" "$folder" 0
        ;;
    esac
    return 0
}

complete -F _sagebrush_world sagebrush-world sagebrush-reset

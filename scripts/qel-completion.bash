# Bash completion for qelhost and gxadmin: commands and their options come
# from the program itself (PROGRAM --commands, PROGRAM COMMAND --help, both
# read from its command table); server names from the servers file that the
# command line would use (--servers FILE, else $GXSERVERS, else
# $QELROOT/gxservers.conf).
#
#   source scripts/qel-completion.bash            # this shell
#   cp scripts/qel-completion.bash /etc/bash_completion.d/qel   # everyone's

# The servers file of the command line being completed.
_qel_servers_file() {
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == --servers ]]; then
      printf '%s\n' "${COMP_WORDS[i + 1]/#\~/$HOME}"
      return
    fi
  done
  if [[ -n ${GXSERVERS:-} ]]; then
    printf '%s\n' "$GXSERVERS"
  else
    local root=${QELROOT:-/}
    printf '%s\n' "${root%/}/gxservers.conf"
  fi
}

# Server names: "NAME = PATH" lines; blank lines and "#" comments skipped.
_qel_servers() {
  local file
  file=$(_qel_servers_file)
  [[ -r $file ]] || return 0
  sed -n 's/^[[:space:]]*\([A-Za-z0-9_.-][A-Za-z0-9_.-]*\)[[:space:]]*=.*/\1/p' "$file"
}

_qel_complete() {
  local prog=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  local IFS=$'\n'

  if [[ $prev == --servers || $prev == --password-file ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
  fi
  local first=1  # the command's word
  [[ ${COMP_WORDS[1]} == --servers ]] && first=3
  local commands
  commands=$("$prog" --commands 2>/dev/null) || return 0
  if ((COMP_CWORD < first)); then
    return 0
  fi
  if ((COMP_CWORD == first)); then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W $'--servers\n--help\n--commands' -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(cut -d' ' -f1 <<<"$commands")" -- "$cur"))
    fi
    return 0
  fi

  local cmd=${COMP_WORDS[first]}
  if [[ $cur == -* ]]; then
    # The options of the command's usage line, and --help.
    local usage
    usage=$("$prog" "$cmd" --help 2>/dev/null | head -n 1)
    usage=${usage/"[--servers FILE]"/}  # the program's option, not the command's
    COMPREPLY=($(compgen -W "$(grep -o '\[--[a-z-]*' <<<"$usage" | tr -d '[')"$'\n--help' -- "$cur"))
    return 0
  fi

  # Which positional argument is being typed; options and their values skipped.
  local n=0 i
  for ((i = first + 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --password-file | --user | --class | --servers) ((i++)) ;;
      -*) ;;
      *) ((n++)) ;;
    esac
  done
  local synopsis
  synopsis=$(awk -v c="$cmd" '$1 == c { $1 = ""; print; exit }' <<<"$commands")
  local -a names
  IFS=' ' read -r -a names <<<"${synopsis//[\[\]]/}"
  local name=${names[n]:-}
  if [[ -z $name && ${names[${#names[@]} - 1]:-} == *... ]]; then
    name=${names[${#names[@]} - 1]}
  fi
  case $name in
    SERVER) COMPREPLY=($(compgen -W "$(_qel_servers)" -- "$cur")) ;;
    PATH | *FILE) COMPREPLY=($(compgen -f -- "$cur")) ;;
    WHAT) COMPREPLY=($(compgen -W $'servers\nusers\ngroups\nitem-types\nmime-types\nitems' -- "$cur")) ;;
    yes\|no) COMPREPLY=($(compgen -W $'yes\nno' -- "$cur")) ;;
  esac
  return 0
}

complete -o filenames -F _qel_complete qelhost gxadmin

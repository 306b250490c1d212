# Sourced by the scripts people run by hand, so that each answers --help and refuses what
# it does not take.

# The script's leading comment block, without the comment marks.
print_help() {
  sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
}

# For a script that takes no argument: -h, -help or --help print the help on standard
# output (status 0); any other argument is refused on standard error (status 2).
takes_no_arguments() {
  case "${1-}" in
    '') [ $# -eq 0 ] && return 0 ;;
    -h | -help | --help) print_help; exit 0 ;;
  esac
  echo "$(basename "$0"): unexpected argument: $1" >&2
  print_help >&2
  exit 2
}

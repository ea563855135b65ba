# The command line of every script: named options only, read by one function. Sourced, not run.
#
#   usage='Usage: scripts/NAME.sh [--build DIR] [--seconds N]
#   What the script does, and each option with its default.'
#   build=$root/build seconds=10          # defaults, set before parsing
#   args_parse "$usage" 'build:path seconds:count' "$@"
#
# Each word of the second argument is NAME:KIND for the option --NAME, whose value goes to the
# variable NAME (dashes become underscores). Kinds:
#   path   a file or folder; a relative one is taken from the caller's current folder, so the
#          variable holds an absolute path
#   count  a whole number from 0
#   value  any text
#   flag   no value; the variable becomes 1
#   list   repeatable; each value is appended to the array NAME
# Values come as "--NAME VALUE" or "--NAME=VALUE". --help prints the usage on standard output
# and exits 0; an unknown option, a missing or bad value, or any argument that is not an
# option exits 2 with the reason on standard error. The parser's own variables start with _a_.

args_fail() {
    echo "${0##*/}: $*" >&2
    echo "Try '$0 --help'." >&2
    exit 2
}

args_parse() {
    local _a_usage=$1 _a_spec=$2 _a_arg _a_name _a_value _a_kind _a_word _a_var _a_found
    shift 2
    while [ $# -gt 0 ]; do
        _a_arg=$1
        shift
        case $_a_arg in
        --help) printf '%s\n' "$_a_usage"; exit 0 ;;
        --*=*) _a_name=${_a_arg%%=*} _a_value=${_a_arg#*=} ;;
        --?*) _a_name=$_a_arg _a_value= ;;
        *) args_fail "unexpected argument '$_a_arg' (options have names: see --help)" ;;
        esac
        _a_name=${_a_name#--}
        _a_found=
        for _a_word in $_a_spec; do
            [ "${_a_word%%:*}" = "$_a_name" ] && { _a_found=$_a_word; break; }
        done
        [ -n "$_a_found" ] || args_fail "unknown option '--$_a_name'"
        _a_kind=${_a_found#*:}
        _a_var=${_a_name//-/_}
        if [ "$_a_kind" = flag ]; then
            case $_a_arg in *=*) args_fail "option --$_a_name takes no value" ;; esac
            printf -v "$_a_var" 1
            continue
        fi
        case $_a_arg in
        *=*) ;;
        *)
            [ $# -gt 0 ] || args_fail "option --$_a_name needs a value"
            _a_value=$1
            shift
            ;;
        esac
        case $_a_kind in
        path)
            [ -n "$_a_value" ] || args_fail "option --$_a_name needs a value"
            case $_a_value in /*) ;; *) _a_value=$PWD/$_a_value ;; esac
            ;;
        count)
            case $_a_value in '' | *[!0-9]*) args_fail "option --$_a_name takes a whole number, not '$_a_value'" ;; esac
            ;;
        esac
        if [ "$_a_kind" = list ]; then
            eval "$_a_var+=(\"\$_a_value\")"
        else
            printf -v "$_a_var" '%s' "$_a_value"
        fi
    done
}

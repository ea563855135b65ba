# The command line of every script: named options only, read by one function. Sourced, not run.
#
#   usage='Usage: scripts/NAME.sh [--build DIR] [--seconds N]
#   What the script does, and each option with its default.'
#   build=$root/build seconds=10          # defaults, set before parsing
#   args_parse "$usage" 'build:path seconds:count' "$@"
#
# Each word of the second argument is NAME:KIND for the option --NAME, whose value goes to the
# variable NAME (dashes become underscores). Kinds:
#   path      a file or folder; a relative one is taken from the caller's current folder, so the
#             variable holds an absolute path
#   count     a whole number from 0 (leading zeros dropped, so that arithmetic reads decimal)
#   positive  a whole number from 1 (the same)
#   port      a TCP port number, 0 to 65535
#   value     any text
#   flag      no value; the variable becomes 1
#   list      repeatable; each value is appended to the array NAME
# Values come as "--NAME VALUE" or "--NAME=VALUE". --help prints the usage on standard output
# and exits 0; --version prints the script's name and the project's version, as the programs
# print theirs ("build.sh 0.1.0"), and exits 0; an unknown option, a missing or bad value, or
# any argument that is not an option exits 2 with the reason on standard error. The parser's
# own variables start with _a_.

# The project's version, from the top CMakeLists.txt.
args_version() {
    sed -n 's/^project(engine VERSION \([0-9.]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt"
}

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
        --version) printf '%s %s\n' "${0##*/}" "$(args_version)"; exit 0 ;;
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
        count | positive)
            # Without its leading zeros, so that shell arithmetic does not read it as octal.
            _a_word=${_a_value#"${_a_value%%[1-9]*}"}
            case $_a_value in
            '' | *[!0-9]*) _a_word=bad ;;
            *[1-9]*) ;;
            *) if [ "$_a_kind" = count ]; then _a_word=0; else _a_word=bad; fi ;;
            esac
            if [ "$_a_word" = bad ]; then
                [ "$_a_kind" = positive ] ||
                    args_fail "option --$_a_name takes a whole number, not '$_a_value'"
                args_fail "option --$_a_name takes a whole number from 1, not '$_a_value'"
            fi
            _a_value=$_a_word
            ;;
        port)
            # Without its leading zeros, so that neither the test nor the caller reads octal.
            _a_word=${_a_value#"${_a_value%%[!0]*}"}
            case $_a_value in '' | *[!0-9]*) _a_word=bad ;; esac
            case $_a_word in bad | ??????*) _a_word=99999 ;; esac
            [ "${_a_word:-0}" -le 65535 ] ||
                args_fail "option --$_a_name takes a port number from 0 to 65535, not '$_a_value'"
            _a_value=${_a_word:-0}
            ;;
        esac
        if [ "$_a_kind" = list ]; then
            eval "$_a_var+=(\"\$_a_value\")"
        else
            printf -v "$_a_var" '%s' "$_a_value"
        fi
    done
}

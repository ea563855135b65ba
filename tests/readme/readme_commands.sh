#!/usr/bin/env bash
# Runs the README's own commands, read from README.md at test time, as a user would type them.
#
#   readme_commands.sh README.md BUILD_DIR ASSETS_DIR
#
# A mark, an HTML comment on the line before a fenced block (blank lines between allowed), says
# what to do with the block:
#   <!-- run -->               run it from the repository's folder: a scratch folder holding
#                              build (the build under test) and assets (a copy of the textures)
#   <!-- run in example/ -->   run it from the library example's own folder
#   <!-- file example/NAME --> write the block as example/NAME before the blocks after it run;
#                              with ", as PATH" after NAME, the block must also be the
#                              repository's file PATH, byte for byte (a program a test builds)
#   <!-- output -->            the block is what the block run just before printed
#   <!-- not run: REASON -->   leave it, and say so with the reason
# Every ```sh block must carry one of these, so that a new command is either run or says why
# not. The install prefix /opt/engine becomes a folder in the scratch space. Each block runs in
# a shell of its own with bash -e: a command that fails fails the test. The README's links to
# files of the repository must find them.
set -u
Readme=$1
Build=$2
Assets=$3
. "$(dirname "$0")/../harness.sh"

Repo=$Work/repository
Example=$Work/example
Prefix=$Work/opt/engine
mkdir -p "$Repo" "$Example" || exit 1
ln -s "$Build" "$Repo/build"
cp -R "$Assets" "$Repo/assets"

Root=$(dirname "$Readme")
Ran=0
Skipped=0
LastOut=
LastLine=

# run_block FOLDER LINE TEXT: runs TEXT from FOLDER; its standard output goes to $LastOut.
run_block() {
    local Folder=$1 Line=$2 Text=${3//\/opt\/engine/$Prefix}
    local Script=$Work/block-$Line.sh
    printf '%s\n' "$Text" > "$Script"
    LastOut=$Work/block-$Line.out
    LastLine=$Line
    Ran=$((Ran + 1))
    echo "run: README.md:$Line (in ${Folder#$Work/})"
    if ! (cd "$Folder" && bash -e "$Script" > "$LastOut" 2> "$Work/block-$Line.err" < /dev/null); then
        fault "README.md:$Line: the block failed; it reads:"
        sed 's/^/    /' "$Script" >&2
        echo "--- its standard output" >&2; cat "$LastOut" >&2
        echo "--- its standard error" >&2; cat "$Work/block-$Line.err" >&2
    fi
}

# do_block MARK LANGUAGE LINE TEXT: what the mark asks for.
do_block() {
    local Mark=$1 Language=$2 Line=$3 Text=$4
    case $Mark in
        "run") run_block "$Repo" "$Line" "$Text" ;;
        "run in example/") run_block "$Example" "$Line" "$Text" ;;
        "file example/"*)
            local Name=${Mark#file example/} Same=
            case $Name in *", as "*) Same=${Name#*, as }; Name=${Name%%, as *} ;; esac
            case $Name in
                ""|*/*|.*) fault "README.md:$Line: '$Mark' names no plain file" ;;
                *) printf '%s\n' "$Text" > "$Example/$Name" ;;
            esac
            if [ -n "$Same" ] && ! diff -u "$Root/$Same" "$Example/$Name" >&2; then
                fault "README.md:$Line: the block is not $Same (diff above: - $Same, + README); change both"
            fi ;;
        "output")
            if [ -z "$LastOut" ]; then
                fault "README.md:$Line: an output block with no block run before it"
            elif ! printf '%s\n' "$Text" | diff -u - "$LastOut" >&2; then
                fault "README.md:$Line: not what the block at line $LastLine printed (diff above: - README, + printed)"
            fi ;;
        "not run: "*)
            Skipped=$((Skipped + 1))
            echo "not run: README.md:$Line: ${Mark#not run: }" ;;
        "")
            if [ "$Language" = sh ]; then
                fault "README.md:$Line: a sh block without a mark (run, or not run: the reason)"
            fi ;;
        *) fault "README.md:$Line: unknown mark '<!-- $Mark -->'" ;;
    esac
}

Mark=
Inside=0
Number=0
while IFS= read -r Text || [ -n "$Text" ]; do
    Number=$((Number + 1))
    if [ $Inside = 1 ]; then
        if [ "$Text" = '```' ]; then
            Inside=0
            do_block "$BlockMark" "$Language" "$BlockLine" "$Block"
        elif [ -z "$Block" ] && [ $Started = 0 ]; then
            Block=$Text; Started=1
        else
            Block+=$'\n'$Text
        fi
    elif [[ $Text =~ ^\<!--\ (.*)\ --\>$ ]]; then
        Mark=${BASH_REMATCH[1]}
    elif [[ $Text =~ ^\`\`\`([A-Za-z0-9_+-]*)$ ]]; then
        Inside=1; Language=${BASH_REMATCH[1]}; BlockMark=$Mark; BlockLine=$Number; Block=; Started=0
        Mark=
    elif [ -n "$Text" ]; then
        Mark=
    fi
done < "$Readme"
[ $Inside = 0 ] || fault "README.md:$BlockLine: the block is not closed"

# Every link and picture outside the code blocks that names a file of the repository finds it.
awk '/^```/ { Code = !Code; next } !Code' "$Readme" | grep -o '](\([^)#]*\)[)#]' | sed 's/^](//; s/.$//' |
    grep -v '^[a-z]*:' | sort -u | while IFS= read -r Link; do
        [ -z "$Link" ] || [ -e "$Root/$Link" ] || { echo "FAIL: README.md links to $Link, which does not exist" >&2; echo x; }
    done > "$Work/missing-links"
[ -s "$Work/missing-links" ] && Failures=$((Failures + $(wc -l < "$Work/missing-links")))
[ $Ran -gt 0 ] || fault "no block of README.md is marked to run"

echo "$Ran blocks run, $Skipped not run"
[ $Failures -eq 0 ]

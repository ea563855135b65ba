#!/bin/sh
# Every program's command line as a user meets it: --help and --version, wrong command lines
# (status 2), output folders, output names, and texture errors that say which file, what the
# decoder means and where the textures were looked for. Each row runs in an empty folder.
#
#   programs.sh <version> <assets> <engine-render> <make-textures> <engine-bench> [<engine-demo>]
set -u
Version=$1 Assets=$2 Render=$3 Textures=$4 Bench=$5 Demo=${6:-}

. "$(dirname "$0")/../harness.sh"

# The programs by name, for the table.
program() {
    case $1 in
    engine-render) echo "$Render" ;;
    make-textures) echo "$Textures" ;;
    engine-bench) echo "$Bench" ;;
    engine-demo) echo "$Demo" ;;
    esac
}

# Row: program | arguments | expected status | text expected on stdout or stderr ("" for
# none) | a file that must exist afterwards ("" for none) | preparation. The folder may be
# prepared with: broken (a truncated wall.jpg and a good height.jpg), file (a plain file named
# "in-the-way"); beside runs a copy of the program that sits beside the textures in another
# folder (left out where the program is started through an emulator's script).
Bench1='--sizes 64x48 --frames 2 --reps 1 --threads 1 --no-llvmpipe'
while IFS='|' read -r Name Args Want Text File Prepare; do
    [ -n "$Name" ] || continue
    Path=$(program "$Name")
    [ -n "$Path" ] || continue   # engine-demo is not built without SDL
    rm -rf "$Work/run" && mkdir "$Work/run" || exit 1
    case $Prepare in
    broken) head -c 3000 "$Assets/wall.jpg" >"$Work/run/wall.jpg" && cp "$Assets/height.jpg" "$Work/run/" ;;
    file) : >"$Work/run/in-the-way" ;;
    beside)
        [ "$(head -c 2 "$Path")" != '#!' ] || continue
        rm -rf "$Work/beside" && mkdir "$Work/beside" && cp "$Path" "$Assets/wall.jpg" "$Assets/height.jpg" "$Work/beside/" || exit 1
        Path=$Work/beside/${Path##*/}
        ;;
    esac
    Args=$(echo "$Args" | sed "s|BENCH1|$Bench1|")
    # shellcheck disable=SC2086
    (cd "$Work/run" && exec env -u DISPLAY "$Path" $Args >"$Work/out" 2>"$Work/err" </dev/null)
    Status=$?
    What="$Name $Args"
    [ "$Status" = "$Want" ] || fault "$What: status $Status, not $Want (stderr: $(cat "$Work/err"))"
    if [ -n "$Text" ]; then
        grep -qF -- "$Text" "$Work/out" "$Work/err" || fault "$What: no '$Text' in: $(cat "$Work/out" "$Work/err")"
    fi
    [ -z "$File" ] || [ -f "$Work/run/$File" ] || fault "$What: $File was not written"
    # Only whole files are left: no temporary of an output file.
    Left=$(find "$Work/run" -name '.*.part-*')
    [ -z "$Left" ] || fault "$What: left temporaries: $Left"
    if [ "$Want" = 2 ]; then
        grep -qF -- "--help" "$Work/err" || fault "$What: no pointer to --help"
        [ -z "$(ls -A "$Work/run" | grep -v -e '^wall.jpg$' -e '^height.jpg$' -e '^in-the-way$')" ] ||
            fault "$What: a wrong command line left files: $(ls -A "$Work/run")"
    fi
done <<EOF
engine-render|--help|0|Usage: engine-render||
engine-render|--version|0|engine-render $Version||
make-textures|--help|0|Usage: make-textures --out DIR||
make-textures|--version|0|make-textures $Version||
engine-bench|--help|0|Usage: engine-bench||
engine-bench|--version|0|engine-bench $Version||
engine-demo|--help|0|Usage: engine-demo||
engine-demo|--version|0|engine-demo $Version||
make-textures||2|make-textures: --out DIR is required||
make-textures|somewhere|2|make-textures: unexpected argument 'somewhere' (options have names: see --help)||
make-textures|--out|2|make-textures: option --out needs a value||
make-textures|--out new/textures|0|new/textures/height.jpg|new/textures/wall.jpg|
make-textures|--out=new/textures|0|new/textures/height.jpg|new/textures/wall.jpg|
make-textures|--out=|2|make-textures: option --out needs a value||
make-textures|--out a --out b|0|b/wall.jpg|b/height.jpg|
make-textures|-h|0|Usage: make-textures --out DIR||
make-textures|--out in-the-way|1|make-textures: cannot make the folder "in-the-way"||file
engine-demo|--bogus|2|engine-demo: unknown option '--bogus'||
engine-demo|--tick soon|2|engine-demo: --tick takes a whole number of milliseconds||
engine-demo|--tick|2|engine-demo: option --tick needs a value||
engine-demo|--freeze=yes|2|engine-demo: option --freeze takes no value||
engine-demo|--threads=0|2|engine-demo: --threads takes a whole number from 1 to 1024, not '0'||
engine-demo|--tick -5|2|engine-demo: --tick takes a whole number of milliseconds from 0 to 4294967295, not '-5'||
engine-demo|--tick=4294967296|2|engine-demo: --tick takes a whole number of milliseconds from 0 to 4294967295, not '4294967296'||
engine-render|--out a.png --tick -5|2|engine-render: --tick takes a whole number of milliseconds from 0 to 4294967295, not '-5'||
engine-render|--out a.png --tick=4294967296|2|engine-render: --tick takes a whole number of milliseconds from 0 to 4294967295, not '4294967296'||
engine-render|--out=a.png --tick=4294967295 --size=32x24 --textures=$Assets|0||a.png|
engine-render|--out a.png --no-write=1|2|engine-render: option --no-write takes no value||
engine-render|--out --frames 3|2|engine-render: option --out needs a value||
engine-bench|--snapshot-tick -1|2|engine-bench: --snapshot-tick takes a whole number of milliseconds from 0 to 4294967295, not '-1'||
engine-bench|--quick=1|2|engine-bench: option --quick takes no value||
engine-bench|--bogus|2|engine-bench: unknown option '--bogus'||
engine-bench|--kernel fast|2|engine-bench: --kernel takes plain, scalar, avx2, avx512, neon or simd128, not 'fast' (this processor runs plain, scalar||
engine-bench|BENCH1 --kernel scalar --textures $Assets|0|our fill kernel: scalar||
engine-bench|--help|0|  --targets        also check the figures against the project's speed targets||
engine-bench|BENCH1 --targets --textures $Assets|0|targets (a MISS is a figure short of its target on this run, not a failure):||
engine-bench|BENCH1 --snapshot new/snaps --textures $Assets|0||new/snaps/ours-64x48.png|
engine-bench|BENCH1 --csv missing/bench.csv --textures $Assets|1|engine-bench: cannot write "missing/bench.csv": the folder "missing" does not exist||
engine-bench|BENCH1 --csv bench.csv --chart bench.svg --textures $Assets|0||bench.csv|
engine-bench|BENCH1 --phases --chart bench.svg --textures $Assets|0||bench-phases.svg|
engine-bench|BENCH1 --snapshot in-the-way --textures $Assets|1|engine-bench: cannot make the snapshot folder "in-the-way"||file
engine-bench|BENCH1 --textures .|1|engine-bench: ./wall.jpg: JPEG error #120 (Premature end of JPEG file)||broken
engine-render|--out x.bmp|2|engine-render: --out writes PNG files: give a name ending in .png, not 'x.bmp'||
engine-render|--out frame|2|engine-render: --out writes PNG files||
engine-render|--apng x.gif|2|engine-render: --apng writes an animated PNG: give a name ending in .png or .apng||
engine-render|--apng x.APNG --frames 2 --size 32x24 --textures $Assets|0||x.APNG|
engine-render|--out a.png|1|engine-render: wall.jpg: JPEG error #120 (Premature end of JPEG file)||broken
engine-render|--out a.png|1|(the textures were looked for in the current folder, $Work/run; beside the program, ||
engine-render|--out a.png|1|; give another folder with --textures DIR)||
engine-render|--out a.png --size 32x24|0||a.png|beside
engine-render|--out same.png --apng same.png|2|engine-render: --out and --apng name the same file, 'same.png'||
engine-render|--out same.png --apng ../run/./same.png|2|engine-render: --out and --apng name the same file||
engine-render|--out f-%03d.png --apng f-002.png --frames 3|2|engine-render: --out and --apng name the same file||
engine-render|--out f-%03d.png --apng f-002.png --frames 2 --size 8x8 --textures $Assets|0||f-002.png|
engine-render|--out a.png --textures nowhere|1|wall.jpg". No such file or directory (the textures are read from $Work/run/nowhere, given with --textures)||
EOF

# engine-render --frames on a terminal (script(1) gives it one): what the terminal shows is each
# count on a line of its own and the progress line last, never the two run together.
if command -v script >/dev/null; then
    rm -rf "$Work/run" && mkdir "$Work/run"
    Render3="'$Render' --textures '$Assets' --size 16x16 --frames 3 --no-write"
    (cd "$Work/run" && sh -c "$Render3" >counts 2>/dev/null && script -qec "$Render3" /dev/null >tty 2>&1 </dev/null) ||
        fault "engine-render --frames 3 on a terminal failed"
    # A carriage return goes back to the line's start; later characters overwrite earlier ones.
    Shown=$(awk -F '\r' '{ b = ""; for (i = 1; i <= NF; i++) b = $i substr(b, length($i) + 1); sub(/ +$/, "", b); print b }' "$Work/run/tty")
    Want=$(cat "$Work/run/counts"; echo 'frame 3/3')
    [ "$Shown" = "$Want" ] || fault "engine-render --frames 3 on a terminal shows: $Shown"
    Plain=$(cd "$Work/run" && sh -c "$Render3" 2>&1 >/dev/null)
    [ -z "$Plain" ] || fault "engine-render --frames 3 writes progress to a standard error that is no terminal: $Plain"
fi

# make-textures writes exactly the committed textures.
rm -rf "$Work/run" && mkdir "$Work/run"
"$Textures" --out "$Work/run" >/dev/null || fault "make-textures --out failed"
for F in wall.jpg height.jpg; do
    cmp -s "$Work/run/$F" "$Assets/$F" || fault "make-textures wrote another $F than assets/$F"
done

[ $Failures -eq 0 ] || exit 1
echo "PASS"

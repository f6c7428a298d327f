# Shell functions of tools/check_examples.sh and tools/check_example_variants.sh
# (sourced by both).

# copy_example ROOT NAME DEST: copies the files of examples/NAME that git
# tracks, as they stand in the working tree, into the folder DEST (made
# here), so that nothing a run in examples/NAME left there (its data files
# are git-ignored) enters a check; a file that is neither tracked nor
# ignored is named as left out (git add it to make it part of the example).
# Outside a git checkout, and for an example that git does not know yet, the
# whole folder: its run.sh then removes the files of an earlier run before
# it runs.
copy_example() {
    mkdir -p "$3" || return 1
    tracked=$(cd "$1/examples/$2" && git ls-files -- . 2>/dev/null) || tracked=""
    if [ -z "$tracked" ]; then
        cp -r "$1/examples/$2/." "$3/"
        return
    fi
    (cd "$1/examples/$2" && git ls-files --others --exclude-standard -- .) | while IFS= read -r f; do
        echo "examples/$2/$f is not tracked by git: left out of the copy"
    done
    echo "$tracked" | while IFS= read -r f; do
        # A tracked file deleted in the working tree is not part of the example.
        [ -f "$1/examples/$2/$f" ] || continue
        mkdir -p "$3/$(dirname "$f")" && cp -p "$1/examples/$2/$f" "$3/$f" || exit 1
    done
}

# run_example FOLDER PROGRAM: runs the example of FOLDER with its run.sh
# (which starts its files afresh), the output in FOLDER/run.log.
run_example() {
    if [ ! -f "$1/run.sh" ]; then echo "no run.sh in $1" > "$1/run.log"; return 1; fi
    (cd "$1" && TARNO=$2 OMP_NUM_THREADS=${OMP_NUM_THREADS:-2} sh run.sh > run.log 2>&1)
}

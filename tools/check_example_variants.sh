#!/bin/sh
# Runs varied copies of the examples whose checks read their parameters from
# the case, each in a scratch folder, and requires the verdict of the table:
# PASS for a correct variant (its check computes the exact values from the
# case), FAIL where the files of the result belong to another case than the
# one tarno.cfg and run.mac describe (edited after the run: the check must
# not pass them).
#
#   sh tools/check_example_variants.sh [program, default build/tarno] [quick|long|all] [example ...]
#
# With example names, only the variants of those examples run. Each runs in
# a scratch copy of the example's own files (see tools/check_examples.sh).
# Ends with status 1 when any verdict differs.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARNO=${1:-$ROOT/build/tarno}
group=${2:-all}
[ $# -gt 2 ] && shift 2 && only=" $* " || only=""
case $TARNO in /*) ;; *) TARNO=$(pwd)/$TARNO ;; esac
. "$ROOT/tools/examples_lib.sh"
# group | example | verdict | sed on tarno.cfg | sed on run.mac | sed on tarno.cfg after the run
variants='
quick|fourier|PASS|s/^gvar_rkv 10$/gvar_rkv 20/|s/^pgrad 0.2 0.0$/pgrad 0.1 0.0/|
quick|fourier|PASS|s/^gvar_rkv 10$/gvar_rkv 20/||
quick|fourier|PASS||s/^fourier -k 4$/FOURIER -K 8 -SPAN 12.566370614359172/|
quick|fourier|FAIL|s/^gvar_rkv 10$/gvar_rkv 20/|s/^pgrad 0.2 0.0$/pgrad 0.1 0.0/|s/^gvar_rkv 20$/gvar_rkv 10/
quick|pipe|PASS|s/^gvar_usrvar omega 1.0$/gvar_usrvar omega 2.0/||
quick|pipe|PASS|s/^gvar_rkv 10$/GVAR_RKV 20/||
quick|pipe|FAIL|s/^gvar_usrvar omega 1.0$/gvar_usrvar omega 2.0/||s/^gvar_usrvar omega 2.0$/gvar_usrvar omega 1.0/
quick|floquet|PASS||s/^pert 1$/pert 2/|
quick|floquet|FAIL||s/^pert 1$/pert 2/|s/^gvar_rkv 10$/gvar_rkv 11/
quick|floquet|FAIL||s/^reconload -t 1.25$/reconload -t 1.0/|
quick|floquet|PASS|s/^gvar_dt 0.003125$/gvar_dt 0.0125/|s/^step 400$/step 100/;s/^step 20$/step 5/;s/-Nsteps 400$/-Nsteps 100/|
quick|transient_growth|PASS|s/^gvar_rkv 1000$/gvar_rkv 500/||
quick|cavity|PASS|s/^gvar_rkv 100$/gvar_rkv 400/||
quick|cavity|FAIL|s/^gvar_rkv 100$/gvar_rkv 400/||s/^gvar_rkv 400$/gvar_rkv 100/
long|transient_growth|PASS|s/^gvar_rkv 1000$/gvar_rkv 500/|s/-Nsteps 1900$/-Nsteps 948/|
long|transient_growth|FAIL|s/^gvar_rkv 1000$/gvar_rkv 500/||s/^gvar_rkv 500$/gvar_rkv 1000/
'
scratch=$(mktemp -d /tmp/tarno-variants.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The checks read the case through the reader beside their folders.
cp "$ROOT/examples/case_reader.awk" "$scratch/"
count=0
failed=""
while IFS='|' read -r grp name verdict cfg_sed mac_sed after_sed; do
    [ -n "$name" ] || continue
    [ "$group" = all ] || [ "$group" = "$grp" ] || continue
    [ -z "$only" ] || case $only in *" $name "*) ;; *) continue ;; esac
    count=$((count + 1))
    work="$scratch/$count-$name"
    copy_example "$ROOT" "$name" "$work" || { echo "cannot copy examples/$name"; exit 1; }
    # Each edit must change its file: a table line that no longer matches the
    # example would test nothing.
    for edit in "tarno.cfg|$cfg_sed" "run.mac|$mac_sed"; do
        file=${edit%%|*}; script=${edit#*|}
        [ -n "$script" ] || continue
        cp "$work/$file" "$work/$file.orig"
        sed -i "$script" "$work/$file"
        if cmp -s "$work/$file" "$work/$file.orig"; then echo "$name: \"$script\" changes nothing in $file"; exit 1; fi
    done
    echo "=== $name ($verdict expected): tarno.cfg \"$cfg_sed\", run.mac \"$mac_sed\", after the run \"$after_sed\""
    run_example "$work" "$TARNO" ||
        { echo "the program ended with an error:"; tail -20 "$work/run.log"; failed="$failed $count-$name"; continue; }
    if [ -n "$after_sed" ]; then
        cp "$work/tarno.cfg" "$work/tarno.cfg.run"
        sed -i "$after_sed" "$work/tarno.cfg"
        if cmp -s "$work/tarno.cfg" "$work/tarno.cfg.run"; then echo "$name: \"$after_sed\" changes nothing"; exit 1; fi
    fi
    TARNO=$TARNO sh "$work/check.sh" < /dev/null > "$work/check.log" 2>&1
    status=$?
    cat "$work/check.log"
    got=$(tail -1 "$work/check.log")
    if { [ "$verdict" = PASS ] && { [ $status -ne 0 ] || [ "$got" != PASS ]; }; } ||
       { [ "$verdict" = FAIL ] && { [ $status -eq 0 ] || [ "$got" != FAIL ]; }; }; then
        echo "expected $verdict"; failed="$failed $count-$name"
    fi
done <<EOF
$variants
EOF
if [ $count -eq 0 ]; then echo "no variant in the group \"$group\"${only:+ for$only}"; exit 1; fi
if [ -n "$failed" ]; then echo "Wrong verdict:$failed"; exit 1; fi
echo "Every variant gave its verdict ($count)."

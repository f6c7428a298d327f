#!/bin/sh
# A team against the machine's ceiling, measured in one run.
#
#   sh tools/thread_ceiling.sh <tarno binary> <case> [steps] [rounds]
#
# <case> is a folder of bench/cases. Prints the time per step of one thread
# alone, of eight one-thread runs at once (the median of the eight: what the
# memory and the cores give eight independent runs, the ceiling), of a team
# of eight and of fifteen, and the eight-thread team's fraction of the
# ceiling (the ceiling's time per step divided by eight times the team's).
# The case's own commands before INIT (PERT, FOURIER, PGRAD) and between INIT
# and its first STEP (FREEZE) are sent; then `step 3` and `step <steps>`
# (default 200), of which the second is timed by the program's own STEP line.
# Every run works in a temporary folder that is removed afterwards. The
# figures move with whatever else the machine (or its host) does: repeat
# the script and compare binaries in alternating runs. With [rounds] (default
# 1) the ceiling and the teams are measured that many times, the ceiling and
# the eight-thread team back to back (in turn which goes first), and the
# median of the rounds' fractions is printed last.
BIN=$1; c=$2; n=${3:-200}; rounds=${4:-1}
here=$(cd "$(dirname "$0")/.." && pwd)
src=$here/bench/cases/$c
case "$rounds" in ''|*[!0-9]*|0) rounds=bad;; esac
if [ -z "$BIN" ] || [ ! -x "$BIN" ] || [ ! -f "$src/commands" ] || [ "$rounds" = bad ]; then
  echo "usage: sh tools/thread_ceiling.sh <tarno binary> <case of bench/cases> [steps] [rounds]" >&2; exit 2
fi
BIN=$(cd "$(dirname "$BIN")" && pwd)/$(basename "$BIN")
pre=$(awk 'tolower($1)=="init"{exit} {print}' "$src/commands")
post=$(awk 'tolower($1)=="step"{exit} s{print} tolower($1)=="init"{s=1}' "$src/commands")
run() { # team size
  d=$(mktemp -d /tmp/ceiling.XXXXXX); cp -r "$src/." "$d/"
  out=$( (cd "$d" && printf "${pre:+$pre\n}init\n${post:+$post\n}step 3\nstep $n\nexit\n" | OMP_NUM_THREADS=$1 "$BIN" 2>&1) )
  echo "$out" | sed -n 's/.*Total time (incl. adv\/press\/diff): \([0-9.e-]*\)s.*/\1/p' | tail -1
  rm -rf "$d"
}
per() { python3 -c "print('%.4g ms' % (1000*$1/$n))"; }
ceiling() {
  tmp=$(mktemp -d); for i in 1 2 3 4 5 6 7 8; do (run 1 > "$tmp/$i") & done; wait
  cat "$tmp"/* | python3 -c "import sys,statistics; v=[float(x) for x in sys.stdin.read().split()]; print(statistics.median(v))"
  rm -rf "$tmp"
}
t1=$(run 1); echo "$c 1 thread: $(per "$t1")"
fractions=""
r=1
while [ "$r" -le "$rounds" ]; do
  # Odd rounds measure the ceiling first, even rounds the team first, so a
  # drift of the host between the two does not always lean one way.
  if [ $((r % 2)) -eq 1 ]; then s=$(ceiling); t8=$(run 8); else t8=$(run 8); s=$(ceiling); fi
  t15=$(run 15)
  f=$(python3 -c "print('%.2f' % ($s/(8*$t8)))")
  fractions="$fractions $f"
  [ "$rounds" -gt 1 ] && echo "round $r:"
  echo "$c 8 x 1 thread at once: $(per "$s") each"
  echo "$c 8 threads: $(per "$t8")  fraction of ceiling: $f"
  echo "$c 15 threads: $(per "$t15")"
  r=$((r + 1))
done
if [ "$rounds" -gt 1 ]; then
  echo "$c fraction of ceiling, median of $rounds rounds: $(echo $fractions | python3 -c "import sys,statistics; print('%.2f' % statistics.median(float(x) for x in sys.stdin.read().split()))")"
fi

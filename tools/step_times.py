#!/usr/bin/env python3
"""One-thread time per step of several binaries, in alternating runs.

    python3 tools/step_times.py <rounds> <case>:<steps> ... -- <binary> ...

Each round runs every case with every binary (the order of the binaries
reversed every other round), one thread, in a temporary folder removed
afterwards: the case's own commands before INIT and between INIT and its
first STEP, then `step 3` and `step <steps>`, timed by the program's own STEP
line. Prints the median and the minimum per step and both as a ratio to the
first binary's, and the median over the rounds of each round's ratio to the
first binary's run of that round ("paired").
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pre_post(case):
    pre, post, seen = [], [], False
    with open(os.path.join(HERE, 'bench', 'cases', case, 'commands')) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0].lower() == 'init':
                seen = True
                continue
            if w[0].lower() == 'step':
                break
            (post if seen else pre).append(line.rstrip('\n'))
    return pre, post


def main(argv):
    if '--' not in argv or len(argv) < 4:
        sys.exit(__doc__)
    cut = argv.index('--')
    rounds, cases, binaries = int(argv[0]), argv[1:cut], [os.path.abspath(b) for b in argv[cut + 1:]]
    times = {}
    env = dict(os.environ, OMP_NUM_THREADS='1', OMP_WAIT_POLICY='passive')
    for r in range(rounds):
        for spec in cases:
            case, steps = spec.split(':')
            pre, post = pre_post(case)
            commands = '\n'.join(pre + ['init'] + post + ['step 3', 'step ' + steps, 'exit']) + '\n'
            for b in (binaries if r % 2 == 0 else binaries[::-1]):
                d = tempfile.mkdtemp(prefix='step_times.')
                try:
                    shutil.copytree(os.path.join(HERE, 'bench', 'cases', case), d, dirs_exist_ok=True)
                    out = subprocess.run([b], input=commands, cwd=d, capture_output=True, text=True, env=env).stdout
                finally:
                    shutil.rmtree(d)
                t = re.findall(r'Total time \(incl\. adv/press/diff\): ([0-9.e-]+)s', out)
                if t:
                    times.setdefault((case, b), []).append(1000.0 * float(t[-1]) / int(steps))
    for spec in cases:
        case = spec.split(':')[0]
        first = None
        for b in binaries:
            v = times.get((case, b))
            if not v:
                print(f'{case:18s} {os.path.basename(b):16s} no STEP timing')
                continue
            med, low = statistics.median(v), min(v)
            first = first or (med, low, v)
            # Each round runs the binaries of a case one right after the
            # other, so the ratio within a round is taken in one state of
            # the host; its median over the rounds moves less than the
            # ratio of the medians when the host's load drifts.
            paired = statistics.median(x / y for x, y in zip(v, first[2])) if len(v) == len(first[2]) else float('nan')
            print(f'{case:18s} {os.path.basename(b):16s} median {med:8.3f} ms  min {low:8.3f} ms  '
                  f'ratio {med / first[0]:.3f} (min {low / first[1]:.3f}, paired {paired:.3f})  runs {len(v)}')


if __name__ == '__main__':
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Generate the high-precision reference values of the special-function tests.

For dense samples of every range the script evaluates the exact function at
the exact double argument with mpmath (40 digits) and writes the value as
the sum of two doubles (the rounded value and the rounding remainder), so
that the tests can measure errors well below one unit in the last place.
Output: tests/extrafunc/reference_values.inc (committed; CI does not run
this script).

Usage: python3 tools/extrafunc/gen_references.py [repository root]
"""
import math
import os
import sys
from multiprocessing import Pool

import mpmath as mp

DPS = 40
PER_RANGE = 1000


def lin(lo, hi, n=PER_RANGE):
    return [lo + (hi - lo) * ((i + 0.5) / n) for i in range(n)]


def geo(lo, hi, n=PER_RANGE):
    a, b = math.log(lo), math.log(hi)
    return [math.exp(a + (b - a) * ((i + 0.5) / n)) for i in range(n)]


def pairs(orders, xs):
    return [(float(orders[i % len(orders)]), xs[i]) for i in range(len(xs))]


# name: (function key, sample points); two-argument samples are (a, b) pairs.
def ranges():
    r = {}
    r['j0_a'] = ('j0', lin(0.0, 1.0))
    r['j0_b'] = ('j0', lin(1.0, 8.5))
    r['j0_c'] = ('j0', lin(8.5, 12.5))
    r['j0_d'] = ('j0', lin(12.5, 24.0))
    r['j0_e'] = ('j0', lin(24.0, 80.0))
    r['j0_f'] = ('j0', lin(80.0, 1000.0))
    r['j1_a'] = ('j1', lin(0.0, 12.5))
    r['j1_b'] = ('j1', lin(12.5, 60.0))
    r['j1_c'] = ('j1', lin(60.0, 1000.0))
    r['y0_a'] = ('y0', geo(1e-300, 0.85))
    r['y0_b'] = ('y0', lin(0.85, 4.5))
    r['y0_c'] = ('y0', lin(4.5, 12.5))
    r['y0_d'] = ('y0', geo(12.5, 1e6))
    r['y1_a'] = ('y1', geo(1e-300, 0.85))
    r['y1_b'] = ('y1', lin(0.85, 12.5))
    r['y1_c'] = ('y1', lin(12.5, 25.0))
    r['y1_d'] = ('y1', lin(25.0, 200.0))
    r['y1_e'] = ('y1', geo(200.0, 1e6))
    r['i0_a'] = ('i0', lin(0.0, 8.0))
    r['i0_b'] = ('i0', lin(8.0, 8.5))
    r['i0_c'] = ('i0', lin(8.5, 12.5))
    r['i0_d'] = ('i0', lin(12.5, 700.0))
    r['i1_a'] = ('i1', lin(0.0, 8.5))
    r['i1_b'] = ('i1', lin(8.5, 12.5))
    r['i1_c'] = ('i1', lin(12.5, 709.0))
    r['k0_a'] = ('k0', geo(1e-300, 0.86))
    r['k0_b'] = ('k0', lin(0.86, 4.15))
    r['k0_c'] = ('k0', lin(4.15, 12.5))
    r['k0_d'] = ('k0', lin(12.5, 700.0))
    r['k1_a'] = ('k1', geo(1e-300, 0.8))
    r['k1_b'] = ('k1', lin(0.8, 5.5))
    r['k1_c'] = ('k1', lin(5.5, 12.5))
    r['k1_d'] = ('k1', lin(12.5, 700.0))
    r['erf_a'] = ('erf', lin(0.0, 2.2))
    r['erf_b'] = ('erf', lin(2.2, 6.9))
    r['erfc_a'] = ('erfc', lin(0.0, 2.2))
    r['erfc_c'] = ('erfc', lin(2.2, 6.9))
    r['erfc_b'] = ('erfc', lin(-6.0, 0.0))
    r['ierfc_a'] = ('ierfc', geo(2.0 ** -53, 0.1573))
    r['ierfc_b'] = ('ierfc', [2.0 - x for x in geo(2.0 ** -52, 0.1573)])
    r['ierfc_c'] = ('ierfc', lin(0.1573, 1.8427))
    # Arguments whose difference 1 - x is exact, and small ones.
    r['ierf_a'] = ('ierf', [math.ldexp(math.floor(math.ldexp(x, 52)), -52) for x in lin(0.5, 0.9999)])
    r['ierf_b'] = ('ierf', [-math.ldexp(math.floor(math.ldexp(x, 52)), -52) for x in lin(0.5, 0.9999)])
    r['ierf_c'] = ('ierf', lin(-0.5, 0.5))
    r['gamma_a'] = ('gamma', lin(1.5, 2.5))
    r['gamma_b'] = ('gamma', lin(1e-3, 1.5))
    r['gamma_c'] = ('gamma', lin(2.5, 10.0))
    r['gamma_d'] = ('gamma', lin(-10.0, 0.0))
    r['gamma_e'] = ('gamma', lin(10.0, 50.0) + lin(-50.0, -10.0))
    r['gamma_f'] = ('gamma', lin(50.0, 171.6))
    r['gamma_g'] = ('gamma', lin(-170.0, -50.0))
    r['lgamma_a'] = ('lgamma', geo(1e-300, 0.5))
    r['lgamma_b'] = ('lgamma', lin(0.5, 3.5))
    r['lgamma_c'] = ('lgamma', lin(3.5, 8.0))
    r['lgamma_d'] = ('lgamma', geo(8.0, 1e305))
    r['cbrt_a'] = ('cbrt', geo(2.3e-308, 1.7e308))
    r['fres_a'] = ('fresc', lin(0.0, 2.5))
    r['fres_b'] = ('fresc', lin(2.5, 4.5))
    r['fres_c'] = ('fresc', lin(4.5, 12.0))
    r['fres_d'] = ('fresc', geo(12.0, 1e4))
    r['fress_a'] = ('fress', lin(0.0, 2.5))
    r['fress_b'] = ('fress', lin(2.5, 4.5))
    r['fress_c'] = ('fress', lin(4.5, 12.0))
    r['fress_d'] = ('fress', geo(12.0, 1e4))
    r['expi_a'] = ('expi', lin(-700.0, -1.0))
    r['expi_b'] = ('expi', lin(-1.0, 0.0))
    r['expi_c'] = ('expi', lin(0.0, 40.0))
    r['expi_d'] = ('expi', lin(40.0, 45.0))
    r['expi_e'] = ('expi', lin(45.0, 700.0))
    r['logi_a'] = ('logi', geo(1e-300, 0.999))
    r['logi_b'] = ('logi', lin(1.001, 100.0))
    r['logi_c'] = ('logi', geo(100.0, 2.35e17))
    r['logi_d'] = ('logi', geo(2.36e17, 3.4e19))
    r['logi_e'] = ('logi', geo(3.5e19, 1e300))
    r['sini_a'] = ('sini', lin(0.0, 16.0))
    r['sini_b'] = ('sini', lin(16.0, 32.0))
    r['sini_c'] = ('sini', geo(32.0, 1e4))
    r['cosi_a'] = ('cosi', lin(0.0, 16.0))
    r['cosi_b'] = ('cosi', lin(16.0, 32.0))
    r['cosi_c'] = ('cosi', geo(32.0, 1e4))
    r['elle_a'] = ('elle', lin(-1.0, 1.0))
    r['ellk_a'] = ('ellk', lin(-1.0, 1.0))
    r['ielle_a'] = ('ielle', [(x, p) for x, p in zip(lin(-0.9999, 0.9999), lin(-1.5707, 1.5707)[::7] * 7)])
    r['iellf_a'] = ('iellf', [(x, p) for x, p in zip(lin(-0.9999, 0.9999), lin(-1.5707, 1.5707)[::7] * 7)])
    # Integer orders: upward and downward runs.
    r['jn_up'] = ('jn', [(n, x) for n, x in pairs(range(2, 51), lin(0.0, 1.0))
                         for x in [n + 1.0 + x * (100.0 - n - 1.0)]])
    r['jn_down'] = ('jn', [(n, x) for n, x in pairs(range(2, 51), lin(0.0, 1.0))
                           for x in [(1e-3 + x * 0.399) * n * (-1.0 if n % 3 == 0 else 1.0)]])
    r['yn_a'] = ('yn', [(n, x) for n, x in pairs(range(2, 51), lin(0.1, 100.0))])
    r['yn_neg'] = ('yn', [(-n, x) for n, x in pairs(range(2, 21), lin(0.1, 30.0))])
    r['in_a'] = ('in', [(n, x) for n, x in pairs(list(range(2, 101)) + [200, 500], lin(0.0, 1.0))
                        for x in [(1e-3 + x) * (n + 10.0) * (-1.0 if n % 4 == 1 else 1.0)]])
    r['in_far'] = ('in', [(n, x) for n, x in pairs(list(range(2, 21)), lin(0.0, 1.0))
                          for x in [n + 10.0 + x * (700.0 - n - 10.0)]])
    r['kn_a'] = ('kn', [(n, x) for n, x in pairs(range(2, 101), geo(0.05, 50.0))])
    # Single values, each with its own bound in the tests.
    r['t_j0'] = ('j0', [0.5, 8.75, 13.0, 30.0, 1000.0])
    r['t_j1'] = ('j1', [0.5, 10.0, 100.0])
    r['t_jn'] = ('jn', [(2.0, 5.0), (20.0, 10.0), (30.0, 36.0), (5.0, -1.0)])
    r['t_y0'] = ('y0', [0.5, 3.0, 7.0, 1e6])
    r['t_y1'] = ('y1', [0.5, 16.0, 1e6])
    r['t_yn'] = ('yn', [(2.0, 1.0), (20.0, 10.0), (-3.0, 2.5)])
    r['t_i0'] = ('i0', [7.0, 700.0])
    r['t_i1'] = ('i1', [11.3, -3.0])
    r['t_in'] = ('in', [(2.0, 1.0), (10.0, 20.0), (100.0, 50.0), (3.0, 700.0), (2.0, 100.0),
                        (50.0, 700.0)])
    r['t_k0'] = ('k0', [0.01, 700.0])
    r['t_k1'] = ('k1', [0.5, 45.0])
    r['t_kn'] = ('kn', [(2.0, 1.0), (10.0, 2.0), (-3.0, 1.0)])
    r['t_erf'] = ('erf', [0.3, 2.1])
    r['t_erfc'] = ('erfc', [2.5])
    r['t_ierfc'] = ('ierfc', [0.01, 1.9])
    r['t_ierf'] = ('ierf', [0.5, -0.9999])
    r['t_gamma'] = ('gamma', [0.1, 7.3, -7.7, -150.2])
    r['t_lgamma'] = ('lgamma', [0.3, 5.2, 1e10])
    r['t_cbrt'] = ('cbrt', [2.0, 1e-300])
    r['t_fresc'] = ('fresc', [0.5, 3.3, 10.0])
    r['t_fress'] = ('fress', [0.5, 3.3, 10.0])
    r['t_expi'] = ('expi', [-0.5, 100.0])
    r['t_logi'] = ('logi', [3.0])
    r['t_sini'] = ('sini', [10.0, 100.0])
    r['t_cosi'] = ('cosi', [10.0, 100.0])
    r['t_elle'] = ('elle', [0.9])
    r['t_ellk'] = ('ellk', [0.9])
    r['t_ielle'] = ('ielle', [(0.5, 1.0), (0.99, 1.2)])
    r['t_iellf'] = ('iellf', [(0.5, 1.0), (0.99, 1.2)])
    return r


def ref(key, arg):
    f = mp.mpf
    if isinstance(arg, tuple):
        a, b = f(arg[0]), f(arg[1])
    else:
        x = f(arg)
    if key == 'j0': return mp.besselj(0, x)
    if key == 'j1': return mp.besselj(1, x)
    if key == 'y0': return mp.bessely(0, x)
    if key == 'y1': return mp.bessely(1, x)
    if key == 'i0': return mp.besseli(0, x)
    if key == 'i1': return mp.besseli(1, x)
    if key == 'k0': return mp.besselk(0, x)
    if key == 'k1': return mp.besselk(1, x)
    if key == 'erf': return mp.erf(x)
    if key == 'erfc': return mp.erfc(x)
    if key == 'ierfc': return mp.erfinv(1 - x)
    if key == 'ierf': return mp.erfinv(x)
    if key == 'gamma': return mp.gamma(x)
    if key == 'lgamma': return mp.loggamma(x)
    if key == 'cbrt': return mp.cbrt(x)
    if key == 'fresc': return mp.fresnelc(x)
    if key == 'fress': return mp.fresnels(x)
    if key == 'expi': return mp.ei(x)
    if key == 'logi': return mp.li(x)
    if key == 'sini': return mp.si(x)
    if key == 'cosi': return mp.ci(x)
    if key == 'elle': return mp.ellipe(x * x)
    if key == 'ellk': return mp.ellipk(x * x)
    if key == 'ielle': return mp.ellipe(b, a * a)
    if key == 'iellf': return mp.ellipf(b, a * a)
    if key == 'jn': return mp.besselj(int(a), b)
    if key == 'yn': return mp.bessely(int(a), b)
    if key == 'in': return mp.besseli(int(a), b)
    if key == 'kn': return mp.besselk(int(a), b)
    raise KeyError(key)


def split(v):
    """The reference as a pair of doubles: the rounded value and the remainder."""
    if mp.isinf(v) or abs(v) > mp.mpf('1.7976931348623157e308'):
        return None
    hi = float(v)
    lo = float(v - mp.mpf(hi))
    return hi, lo


def work(item):
    name, key, arg = item
    mp.mp.dps = DPS
    v = ref(key, arg)
    if isinstance(v, mp.mpc):
        v = v.real
    return name, arg, split(v)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
    rs = ranges()
    items = [(name, key, arg) for name, (key, args) in rs.items() for arg in args]
    with Pool(int(os.environ.get('JOBS', '4'))) as pool:
        results = pool.map(work, items, chunksize=50)
    by_name = {}
    for name, arg, val in results:
        if val is None:
            continue
        by_name.setdefault(name, []).append((arg, val))
    out = ['// Generated by tools/extrafunc/gen_references.py: exact values of the\n'
           '// special functions at double arguments, as rounded value + remainder.\n'
           '// Do not edit by hand; rerun the generator.\n']
    for name in rs:
        rows = by_name.get(name, [])
        two = rows and isinstance(rows[0][0], tuple)
        out.append('const %s REF_%s[] = {\n' % ('RefPoint2' if two else 'RefPoint1', name.upper()))
        for arg, (hi, lo) in rows:
            if two:
                out.append('    {%r, %r, %r, %.9g},\n' % (arg[0], arg[1], hi, lo))
            else:
                out.append('    {%r, %r, %.9g},\n' % (arg, hi, lo))
        out.append('};\n')
    with open(os.path.join(root, 'tests', 'extrafunc', 'reference_values.inc'), 'w') as f:
        f.write(''.join(out))
    print('%d reference values' % sum(len(v) for v in by_name.values()), file=sys.stderr)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Generate the coefficient tables of the special functions.

Every row is the truncated Chebyshev expansion of its function over the
row's interval, written out in powers of the row variable (highest power
first) and rounded either to 20 decimal places or to the nearest double.
The functions are evaluated with mpmath in 60-digit arithmetic.

Rows that are fixed by published values are stored exactly as those values
are written; before anything is written the script checks that its own
expansion reproduces each of them (and every fixed constant term) to within
their rounding.  Output: src/input/extrafunc_tables.hpp and
src/input/extrafunc_tables.cpp (committed; the build does not run this).

Usage: python3 tools/extrafunc/gen_tables.py [repository root]
"""
import os
import sys

import mpmath as mp

mp.mp.dps = 60
NODES = 96          # Gauss-Chebyshev nodes of the expansion integrals
HALF = mp.mpf(1) / 2


# ---------------------------------------------------------------- expansions
def cheb_coeffs(f, a, b, n):
    """c_0..c_n of the Chebyshev expansion of f over [a, b] (c_0 halved)."""
    a = mp.mpf(a)
    b = mp.mpf(b)
    th = [mp.pi * (j + HALF) / NODES for j in range(NODES)]
    fv = [f((b - a) / 2 * mp.cos(t) + (a + b) / 2) for t in th]
    c = [2 * mp.fsum(fv[j] * mp.cos(k * th[j]) for j in range(NODES)) / NODES
         for k in range(n + 1)]
    c[0] /= 2
    return c


def poly_add(p, q):
    n = max(len(p), len(q))
    return [(p[i] if i < len(p) else 0) + (q[i] if i < len(q) else 0) for i in range(n)]


def poly_mul(p, q):
    r = [mp.mpf(0)] * (len(p) + len(q) - 1)
    for i, x in enumerate(p):
        for j, y in enumerate(q):
            r[i + j] += x * y
    return r


def cheb_to_power(c, alpha, beta):
    """sum c_k T_k(s) with s = alpha*v + beta, as ascending powers of v."""
    s = [mp.mpf(beta), mp.mpf(alpha)]
    t0, t1 = [mp.mpf(1)], s
    res = [c[0]]
    if len(c) > 1:
        res = poly_add(res, [c[1] * x for x in t1])
    for k in range(2, len(c)):
        t2 = poly_add(poly_mul([2 * x for x in s], t1), [-x for x in t0])
        res = poly_add(res, [c[k] * x for x in t2])
        t0, t1 = t1, t2
    return res


def expand(f, lo, hi, deg):
    """Truncated expansion of f(v) over lo <= v <= hi, as descending powers of v."""
    lo = mp.mpf(lo)
    hi = mp.mpf(hi)
    c = cheb_coeffs(f, lo, hi, deg)
    p = cheb_to_power(c, 2 / (hi - lo), -(hi + lo) / (hi - lo))
    p = (p + [mp.mpf(0)] * (deg + 1))[:deg + 1]
    return p[::-1]


# ---------------------------------------------------------------- functions
def x_of(t, c):
    """Positive root x of x - c/x = t."""
    return (t + mp.sqrt(t * t + 4 * c)) / 2


def w_of_lgamma(t):
    """Positive root W of W - 4.5/(W + 0.5) = t."""
    return ((t - HALF) + mp.sqrt((t - HALF) ** 2 + 4 * (t / 2 + mp.mpf(9) / 2))) / 2


def mod_phase(order, x):
    """Modulus and phase correction of the Bessel functions of order 0 or 1.

    J + iY = M exp(i theta); the correction is theta - x + pi/4 (order 0) or
    theta - x + 3pi/4 (order 1), small for large x."""
    z = mp.mpc(mp.besselj(order, x), mp.bessely(order, x))
    shift = mp.pi / 4 if order == 0 else 3 * mp.pi / 4
    z *= mp.expj(-(x - shift))
    return abs(z), mp.arg(z)


def bessel_d_rows(order):
    """Rows of the large-argument table of J0/Y0 (order 0) or J1/Y1 (order 1).

    Row k: amplitude M(x)/sqrt(V) to degree 6 and phase correction / V to
    degree 5, in T = V^2, V = 24/x.  Row 0 is expanded in V over [-1, 1]
    (amplitude even to degree 12, phase correction odd to degree 11)."""
    rows = []
    amp_v = lambda v: mod_phase(order, 24 / abs(v))[0] / mp.sqrt(abs(v))
    ph_v = lambda v: mp.sign(v) * mod_phase(order, 24 / abs(v))[1]
    pa = cheb_to_power(cheb_coeffs(amp_v, -1, 1, 12), 1, 0)
    pp = cheb_to_power(cheb_coeffs(ph_v, -1, 1, 11), 1, 0)
    amp = [pa[2 * i] for i in range(7)][::-1]
    ph = [pp[2 * i + 1] for i in range(6)][::-1]
    rows.append(amp + ph)
    amp_t = lambda t: mod_phase(order, 24 / mp.sqrt(t))[0] / mp.sqrt(mp.sqrt(t))
    ph_t = lambda t: mod_phase(order, 24 / mp.sqrt(t))[1] / mp.sqrt(t)
    for k in (1, 2, 3):
        rows.append(expand(amp_t, k, k + 1, 6) + expand(ph_t, k, k + 1, 5))
    return rows


# Each table: name, rounding ('dec20' or 'double'), row length, list of rows.
# A row is (function of the row variable, lo, hi, degree) or a ready list of
# coefficients (large-argument Bessel tables).
def besj0_rows():
    b = [(lambda s, k=k: mp.besselj(0, 4 * mp.sqrt(k + HALF + s)), -HALF, HALF, 12) for k in range(5)]
    c = [(lambda s, m=m: mp.besselj(0, m + HALF + s), -HALF, HALF, 13) for m in range(8, 13)]
    return b, c


def besj1_rows():
    def j1x(x):
        return mp.besselj(1, x) / x
    b = [(lambda s, k=k: j1x(4 * mp.sqrt(k + HALF + s)), -HALF, HALF, 12) for k in range(5)]
    c = [(lambda s, m=m: mp.besselj(1, m + HALF + s), -HALF, HALF, 13) for m in range(8, 13)]
    return b, c


def besy_rows():
    y0b = [(lambda s, r=r: mp.bessely(0, x_of(s + r - mp.mpf(7) / 2, 4)), -HALF, HALF, 13) for r in range(8)]
    y0c = [(lambda s, r=r: mp.bessely(0, r + mp.mpf(9) / 2 + s), -HALF, HALF, 13) for r in range(9)]

    def y1b(s, r):
        x = x_of(s + r - mp.mpf(7) / 2, 4)
        return mp.bessely(1, x) * x / 4
    y1bb = [(lambda s, r=r: y1b(s, r), -HALF, HALF, 13) for r in range(8)]
    # The first and the last row are expanded over the part of the row that is used.
    y1c = []
    for r in range(9):
        lo = mp.mpf('4.15') - mp.mpf('4.5') if r == 0 else -HALF
        hi = mp.mpf(0) if r == 8 else HALF
        y1c.append((lambda s, r=r: mp.bessely(1, r + mp.mpf(9) / 2 + s), lo, hi, 13))
    return y0b, y0c, y1bb, y1c


def besi_rows():
    def i0c(t):
        w = 60 / t
        return mp.besseli(0, w) * mp.exp(-w) / mp.sqrt(t)

    def i1c(t):
        w = 60 / t
        return mp.besseli(1, w) * mp.exp(-w) / mp.sqrt(t)

    def i1a(t):
        x = 4 * mp.sqrt(t)
        return mp.besseli(1, x) / x if t > 0 else HALF
    i0a = [(lambda t: mp.besseli(0, 4 * mp.sqrt(t)), r, r + 1, 12) for r in range(5)]
    i0b = [(lambda t, r=r: mp.besseli(0, 8 + r + t), 0, 1, 13) for r in range(5)]
    # The last row of the large-argument tables ends at 12.5, where 60/x = 4.8.
    i0cc = [(i0c, r, min(r + 1, mp.mpf('4.8')), 8) for r in range(5)]
    i1aa = [(i1a, r, r + 1, 11) for r in range(5)]
    i1b = [(lambda t, r=r: mp.besseli(1, 8 + r + t), 0, 1, 13) for r in range(5)]
    i1cc = [(i1c, r, min(r + 1, mp.mpf('4.8')), 8) for r in range(5)]
    return i0a, i0b, i0cc, i1aa, i1b, i1cc


def besk_rows():
    def k0d(t):
        x = 60 / t
        return mp.besselk(0, x) * mp.exp(x) / mp.sqrt(t)

    def k1d(t):
        x = 60 / t
        return mp.besselk(1, x) * mp.exp(x) / mp.sqrt(t)

    def k1b(tt, r):
        x = x_of((r - 2) - tt, 3)
        return x / 3 * mp.besselk(1, x)
    k0b = [(lambda tt, r=r: mp.besselk(0, x_of((r - 4) - tt, 5)), 0, 1, 13) for r in range(8)]
    # The first row of the unit-width tables is expanded over the part of the
    # row that is used.
    k0c = []
    for r in range(9):
        lo = mp.mpf(0)
        hi = (5 - mp.mpf('4.15')) if r == 0 else mp.mpf(1)
        k0c.append((lambda tt, r=r: mp.besselk(0, r + 5 - tt), lo, hi, 14))
    k0dd = [(k0d, r, r + 1, 7) for r in range(5)]
    k1bb = [(lambda tt, r=r: k1b(tt, r), 0, 1, 14) for r in range(8)]
    k1c = []
    for r in range(8):
        lo = mp.mpf(0)
        hi = HALF if r == 0 else mp.mpf(1)
        k1c.append((lambda tt, r=r: mp.besselk(1, r + 6 - tt), lo, hi, 14))
    k1dd = [(k1d, r, r + 1, 7) for r in range(5)]
    return k0b, k0c, k0dd, k1bb, k1c, k1dd


def erf_rows():
    def a(t, m):
        w = mp.sqrt(m + t)
        return mp.erf(w) / w if w > 0 else 2 / mp.sqrt(mp.pi)
    ra = [(lambda t, m=m: a(t, m), 0, 1, 12) for m in range(5)]
    rb = [(lambda t, m=m: mp.erfc(m + 2 + t) ** (mp.mpf(1) / 16), 0, 1, 12) for m in range(5)]
    return ra, rb


def lgamma_rows():
    rb = [(lambda s, r=r: mp.loggamma(w_of_lgamma(s + r - mp.mpf(7) / 2)), -HALF, HALF, 13) for r in range(7)]
    rc = []
    for r in range(5):
        lo = mp.mpf(0) if r == 0 else -HALF
        rc.append((lambda t, r=r: mp.loggamma(r + mp.mpf(7) / 2 + t), lo, HALF, 12))
    return rb, rc


# ------------------------------------------------------- published values
# Rows given in full: {row: [coefficients as written, highest power first]}.
# Constant terms given for other rows: {row: value as written}.
FIXED = {
    'BESJ0_B': ({0: '6.26681117e-11 -2.2270614428e-09 6.62981656302e-08 -1.6268486502196e-06 '
                    '3.21978384111685e-05 -0.000500523773331583 0.005906031353744981 '
                    '-0.05052653237401097 0.2936432097610504 -1.048256508109164 1.918112328604043 '
                    '-1.13191994752217 -0.1965480952704682'},
                {1: '-0.2100594022073706', 2: '0.22884381861489356', 3: '0.2685616168804819',
                 4: '0.045958025710297896'}),
    'BESJ0_C': ({0: '-3.009451757e-11 -1.4958003844e-10 5.06854544776e-09 1.863564222012e-08 '
                    '-6.0304249068078e-07 -1.47686259937403e-06 4.714331342682714e-05 '
                    '6.286305481740818e-05 -0.0021413717059412434 -0.0008915733667688979 '
                    '0.04508258728666025 -0.004903628058287622 -0.2731219636740537 '
                    '0.041939251842934504'},
                {1: '-0.19392874768742235', 2: '-0.23664819446234714', 3: '-0.06765394811166522',
                 4: '0.1468840547004211'}),
    'BESJ0_D': ({0: '1.0596013555921857e-14 -2.7115059121855035e-13 8.651480905620163e-12 '
                    '-4.626402855428663e-10 5.0815403835647105e-08 -1.7672255204814122e-05 '
                    '0.16286750396763996 2.949651820598279e-13 -8.818215611676125e-12 '
                    '3.571119876162253e-10 -2.6319241209937172e-08 4.709502795656699e-06 '
                    '-0.005208333333333284'},
                {1: ('0.16286750396763433', '-0.005208333333227846'),
                 2: ('0.16286750396748928', '-0.005208333331514365'),
                 3: ('0.16286750396650065', '-0.005208333322794076')}),
    'BESJ1_B': ({0: '2.43721316e-12 -9.400554763e-11 3.0605338998e-09 -8.287270492518e-08 '
                    '1.83020515991344e-06 -3.219783841164382e-05 0.00043795830161515317 '
                    '-0.00442952351530869 0.03157908273375946 -0.1468216048805252 '
                    '0.3930961905409364 -0.4795280821510107 0.14148999344027124'},
                {1: '-0.06420643306727498', 2: '-0.031896615709705055', 3: '0.01751662865455939',
                 4: '0.032167266073736024'}),
    'BESJ1_C': ({0: '-1.185964494e-11 3.9110295657e-10 1.80385519493e-09 -5.575391345723e-08 '
                    '-1.8635897017174e-07 5.42738239401869e-06 1.181490114244279e-05 '
                    '-0.0003300031939852107 -0.00037717832892725055 0.010706858529706082 '
                    '0.003566293467076225 -0.13524776185998075 0.00980725611657524 '
                    '0.2731219636740537'},
                {1: '0.16126443075752986', 2: '-0.07885001422733148', 3: '-0.22837862066532347',
                 4: '-0.16548380461475973'}),
    'BESJ1_D': ({0: '-1.2723460022241881e-14 3.370464692346669e-13 -1.1449403143354849e-11 '
                    '6.86314156108343e-10 -9.491933932960924e-08 5.301676561445688e-05 '
                    '0.16286750396763996 -3.652982212914148e-13 1.151126750560029e-11 '
                    '-5.165585095674344e-10 4.65799125006055e-08 -1.1867947046927066e-05 '
                    '0.015624999999999941'},
                {1: ('0.16286750396764663', '0.015624999999873'),
                 2: ('0.16286750396781913', '0.015624999997792707'),
                 3: ('0.16286750396900332', '0.015624999987121987')}),
    'BESY0_B': ({0: '-2.958527319e-11 -4.799424787e-11 7.0761365903e-10 7.86916310954e-09 '
                    '4.40632174633e-08 1.047420705431e-07 -7.0359581447993e-07 '
                    '-1.068225180236166e-05 -7.636033201484949e-05 -0.00034318294473105476 '
                    '-0.0005001938174076557 0.008980346802855475 0.14783488851798565 '
                    '0.012180964581369488'},
                {1: '0.16806523426268422', 2: '0.3311207598757015', 3: '0.4693717251611982',
                 4: '0.5195801600326073', 5: '0.4120245150514965', 6: '0.14418001571733804',
                 7: '-0.16578636480856582'}),
    'BESY0_C': ({0: '1.4133441141e-10 -1.16239182574e-09 5.60813675548e-09 4.361111919906e-08 '
                    '-1.9980743680592e-07 -6.23828267379045e-06 2.659779111113435e-05 '
                    '0.00034429768949740885 -0.0012805845174606487 -0.011659069017275045 '
                    '0.03800023545011045 0.13079665132249177 -0.3009973230696546 '
                    '-0.19470500862950454'},
                {1: '-0.339480592881911', 2: '-0.17324243491898234', 3: '0.11731328614820863',
                 4: '0.27020510536578746', 5: '0.17121062620272384', 6: '-0.0675303724978764',
                 7: '-0.22523211169118787', 8: '-0.1712143068446693'}),
    'BESY1_B': ({0: '2.553685555e-11 7.384080449e-11 -2.9605446927e-10 -5.2081739106e-09 '
                    '-3.676554001376e-08 -1.532652533627e-07 -1.3967947147386e-07 '
                    '3.88730181348638e-06 4.052240780599446e-05 0.00025133005806772437 '
                    '0.0010938062903900478 0.0029815727634899675 0.0004718898323858206 '
                    '-0.19643830264444487'},
                {1: '-0.1915956291039887', 2: '-0.16933230788966877', 3: '-0.10791597118914789',
                 4: '0.0198624042587053', 5: '0.21040564991987673', 6: '0.37496975838746405',
                 7: '0.3572023268906651'}),
    'BESY1_C': ({0: '3.201620498e-10 -1.77431944127e-09 1.367520951871e-08 -6.171755212447e-08 '
                    '-4.3602779932091e-07 1.79827173442894e-06 4.990624965075363e-05 '
                    '-0.00018618453816525107 -0.0020657861362009334 0.006402922587317561 '
                    '0.04663627606907821 -0.11400070635033155 -0.2615933026449833 '
                    '0.3009973230696546'},
                {1: '-0.023758238956389618', 2: '-0.27409127395927546', 3: '-0.25912851048611624',
                 4: '-0.02616867939853747', 5: '0.20317989938720768', 6: '0.2337042283572686',
                 7: '0.057942547143000823', 8: '-0.1538382565375012'}),
    'BESI0_A': ({0: '8.524682068201687e-11 2.5966600546497407e-09 7.968999456864018e-08 '
                    '1.990671040966775e-06 4.0312469446528e-05 0.0006449987160622426 '
                    '0.007901234576193059 0.07111111110920705 0.4444444444447249 '
                    '1.7777777777777533 4.000000000000001 4.0 1.0'},
                {1: '1.0000000003426703', 2: '1.000000433394932', 3: '1.0000472932961288',
                 4: '1.001635434665418'}),
    'BESI0_B': ({0: '6.785236714494553e-08 4.6266061382821827e-07 6.970313581235407e-06 '
                    '7.663766346295323e-05 0.0007911351522261269 0.007340120473110381 '
                    '0.060677114958668836 0.43994941411651567 2.742001709766175 '
                    '14.28966192174086 59.82060964032071 188.7899868119915 399.8731367825601 '
                    '427.5641157218048'},
                {1: '1093.5883545113747', 2: '2815.7166284662544', 3: '7288.489339821248',
                 4: '18948.925349296307'}),
    'BESI0_C': ({0: '2.5568678676452704e-15 3.039395379230592e-14 6.334375199109483e-13 '
                    '1.504129801183301e-11 4.4569436918556543e-10 1.746393051427168e-08 '
                    '1.0059224011079853e-06 0.00010729838945088577 0.05150322693642528'},
                {1: '0.0515032269364373', 2: '0.051503226940658446', 3: '0.051503227360726295',
                 4: '0.05150322383300231'}),
    'BESI1_A': ({0: '1.2787464404046788e-10 3.570586006008824e-09 9.961153761934733e-08 '
                    '2.2395070088633044e-06 4.0312466928887465e-05 0.0005643738784020373 '
                    '0.005925925931293475 0.04444444444349901 0.22222222222232044 '
                    '0.6666666666666614 1.0 0.5'},
                {1: '0.49999999961866864', 2: '0.4999997164312965', 3: '0.49997803664415996',
                 4: '0.4994112043978539'}),
    'BESI1_B': ({0: '6.632478794314309e-08 4.5125928898466637e-07 6.793779313487725e-06 '
                    '7.458050787150593e-05 0.00076866382927334 0.007118517480349186 '
                    '0.058721838073486424 0.42473949281714196 2.639696560628208 '
                    '13.710008536637018 57.158647688180935 179.46182892089388 '
                    '377.5799736239848 399.8731367825601'},
                {1: '1030.9147225169565', 2: '2670.9883037012546', 3: '6948.858659812163',
                 4: '18141.348781638833'}),
    'BESI1_C': ({0: '-2.884979043146538e-15 -3.5125350943844774e-14 -7.485086701370742e-13 '
                    '-1.8383904048277486e-11 -5.730355644697723e-10 -2.4449502737311496e-08 '
                    '-1.676537335176693e-06 -0.0003218951683526577 0.05150322693642528'},
                {1: '0.05150322693641202', 2: '0.05150322693182015', 3: '0.05150322647955196',
                 4: '0.05150322986693208'}),
    'BESK0_B': ({0: '-4.643070297105316e-13 1.0377936059563728e-11 -1.0298475936392058e-10 '
                    '5.363274749233396e-10 -2.1674628861036068e-10 -2.331607154582044e-08 '
                    '2.2557819578691704e-07 -9.232569463858708e-07 -3.3569097781613662e-06 '
                    '8.735506130581258e-05 -0.0006802120211164576 0.0002743465478132336 '
                    '0.1003178716995391 0.42102443824070834'},
                {1: '0.32175066577856454', 2: '0.22833982383240511', 3: '0.14753187103603405',
                 4: '0.08546586295354489', 5: '0.04426764808753663', 6: '0.020756008367065752',
                 7: '0.009001480726379105'}),
    'BESK0_C': ({0: '4.516103264934279e-11 -4.2774336988557094e-11 6.099846717389668e-10 '
                    '1.9845167242599995e-09 1.3097678767280215e-08 7.450582226838264e-08 '
                    '4.2893920879106817e-07 2.3900851955655304e-06 1.253347300938238e-05 '
                    '5.969335906387987e-05 0.00024775070661087304 0.0008510670313138952 '
                    '0.002250010511566579 0.004044613445452164 0.0036910983340425942'},
                {1: '0.0012439943280131232', 2: '0.0004247957418692318', 3: '0.0001464707052228154',
                 4: '5.0881312956459246e-05', 5: '1.778006231616765e-05', 6: '6.243020547653677e-06',
                 7: '2.2008253973114916e-06', 8: '7.784543861420496e-07'}),
    'BESK0_D': ({0: '-7.973770386053707e-14 1.9543834380466767e-12 -4.7230794431646736e-11 '
                    '1.4001773785771252e-09 -5.48645530205831e-08 3.160198425014374e-06 '
                    '-0.0003370878320409025 0.1618021593796416'},
                {1: '0.16180215937958434', 2: '0.16180215937704287', 3: '0.16180215935248374',
                 4: '0.16180215923508146'}),
    'BESK1_B': ({0: '-9.405546189663057e-12 3.1307934665844665e-11 4.2005295001519244e-10 '
                    '-4.163619677967982e-09 1.4483026181700966e-08 1.1661000205428817e-08 '
                    '-3.502399672494305e-07 1.4404279316339004e-06 5.358156415715824e-07 '
                    '-3.524975403861233e-05 0.00017150324075631643 -4.127636261123919e-05 '
                    '-0.00469431109796366 0.035085369853392355 0.2006357433990782'},
                {}),
    'BESK1_C': ({0: '4.528196802588941e-12 1.0806749918195271e-11 9.620097272871767e-11 '
                    '5.721422706362527e-10 3.6077804282954824e-09 2.2465236858536682e-08 '
                    '1.3676961264308734e-07 7.9561767489532e-07 4.301438006561555e-06 '
                    '2.0921713905550285e-05 8.807918395059017e-05 0.0003054941440883025 '
                    '0.0008129571561392789 0.001467980947635708 0.001343919717735509'},
                {7: '8.078588412202347e-07'}),
    'BESK1_D': ({0: '9.237155464997958e-14 -2.311133619578841e-12 5.772871032664983e-11 '
                    '-1.8002298130091374e-09 7.681037501051714e-08 -5.266997375219382e-06 '
                    '0.0010112634961227402 0.1618021593796416'},
                {}),
    'ERF_A': ({0: '5.958930743e-11 -1.13739022964e-09 1.466005199839e-08 -1.635035446196e-07 '
                  '1.6461004480962e-06 -1.492559551950604e-05 0.00012055331122299264 '
                  '-0.0008548326981129666 0.005223977624823223 -0.026866170645077334 '
                  '0.11283791670954882 -0.3761263890318375 1.1283791670955126'},
              {1: '0.8427007929497149', 2: '0.674933236039655', 3: '0.5690907664239364',
               4: '0.49766113250947636'}),
    'ERF_B': ({0: '-2.9734388465e-10 2.69776334046e-09 -6.40788827665e-09 -1.6678201321e-08 '
                  '-2.1854388148686e-07 2.66246030457984e-06 1.612722157047886e-05 '
                  '-0.00025616361025506627 0.00015380842432375364 0.00815533022524928 '
                  '-0.014022836638963193 -0.19746892495383023 0.7151172032884284'},
              {1: '0.5116969671872764', 2: '0.32490054966649434', 3: '0.1826733677529661',
               4: '0.09084526782065479'}),
    'LGAMMA_B': ({2: '3.0279161576e-10 1.60742167357e-09 -4.05596009522e-09 -5.089259920266e-08 '
                     '-2.029496209743e-08 1.35130272477793e-06 3.91430041115376e-06 '
                     '-2.871505678061895e-05 -0.00023052137536922035 0.00045534656385400746 '
                     '0.0115344458559304 0.07924014651650477 -0.12152192626936503 '
                     '-0.07916438300260539',
                  4: '4.0119897187e-10 -1.3224526679e-10 -1.002723190355e-08 2.569249716518e-08 '
                     '2.0336011868466e-07 -1.1809768272606e-06 -3.00660303810663e-06 '
                     '4.402212897757763e-05 -1.462405876235375e-05 -0.0016487379559600127 '
                     '0.005139275208664437 0.13843580753590579 0.3273019097825406 '
                     '0.08588339725978625'},
                 {0: '0.4012044244095393', 1: '0.11071780856646862', 3: '-0.10971041451764267',
                  5: '0.5551370815997648', 6: '1.3107391253519625'}),
    'LGAMMA_C': ({0: '1.16333640008e-08 -8.33156123568e-08 3.832869977018e-07 -1.5814047847688e-06 '
                     '6.50106723241e-06 -2.74514060128677e-05 0.0001209015360925566 '
                     '-0.0005666333178228163 0.0029294103665559734 -0.018034008606918582 '
                     '0.16517887805011663 1.103156640645243 1.2009736023470743'},
                 {1: '2.4537365708424423', 2: '3.9578139676187165', 3: '5.662562059857142',
                  4: '7.534364236758733'}),
}


# ------------------------------------------------------------------ driver
def ulp(v):
    import math
    return math.ulp(v)


def rounded(v, rule):
    if rule == 'dec20':
        return mp.nint(v * mp.mpf(10) ** 20) / mp.mpf(10) ** 20
    return v


def agrees(fitted, written, rule):
    """Does the expansion reproduce a written value to within its rounding?"""
    w = float(written)
    tol = 3 * ulp(w) if w != 0 else 1e-300
    if rule == 'dec20':
        tol += 1e-19
    return abs(fitted - mp.mpf(written)) <= tol


def build_table(name, rule, rows):
    fixed_rows, fixed_consts = FIXED.get(name, ({}, {}))
    entries = []
    failures = []
    for r, row in enumerate(rows):
        coeffs = row if isinstance(row, list) else expand(*row)
        coeffs = [rounded(c, rule) for c in coeffs]
        if r in fixed_rows:
            written = fixed_rows[r].split()
            assert len(written) == len(coeffs), (name, r)
            for j, (c, w) in enumerate(zip(coeffs, written)):
                if not agrees(c, w, rule):
                    failures.append('%s row %d entry %d: expansion %s, written %s'
                                    % (name, r, j, mp.nstr(c, 20), w))
            entries.extend(written)
            continue
        text = [repr(float(c)) for c in coeffs]
        if r in fixed_consts:
            consts = fixed_consts[r]
            if isinstance(consts, tuple):       # amplitude and phase constants
                where = (6, 12)
            else:
                consts, where = (consts,), (len(coeffs) - 1,)
            for j, w in zip(where, consts):
                if not agrees(coeffs[j], w, rule):
                    failures.append('%s row %d constant: expansion %s, written %s'
                                    % (name, r, mp.nstr(coeffs[j], 20), w))
                text[j] = w
        entries.extend(text)
    return entries, failures


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
    j0b, j0c = besj0_rows()
    j1b, j1c = besj1_rows()
    y0b, y0c, y1b, y1c = besy_rows()
    i0a, i0b, i0c, i1a, i1b, i1c = besi_rows()
    k0b, k0c, k0d, k1b, k1c, k1d = besk_rows()
    ea, eb = erf_rows()
    lb, lc = lgamma_rows()
    tables = [
        ('BESJ0_B', 'dec20', j0b), ('BESJ0_C', 'dec20', j0c), ('BESJ0_D', 'double', bessel_d_rows(0)),
        ('BESJ1_B', 'dec20', j1b), ('BESJ1_C', 'dec20', j1c), ('BESJ1_D', 'double', bessel_d_rows(1)),
        ('BESY0_B', 'dec20', y0b), ('BESY0_C', 'dec20', y0c),
        ('BESY1_B', 'dec20', y1b), ('BESY1_C', 'dec20', y1c),
        ('BESI0_A', 'double', i0a), ('BESI0_B', 'double', i0b), ('BESI0_C', 'double', i0c),
        ('BESI1_A', 'double', i1a), ('BESI1_B', 'double', i1b), ('BESI1_C', 'double', i1c),
        ('BESK0_B', 'double', k0b), ('BESK0_C', 'double', k0c), ('BESK0_D', 'double', k0d),
        ('BESK1_B', 'double', k1b), ('BESK1_C', 'double', k1c), ('BESK1_D', 'double', k1d),
        ('ERF_A', 'dec20', ea), ('ERF_B', 'dec20', eb),
        ('LGAMMA_B', 'dec20', lb), ('LGAMMA_C', 'dec20', lc),
    ]
    only = os.environ.get('ONLY')
    out = []
    failures = []
    for name, rule, rows in tables:
        if only and name not in only.split(','):
            continue
        entries, fails = build_table(name, rule, rows)
        failures.extend(fails)
        out.append((name, entries))
        print('%-9s %3d entries%s' % (name, len(entries), ' FAILED' if fails else ''), file=sys.stderr)
    if failures:
        print('\n'.join(failures), file=sys.stderr)
        print('the expansions do not reproduce the written values; nothing written', file=sys.stderr)
        return 1
    if only:
        return 0
    write_sources(root, out)
    return 0


HEADER_NOTE = ('// Generated by tools/extrafunc/gen_tables.py: coefficient tables of the\n'
               '// special functions, one polynomial per row, highest power first.\n'
               '// Do not edit by hand; rerun the generator.\n')


def write_sources(root, tables):
    hpp = [HEADER_NOTE, '#pragma once\n\nnamespace extrafunc::tables {\n\n']
    cpp = [HEADER_NOTE, '#include "input/extrafunc_tables.hpp"\n\nnamespace extrafunc::tables {\n']
    for name, entries in tables:
        hpp.append('extern const double %s[%d];\n' % (name, len(entries)))
        cpp.append('\nconst double %s[%d] = {\n' % (name, len(entries)))
        for e in entries:
            cpp.append('    %s,\n' % e)
        cpp.append('};\n')
    hpp.append('\n} // namespace extrafunc::tables\n')
    cpp.append('\n} // namespace extrafunc::tables\n')
    src = os.path.join(root, 'src', 'input')
    with open(os.path.join(src, 'extrafunc_tables.hpp'), 'w') as f:
        f.write(''.join(hpp))
    with open(os.path.join(src, 'extrafunc_tables.cpp'), 'w') as f:
        f.write(''.join(cpp))


if __name__ == '__main__':
    sys.exit(main())

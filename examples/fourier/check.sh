#!/bin/sh
# Spanwise streaks on plane Poiseuille flow: u = 1 - y^2 + (a1 sin z + a2
# sin 2z) cos(pi y / 2) solves the Navier-Stokes equations exactly when the
# streaks decay as exp(-nu (pi^2/4 + k^2) t), k the spanwise wavenumber (the
# advection term vanishes: u depends on y and z only). The energy of Fourier
# mode m, of wavenumber k = 2 pi m / span, then decays at 2 nu (pi^2/4 + k^2):
# 0.6935 (m = 1) and 1.2935 (m = 2) with nu = 1/10 and the span 2 pi, while
# mode 0 keeps the energy of the Poiseuille flow, 16/15 per unit length of
# the channel (32/15 here), as long as PGRAD is 2/RKV; with another PGRAD the
# mean flow tends to PGRAD RKV (1 - y^2) / 2, and mode 0 is checked against
# the exact start-up. A mode that starts empty stays empty.
# nu, PGRAD, the number of modes and the span are read from tarno.cfg and
# run.mac (the mesh gives the length of the channel; the walls are at y = -1
# and 1, as the initial field has them). Checks each decay rate from t = 1 to
# the end within 1e-6, mode 0 within 1e-10 (1e-5 of its energy when the mean
# flow changes: the steps leave 1e-6 at DT 0.01, falling with DT^2), and
# draws energyf.png when matplotlib is installed.
cd "$(dirname "$0")"
# How the program reads tarno.cfg and run.mac, in awk (the same in the
# check scripts of fourier, pipe, floquet and transient_growth).
case_awk='
# --- reading the case: tarno.cfg and run.mac as the program reads them ---
# A line splits into items at blanks and commas; quotes keep an item whole;
# a round bracket outside quotes opens a remark that runs to its closing
# bracket; a line whose first mark is # is a comment. Keywords, commands,
# options and names are read in lower case.
function case_items(s, it,    n, i, c, w, q, nest, inw) {
    sub(/\r$/, "", s)
    if (s ~ /^[ \t]*#/) return 0
    n = 0; w = ""; q = ""; nest = 0; inw = 0
    for (i = 1; i <= length(s); i++) {
        c = substr(s, i, 1)
        if (q != "") { if (c == q) { it[++n] = w; w = ""; q = "" } else w = w c; continue }
        if (nest) { if (c == "(") nest++; else if (c == ")") nest--; continue }
        if (c == " " || c == "\t" || c == "," || c == "(") {
            if (inw) { it[++n] = w; w = ""; inw = 0 }
            if (c == "(") nest = 1
            continue
        }
        if (!inw && (c == "\047" || c == "\"")) { q = c; continue }
        w = w c; inw = 1
    }
    if (inw || q != "") it[++n] = w
    return n
}
# The value of an expression of the language of the program (numbers, + - * / ^
# **, brackets, comparisons, the usual functions, x y z t rkv and the user
# variables defined so far; u, v and w where a script sets EV_U, EV_V and
# EV_W). CASE_ERR names what could not be read.
function ev(s,    r) {
    EV_S = tolower(s); gsub(/[ \t]/, "", EV_S); EV_P = 1
    r = ev_cmp()
    if (EV_P <= length(EV_S)) ev_fail("cannot read \"" s "\"")
    return r
}
function ev_fail(what) { if (CASE_ERR == "") CASE_ERR = what; EV_P = length(EV_S) + 1; return 0 }
function ev_peek(n) { return substr(EV_S, EV_P, n) }
function ev_cmp(    a, b, op) {
    a = ev_sum()
    while (match(substr(EV_S, EV_P), /^(==|!=|<=|=<|>=|=>|<|>|=)/)) {
        op = substr(EV_S, EV_P, RLENGTH); EV_P += RLENGTH; b = ev_sum()
        if (op == "=" || op == "==") a = (a == b); else if (op == "!=") a = (a != b)
        else if (op == "<=" || op == "=<") a = (a <= b); else if (op == ">=" || op == "=>") a = (a >= b)
        else if (op == "<") a = (a < b); else a = (a > b)
    }
    return a
}
function ev_sum(    a, c, sign) {
    sign = 1
    c = ev_peek(1); if (c == "+" || c == "-") { if (c == "-") sign = -1; EV_P++ }
    a = sign * ev_term()
    for (;;) {
        c = ev_peek(1)
        if (c == "+") { EV_P++; a += ev_term() } else if (c == "-") { EV_P++; a -= ev_term() } else return a
    }
}
function ev_term(    a, b, c) {
    a = ev_pow()
    for (;;) {
        c = ev_peek(1)
        if (c == "*" && ev_peek(2) != "**") { EV_P++; a *= ev_pow() }
        else if (c == "/") { EV_P++; b = ev_pow(); if (b == 0) return ev_fail("division by zero"); a /= b }
        else return a
    }
}
function ev_pow(    a) {
    a = ev_atom()
    for (;;) {
        if (ev_peek(2) == "**") { EV_P += 2; a = a ^ ev_atom() }
        else if (ev_peek(1) == "^") { EV_P++; a = a ^ ev_atom() }
        else return a
    }
}
function ev_atom(    c, name, num, a, b, n, args, cl) {
    c = ev_peek(1)
    if (c == "(" || c == "[" || c == "{") {
        cl = c == "(" ? ")" : c == "[" ? "]" : "}"
        EV_P++; a = ev_cmp()
        if (ev_peek(1) != cl) return ev_fail("unbalanced brackets in \"" EV_S "\"")
        EV_P++; return a
    }
    if (match(substr(EV_S, EV_P), /^([0-9]+\.?[0-9]*|\.[0-9]+)([ed][-+]?[0-9]+)?/)) {
        num = substr(EV_S, EV_P, RLENGTH); EV_P += RLENGTH; sub(/d/, "e", num); return num + 0
    }
    if (!match(substr(EV_S, EV_P), /^[a-z_][a-z0-9_]*/)) return ev_fail("cannot read \"" EV_S "\"")
    name = substr(EV_S, EV_P, RLENGTH); EV_P += RLENGTH
    if (ev_peek(1) == "(") {
        EV_P++; n = 0
        for (;;) { args[++n] = ev_cmp(); if (ev_peek(1) == ",") EV_P++; else break }
        if (ev_peek(1) != ")") return ev_fail("unbalanced brackets in \"" EV_S "\"")
        EV_P++; a = args[1]; b = args[2]
        if (name == "sin") return sin(a); if (name == "cos") return cos(a)
        if (name == "tan") return sin(a) / cos(a); if (name == "atan") return atan2(a, 1)
        if (name == "exp") return exp(a); if (name == "log") return log(a)
        if (name == "log10") return log(a) / log(10); if (name == "sqrt") return sqrt(a)
        if (name == "abs") return a < 0 ? -a : a
        if (name == "sinh") return (exp(a) - exp(-a)) / 2; if (name == "cosh") return (exp(a) + exp(-a)) / 2
        if (name == "tanh") return (exp(a) - exp(-a)) / (exp(a) + exp(-a))
        if (name == "asin") return atan2(a, sqrt(1 - a * a)); if (name == "acos") return atan2(sqrt(1 - a * a), a)
        if (name == "max") return a > b ? a : b; if (name == "min") return a < b ? a : b
        if (name == "if") return a != 0 ? b : args[3]
        return ev_fail("function " name " is not known to this script")
    }
    if (name == "x") return EV_X; if (name == "y") return EV_Y; if (name == "z") return EV_Z
    if (name == "t") return EV_T; if (name == "rkv") return CASE_RKV
    if (name == "u" && EV_U != "") return EV_U; if (name == "v" && EV_V != "") return EV_V
    if (name == "w" && EV_W != "") return EV_W
    if (name in CASE_UV) return CASE_UV[name]
    return ev_fail("variable " name " is not defined")
}
# The item after a name and an optional "=".
function case_arg(it, n, k) { if (it[k] == "=" && k < n) k++; return it[k] }
# Reads tarno.cfg and the macro: RKV and DT (and the RKV, RE, DT and SET
# commands of the macro), the user variables, the velocity conditions of the
# btag statements (CASE_WALL: the first tag of code 1), gvar_movref, PGRAD,
# FOURIER, WVEL, FREEZE, PERT, RECONLOAD, LSA, TG and the integrands of INT
# by file and call.
function case_read(cfg, mac,    line, n, it, k, i, o, tag, f, u) {
    CASE_ERR = ""; CASE_RKV = ""; CASE_DT = ""; CASE_MESH = ""; CASE_PGRAD_X = 0
    CASE_FOURIER = 0; CASE_MODES = 0; CASE_SPAN = 0; CASE_BETA = ""; CASE_RECON_T = ""
    CASE_WALL = ""; CASE_WVEL = 0; CASE_MOVREF = ""; CASE_FREEZE = 0
    while ((getline line < cfg) > 0) {
        if (!(n = case_items(line, it))) continue
        k = tolower(it[1])
        if (k == "mesh_file" && CASE_MESH == "") CASE_MESH = it[2]
        else if (k == "gvar_rkv") CASE_RKV = ev(it[2])
        else if (k == "gvar_dt") CASE_DT = ev(it[2])
        else if (k == "gvar_usrvar") CASE_UV[tolower(it[2])] = ev(it[3])
        else if (k == "gvar_movref") CASE_MOVREF = it[2]
        else if (substr(k, 1, 4) == "btag" && tolower(it[3]) == "vel") {
            tag = it[2] + 0; CASE_BT_CODE[tag] = it[4] + 0
            CASE_BT_U[tag] = it[5]; CASE_BT_V[tag] = it[6]; CASE_BT_W[tag] = it[7]
            if (CASE_WALL == "" && it[4] + 0 == 1) CASE_WALL = tag
        }
    }
    close(cfg)
    while ((getline line < mac) > 0) {
        if (!(n = case_items(line, it))) continue
        k = tolower(it[1])
        if (k == "set" && n > 2) { k = tolower(it[2]); for (i = 2; i < n; i++) it[i] = it[i + 1]; n-- }
        if (k == "rkv" || k == "re") CASE_RKV = ev(case_arg(it, n, 2))
        else if (k == "dt") CASE_DT = ev(case_arg(it, n, 2))
        else if (k == "pgrad") CASE_PGRAD_X = ev(it[2])
        else if (k == "pert") CASE_BETA = ev(it[2])
        else if (k == "wvel") CASE_WVEL = !CASE_WVEL
        else if (k == "freeze") CASE_FREEZE = !CASE_FREEZE
        else if (k == "int") {
            f = "integral.dat"; u = "0"
            for (i = 2; i < n; i++) {
                o = tolower(substr(it[i], 1, 2))
                if (o == "-f") f = it[++i]; else if (o == "-u") u = it[++i]; else if (o == "-k") i++
            }
            CASE_INT[f, ++CASE_INTS[f]] = u; CASE_INT_WVEL[f, CASE_INTS[f]] = CASE_WVEL
        }
        else if (k == "fourier") {
            CASE_FOURIER = 1; CASE_MODES = 3; CASE_SPAN = 8 * atan2(1, 1)
            for (i = 2; i <= n; i++) {
                o = tolower(it[i]); if (substr(o, 1, 1) != "-" || length(o) < 2) continue
                o = substr(o, 2, 1)
                if (o == "k") { CASE_MODES = int(it[++i]); if (CASE_MODES < 2) CASE_MODES = 2 }
                else if (o == "n") { CASE_MODES = int(it[++i]); CASE_MODES = CASE_MODES < 2 ? 3 : int(CASE_MODES / 2) + 1 }
                else if (o == "s") { CASE_SPAN = it[++i] + 0; if (CASE_SPAN <= 0) CASE_SPAN = 8 * atan2(1, 1) }
                else if (o == "m") { o = it[++i] + 0; CASE_SPAN = 8 * atan2(1, 1) / (o > 0 ? o : 1) }
            }
        } else if (k == "reconload") {
            CASE_RECON_T = 1
            for (i = 2; i < n; i++) if (tolower(substr(it[i], 1, 2)) == "-t") CASE_RECON_T = it[++i] + 0
        } else if (k == "lsa" || k == "tg") {
            CASE_NSTEPS[k] = 1000; CASE_PREFIX[k] = k "_"
            for (i = 2; i < n; i++) {
                o = tolower(it[i])
                if (substr(o, 1, 3) == "-ns") CASE_NSTEPS[k] = int(it[++i])
                else if (substr(o, 1, 2) == "-p") CASE_PREFIX[k] = it[++i]
            }
            if (CASE_NSTEPS[k] < 1) CASE_NSTEPS[k] = 1000
        }
    }
    close(mac)
    if (CASE_RKV == "") CASE_RKV = 1
}
# The extent of the mesh: CASE_XMIN, CASE_XMAX, CASE_YMIN, CASE_YMAX.
function case_mesh(file,    line, n, it, nv, seen) {
    nv = -1; seen = 0
    while ((getline line < file) > 0) {
        if (!(n = case_items(line, it))) continue
        if (nv < 0) { nv = it[1] + 0; continue }
        if (++seen > nv) break
        if (seen == 1 || it[1] < CASE_XMIN) CASE_XMIN = it[1] + 0
        if (seen == 1 || it[1] > CASE_XMAX) CASE_XMAX = it[1] + 0
        if (seen == 1 || it[2] < CASE_YMIN) CASE_YMIN = it[2] + 0
        if (seen == 1 || it[2] > CASE_YMAX) CASE_YMAX = it[2] + 0
    }
    close(file)
    if (seen < 1) CASE_ERR = CASE_ERR == "" ? "no vertices read from " file : CASE_ERR
}
'
awk "$case_awk"'
     function abs(x) { return x < 0 ? -x : x }
     # The exact energy of mode 0 at t: the start-up from 1 - y^2 towards
     # c (1 - y^2), with the series of 1 - y^2 in cos((2j + 1) pi y / 2).
     function energy0(t,    j, l, b2, s1, s2) {
        s1 = 0; s2 = 0
        for (j = 400; j >= 0; j--) {
            l = (2 * j + 1) * pi / 2; b2 = 16 / (l ^ 6)
            s1 += b2 * exp(-nu * l * l * t); s2 += b2 * exp(-2 * nu * l * l * t)
        }
        return lx * (c * c * 16 / 15 + 2 * c * (1 - c) * s1 + (1 - c) ^ 2 * s2)
     }
     BEGIN {
        case_read("tarno.cfg", "run.mac"); case_mesh(CASE_MESH)
        if (CASE_ERR != "") { print "cannot read the case: " CASE_ERR; print "FAIL"; exit 1 }
        pi = atan2(0, -1); nu = 1 / CASE_RKV; lx = CASE_XMAX - CASE_XMIN
        span = CASE_FOURIER ? CASE_SPAN : 2 * pi
        c = CASE_PGRAD_X * CASE_RKV / 2; steady = abs(c - 1) <= 1e-12
     }
     FNR == 1 { nm = NF - 1; next }
     {
        t = $1 + 0; n++; te = t
        for (m = 0; m < nm; m++) {
            e = $(m + 2) + 0; if (n == 1) e0[m] = e
            if (e > emax[m]) emax[m] = e; eb[m] = e
            if (t > 0.99999 && !t1) ea[m] = e
        }
        if (t > 0.99999 && !t1) t1 = t
        d0 = abs($2 - energy0(t)); if (d0 > worst0) worst0 = d0
     }
     END {
        if (CASE_ERR != "") exit 1
        bad = 0
        printf "%d energy records, t = 0 to %.3g; RKV %.10g, PGRAD %.10g, span %.10g, %d modes\n", n, te, CASE_RKV, CASE_PGRAD_X, span, nm
        if (CASE_FOURIER && nm != CASE_MODES) { printf "energyf.dat holds %d modes where run.mac asks for %d\n", nm, CASE_MODES; bad = 1 }
        if (n < 10 || !t1 || te - t1 < 0.5) { print "too few records, or none from t = 1 on over half a time unit"; bad = 1 }
        for (m = 1; m < nm; m++) {
            k = 2 * pi * m / span
            if (e0[m] <= 1e-20) {
                printf "mode %d energy at most %.2g (empty at the start)\n", m, emax[m]
                if (emax[m] > 1e-20) bad = 1
                continue
            }
            want = 2 * nu * (pi * pi / 4 + k * k); got = log(ea[m] / eb[m]) / (te - t1)
            printf "mode %d decay rate %.9f (exact %.9f, relative difference %.2g)\n", m, got, want, abs(got / want - 1)
            if (!(abs(got / want - 1) <= 1e-6)) bad = 1
        }
        if (steady) {
            printf "mode 0 energy within %.2g of %.10g (16/15 per unit length)\n", worst0, lx * 16 / 15
            if (!(worst0 <= 1e-10)) bad = 1
        } else {
            printf "PGRAD %.10g is not 2/RKV = %.10g: the mean flow goes from 1 - y^2 to %.10g (1 - y^2)\n", CASE_PGRAD_X, 2 / CASE_RKV, c
            printf "mode 0 energy within %.2g of the exact start-up (%.2g of its energy at the end)\n", worst0, worst0 / energy0(te)
            if (!(worst0 <= 1e-5 * energy0(te))) bad = 1
        }
        if (bad) { print "FAIL"; exit 1 }
        print "PASS"
     }' energyf.dat || exit 1
if python3 -c "import matplotlib" 2>/dev/null; then
    # nu and the span, as read above.
    set -- $(awk "$case_awk"'BEGIN { case_read("tarno.cfg", "run.mac")
        printf "%.17g %.17g\n", 1 / CASE_RKV, CASE_FOURIER ? CASE_SPAN : 8 * atan2(1, 1) }')
    NU=$1 SPAN=$2 python3 - <<'PY'
import math
import os
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
rows = [list(map(float, l.split())) for l in open("energyf.dat").readlines()[1:]]
t = [r[0] for r in rows]
nu = float(os.environ["NU"])
span = float(os.environ["SPAN"])
fig, ax = plt.subplots(figsize=(6, 4))
for m in range(len(rows[0]) - 1):
    if m and rows[0][1 + m] <= 1e-20:
        continue
    colour = "k" if m == 0 else f"C{(m - 1) % 10}"
    ax.semilogy(t, [r[1 + m] for r in rows], colour + "o", ms=3, label=f"mode {m}")
    if m:
        k = 2 * math.pi * m / span
        rate = 2 * nu * (math.pi ** 2 / 4 + k * k)
        ax.semilogy(t, [rows[0][1 + m] * math.exp(-rate * s) for s in t], colour + "-", lw=1,
                    label=f"exact, rate {rate:.4f}")
ax.set_xlabel("t")
ax.set_ylabel("energy of the Fourier mode (ENERGYF)")
ax.legend()
fig.tight_layout()
fig.savefig("energyf.png", dpi=80)
print("energyf.png written")
PY
fi

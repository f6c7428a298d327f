#!/bin/sh
# Floquet multipliers of perturbations of spanwise wavenumber beta about
# walls and fluid sliding together at U(t) (here U0 (1 - cos(2 pi t / T)),
# U0 = 0.5, T = 1.25, beta = 1) in the x-periodic channel of half-height h
# (1) and length L (2 pi) at nu = 1/RKV (1/10). Seen from the walls the
# fluid is at rest: every perturbation is a decaying Stokes mode of the
# channel, carried along x by U. The least damped is the Squire mode
# u = cos(pi y / 2h) cos(beta z) (no x dependence, so U plays no part): over
# one period mu1 = exp(-nu (beta^2 + pi^2/4h^2) T). Next come the two modes
# of the lowest streamwise wavenumber alpha = 2 pi / L, decaying at
# nu (alpha^2 + beta^2 + pi^2/4h^2) and carried a distance int_0^T U dt
# (U0 T here): a complex pair of modulus exp(-nu (alpha^2 + beta^2 +
# pi^2/4h^2) T) and argument +-alpha int_0^T U dt. The pair sees the base
# flow of the whole period: a reconstruction of another period or phase (a
# RECONLOAD -t that is not a period of U, a step count times dt that is not
# T, a frozen base) moves its argument, and is refused. RKV, DT, beta (PERT),
# T (RECONLOAD -t), the steps of LSA, U(t) (the wall's btag with the user
# variables) and the channel (the mesh) are read from the case. Checks the
# leading multiplier and the pair's modulus to a relative 5e-6 and its
# argument to 5e-6 (they agree to about 1e-6: the order-1 first step of each
# block of LSA's steps leaves a relative error of about 0.65 (nu k^2 dt)^2, k
# the mode's wavenumber, so where 2.5 (nu k^2 dt)^2 is larger, at a larger
# beta, DT or nu, the moduli are checked to that).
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
eig=$(awk "$case_awk"'BEGIN { case_read("tarno.cfg", "run.mac"); p = CASE_PREFIX["lsa"]
                              print (p == "" ? "lsa_" : p) "field01_eigenvalues.dat" }')
awk "$case_awk"'
     function abs(x) { return x < 0 ? -x : x }
     function wall(t) { EV_T = t; return ev(CASE_BT_U[CASE_WALL]) }
     function frame(t) { EV_T = t; return ev(CASE_MOVREF) }
     BEGIN {
        case_read("tarno.cfg", "run.mac"); case_mesh(CASE_MESH)
        pi = atan2(0, -1); tol = 5e-6
        nu = 1 / CASE_RKV; beta = CASE_BETA; T = CASE_RECON_T; dt = CASE_DT
        alpha = 2 * pi / (CASE_XMAX - CASE_XMIN); h = (CASE_YMAX - CASE_YMIN) / 2
        EV_X = CASE_XMIN; EV_Y = CASE_YMAX
        why = ""
        if (CASE_WALL == "") why = "no wall (btag ... vel 1) in tarno.cfg"
        else if (beta == "") why = "no PERT in run.mac"
        else if (!("lsa" in CASE_NSTEPS)) why = "no LSA in run.mac"
        else if (T == "") why = "the base flow is not replayed from a stored period (no RECONLOAD in run.mac)"
        if (why == "") {
            # U over one period, its periodicity, and the frame: the base flow
            # is the uniform U(t) when the frame moves at -U(t) + constant.
            m = 1000; dist = 0; umax = 0; off = 0
            for (i = 0; i < m; i++) {
                t = i * T / m; u = wall(t); dist += u * T / m
                if (abs(u) > umax) umax = abs(u)
                d = abs(wall(t + T) - u); if (d > off) off = d
            }
            if (off > 1e-9 * (umax > 0 ? umax : 1))
                why = sprintf("RECONLOAD -t %.10g is not a period of the velocity of the walls, %s", T, CASE_BT_U[CASE_WALL])
            else if (abs(CASE_NSTEPS["lsa"] * dt - T) > 1e-9 * T)
                why = sprintf("the blocks of LSA, -Nsteps %d x DT %.10g = %.10g, do not span the period %.10g",
                              CASE_NSTEPS["lsa"], dt, CASE_NSTEPS["lsa"] * dt, T)
            else if (CASE_FREEZE)
                why = "FREEZE keeps the base flow at rest where INIT left it: the replayed period is not seen"
            else {
                c0 = (CASE_MOVREF == "" ? 0 : frame(0)) + wall(0)
                for (i = 1; i <= 50; i++) {
                    t = i * T / 50
                    if (abs((CASE_MOVREF == "" ? 0 : frame(t)) + wall(t) - c0) > 1e-9 * (umax > 0 ? umax : 1)) {
                        nonuniform = 1; break
                    }
                }
            }
        }
        if (CASE_ERR != "") why = "cannot read the case: " CASE_ERR
        if (why != "") { print why; print "FAIL"; exit 1 }
        if (nonuniform) {
            print "the frame velocity (gvar_movref) is not -U(t) + a constant, U(t) the velocity of the walls: the base"
            print "flow is not the uniform sliding whose multipliers are known exactly: NOT CHECKED"
            skip = 1; exit 0
        }
        k1 = beta ^ 2 + pi ^ 2 / (4 * h * h); k2 = alpha ^ 2 + k1
        want1 = exp(-nu * k1 * T); want2 = exp(-nu * k2 * T)
        # The first step of each block leaves about 0.65 (nu k^2 dt)^2 of a
        # multiplier: the tolerance grows with it where it passes 5e-6.
        tol1 = 2.5 * (nu * k1 * dt) ^ 2; if (tol1 < tol) tol1 = tol
        tol2 = 2.5 * (nu * k2 * dt) ^ 2; if (tol2 < tol) tol2 = tol
        # The argument of the pair, folded into [0, pi] as atan2 gives it.
        arg2 = alpha * dist; arg2 -= 2 * pi * int(arg2 / (2 * pi)); if (arg2 < 0) arg2 += 2 * pi
        if (arg2 > pi) arg2 = 2 * pi - arg2
        printf "RKV %.10g, beta %.10g, period %.10g (%d steps of %.10g), alpha %.10g, half-height %.10g\n",
               CASE_RKV, beta, T, CASE_NSTEPS["lsa"], dt, alpha, h
     }
     FNR == 1 { next }
     { n++; re[n] = $2; im[n] = $3 }
     END {
        if (why != "" || skip) exit
        if (n < 3) { print "fewer than 3 eigenvalues in " FILENAME; print "FAIL"; exit 1 }
        got1 = sqrt(re[1] ^ 2 + im[1] ^ 2)
        got2 = sqrt(re[2] ^ 2 + im[2] ^ 2); got3 = sqrt(re[3] ^ 2 + im[3] ^ 2)
        a2 = abs(atan2(im[2], re[2])); a3 = abs(atan2(im[3], re[3]))
        printf "leading multiplier  %.8f %+.8f i (exact %.8f, relative difference %.2g)\n", re[1], im[1], want1, abs(got1 / want1 - 1)
        printf "second pair modulus %.8f and %.8f (exact %.8f, relative difference %.2g)\n", got2, got3, want2, abs(got2 / want2 - 1)
        printf "second pair |arg|   %.8f and %.8f (exact alpha int U dt = %.8f, difference %.2g)\n", a2, a3, arg2, abs(a2 - arg2)
        if (tol1 > tol || tol2 > tol) printf "(accepting %.2g and %.2g for the moduli: the larger (nu k^2 dt)^2)\n", tol1, tol2
        ok = abs(im[1]) <= tol1 * got1 && abs(got1 / want1 - 1) <= tol1 && abs(got2 / want2 - 1) <= tol2 &&
             abs(got3 / want2 - 1) <= tol2 && abs(a2 - arg2) <= tol && abs(a3 - arg2) <= tol &&
             (arg2 < tol || arg2 > pi - tol || im[2] * im[3] < 0)
        if (ok) print "PASS"; else { print "FAIL"; exit 1 }
     }' "$eig"

#!/bin/sh
# Compares the pipe flow with the exact Hagen-Poiseuille solution
# u = G RKV (R^2 - r^2) / 4 (G = 0.4, RKV = 10, R = 1, L = 2: u = 1 - r^2):
# the sampled profile, the flow rate pi G RKV R^4 / 8 (pi/2), the viscous
# force on the wall G pi R^2 L (0.8 pi), and, with the wall turning at
# omega (1), the solid-body swirl w = omega r with the pressure rise
# omega^2 r^2 / 2 from the axis (0.5 at the wall). Each integral of run.mac
# (INT -u) is compared with the same integrand integrated over the exact
# flow (0 for the squared errors of the example). G (PGRAD), RKV, the swirl
# of the wall (its btag, with the user variables), R and L (the mesh) are
# read from the case. Every value within 1e-8 (relative to the exact one
# where it is not 0).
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
     function check(what, got, want, scale) {
        d = abs(got - want) / scale
        printf "%-44s %.12g (exact %.12g, difference %.2g)\n", what, got, want, d
        if (!(d <= 1e-8)) bad = 1
     }
     # The integral over the pipe (2 pi r dr dx) of an integrand of INT at the
     # exact flow, with or without the swirl: three-point Gauss rule on 40 x
     # 10 panels.
     function exact_integral(f, swirl,    i, j, a, b, xa, ya, hx, hy, s) {
        hx = (CASE_XMAX - CASE_XMIN) / 10; hy = r_wall / 40; s = 0
        for (i = 0; i < 10; i++) for (a = 1; a <= 3; a++)
            for (j = 0; j < 40; j++) for (b = 1; b <= 3; b++) {
                EV_X = CASE_XMIN + (i + gx[a]) * hx; EV_Y = (j + gx[b]) * hy
                EV_U = c * (r_wall ^ 2 - EV_Y ^ 2); EV_V = 0; EV_W = swirl ? omega * EV_Y : 0
                s += gw[a] * gw[b] * hx * hy * 2 * pi * EV_Y * ev(f)
            }
        return s
     }
     BEGIN {
        case_read("tarno.cfg", "run.mac"); case_mesh(CASE_MESH)
        pi = atan2(0, -1); g = CASE_PGRAD_X; r_wall = CASE_YMAX; len = CASE_XMAX - CASE_XMIN
        c = g * CASE_RKV / 4
        # The swirl: the wall speed of the first wall (velocity code 1) at r = R.
        EV_X = (CASE_XMIN + CASE_XMAX) / 2; EV_Y = r_wall; EV_T = 0
        omega = CASE_WALL == "" || CASE_BT_W[CASE_WALL] == "" ? 0 : ev(CASE_BT_W[CASE_WALL]) / r_wall
        gx[1] = 0.5 - sqrt(0.15); gx[2] = 0.5; gx[3] = 0.5 + sqrt(0.15); gw[1] = gw[3] = 5 / 18; gw[2] = 8 / 18
        if (CASE_ERR != "") { print "cannot read the case: " CASE_ERR; print "FAIL"; exit 1 }
        printf "G = %.10g, RKV = %.10g, R = %.10g, L = %.10g, wall swirl omega = %.10g\n", g, CASE_RKV, r_wall, len, omega
        umax = c * r_wall ^ 2; q = pi * g * CASE_RKV * r_wall ^ 4 / 8; force = g * pi * r_wall ^ 2 * len
     }
     FILENAME == "profile.dat" && FNR > 1 {
        n++; check("u at r = " $3, $4, c * (r_wall ^ 2 - $3 * $3), umax); if (abs($5) > 1e-8 * umax) bad = 1
     }
     FILENAME == "flowrate.dat" && FNR == 2 { check("flow rate through the pipe", $5, q, q) }
     FILENAME == "forces.dat" && FNR == 2 { check("viscous axial force on the wall", $3, force, force) }
     FILENAME == "swirl.dat" && FNR == 2 { p0 = $NF; r0 = $3 }
     FILENAME == "swirl.dat" && FNR == 3 {
        want = omega ^ 2 * ($3 ^ 2 - r0 ^ 2) / 2
        check(sprintf("pressure rise from r = %g to %g, swirl", r0, $3), $NF - p0, want, want > 0 ? want : 1)
     }
     FILENAME == "flowrate_swirl.dat" && FNR == 2 { check("flow rate, swirl", $5, q, q) }
     (FILENAME == "integral.dat" || FILENAME == "swirl_error.dat") && FNR > 1 {
        j = FNR - 1
        if (j > CASE_INTS[FILENAME]) { printf "%s holds more integrals than run.mac writes\n", FILENAME; bad = 1; next }
        want = exact_integral(CASE_INT[FILENAME, j], CASE_INT_WVEL[FILENAME, j])
        check("integral of " CASE_INT[FILENAME, j] (CASE_INT_WVEL[FILENAME, j] ? ", swirl" : ""), $2, want, abs(want) > 1 ? abs(want) : 1)
     }
     END {
        if (CASE_ERR != "") { print "cannot read the case: " CASE_ERR; bad = 1 }
        if (n != 5) { printf "profile.dat holds %d samples, expected 5\n", n; bad = 1 }
        if (bad) { print "FAIL"; exit 1 }
        print "PASS"
     }' profile.dat flowrate.dat forces.dat integral.dat swirl.dat flowrate_swirl.dat swirl_error.dat

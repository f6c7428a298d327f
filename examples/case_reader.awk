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

#!/usr/bin/env python3
"""Writes the Kovasznay timing cases in bench/cases/: the Kovasznay flow at
RKV 40 on [-0.5, 1] x [-0.5, 1.5] (inflow 1 at x = -0.5, the exact velocity
on the bottom and top 2, outflow 3 at x = 1), started from the exact flow.

kovasznay_n5 .. kovasznay_n13   3 x 4 = 12 rectangles at 5, 7, 9, 11 and 13
                                nodes per side, 400 steps
kovasznay_e24_n9                6 x 4 = 24 rectangles at 9 nodes, 200 steps
kovasznay_e48_n9                6 x 8 = 48 rectangles at 9 nodes, 100 steps
kovasznay_e768_n11              24 x 32 = 768 rectangles at 11 nodes, 20 steps
                                (the memory case)

Each case is timed on one thread.

Usage: python3 tools/gen_kovasznay_cases.py [output folder, default bench/cases]
"""
import math
import os
import sys

PI = math.pi
LAM = 20.0 - math.sqrt(400.0 + 4.0 * PI * PI)


def num(x):
    return "(%.17g)" % x


def mesh(nx, ny, x0, x1, y0, y1, tags):
    bottom, right, top, left = tags
    out = ["%d" % ((nx + 1) * (ny + 1))]

    def vid(i, j):
        return j * (nx + 1) + i + 1

    for j in range(ny + 1):
        for i in range(nx + 1):
            out.append("%r %r %d" % (x0 + (x1 - x0) * i / nx, y0 + (y1 - y0) * j / ny, vid(i, j)))
    out.append("%d" % (nx * ny))
    e = 0
    for j in range(ny):
        for i in range(nx):
            e += 1
            out.append("%d %d %d %d %d %d %d %d %d 1" % (
                e, vid(i, j), vid(i + 1, j), vid(i + 1, j + 1), vid(i, j + 1),
                bottom if j == 0 else 0, right if i == nx - 1 else 0,
                top if j == ny - 1 else 0, left if i == 0 else 0))
    return "\n".join(out) + "\n"


def cfg(n):
    l, tp = num(LAM), num(2 * PI)
    eu = "exp(" + l + "*x)"
    u = "'1-" + eu + "*cos(" + tp + "*y)'"
    v = "'" + num(LAM / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'"
    p = "'0.5*(1-exp(" + num(2 * LAM) + "*x))'"
    dudx = "'-" + l + "*" + eu + "*cos(" + tp + "*y)'"
    dvdx = "'" + num(LAM * LAM / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'"
    return ("# Kovasznay flow at RKV 40 on [-0.5, 1] x [-0.5, 1.5]: inflow (1) at x = -0.5,\n"
            "# the exact velocity on the bottom and top (2), outflow (3) at x = 1.\n"
            "mesh_file kovasznay.msh\n"
            "gvar_n %d\ngvar_rkv 40\ngvar_dt 0.001\n" % n
            + "btag 1 vel 1 " + u + " " + v + "\n"
            + "btag 2 vel 1 " + u + " " + v + "\n"
            + "btag 3 vel 2 " + dudx + " " + dvdx + "\n"
            + "btag 3 p 1 " + p + "\n"
            + "gvar_init_field " + u + " " + v + " 0.0 " + p + "\n")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "bench", "cases")
    cases = [(n, 3, 4, 400) for n in (5, 7, 9, 11, 13)] + [(9, 6, 4, 200), (9, 6, 8, 100), (11, 24, 32, 20)]
    for n, nx, ny, steps in cases:
        name = "kovasznay_n%d" % n if nx * ny == 12 else "kovasznay_e%d_n%d" % (nx * ny, n)
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        files = {"kovasznay.msh": mesh(nx, ny, -0.5, 1.0, -0.5, 1.5, (2, 3, 2, 1)),
                 "tarno.cfg": cfg(n),
                 "commands": "init\nstep %d\nexit\n" % steps,
                 "threads": "1\n"}
        for fname, text in files.items():
            with open(os.path.join(folder, fname), "w") as f:
                f.write(text)


if __name__ == "__main__":
    main()

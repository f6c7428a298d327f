#!/usr/bin/env python3
"""Writes the cases on which docs/time_step.md measures the time-step limit,
one folder each (tarno.cfg, the mesh file, pre.mac with the commands that go
before INIT) under the folder given (default: dt_cases):

  annulus         planar flow between a turning inner cylinder (r = 1,
                  speed 1) and a fixed outer one (r = 2), curved sides,
                  16 x 3 elements, Couette flow from the start, RKV 100
  pipe_axi        axisymmetric pipe (radius 1, length 4), inflow
                  u = 1 - r^2, outlet with p = 0, 8 x 2 elements, RKV 100
  channel_planar  its planar twin: the same mesh and inflow, the axis a
                  symmetry line
  cube            lid-driven cube (lid speed 1), 3 x 3 x 3 elements, from
                  rest, RKV 100
  graded_channel  periodic channel [0,4] x [-1,1] driven by PGRAD, 4 x 8
                  elements graded toward the walls (wall element 0.039 of
                  the half width across, 1 along), u = 1 - y^2, RKV 100
  rotating_lid    axisymmetric cylinder (radius 1, height 1.5) whose lid
                  turns at speed r (WVEL), 6 x 4 elements, from rest,
                  RKV 1000
  fourier_channel the graded channel as a spectral-element/Fourier run
                  (--modes, --span) with a spanwise flow as well:
                  u = w = 1 - y^2 (PGRAD 2/RKV along x and z), RKV 100
  fourier_lid     the rotating-lid cylinder as an axisymmetric
                  spectral-element/Fourier run (--modes, the azimuth the
                  span): the lid's swirl is the spanwise flow, RKV 1000
  step            backward-facing step at Re 800: an inlet channel
                  [-1,0] x [0,0.5], then [0,15] x [-0.5,0.5] behind the
                  step of height 0.5, inflow u = 24 y (0.5 - y) (peak 1.5,
                  mean 1), 2 + 30 x 2 square elements, from rest, RKV 800

Every case takes the order given with --order (default 3) and the nodes per
side with -n (default 8); --rkv replaces every case's RKV (the graded
channel's PGRAD follows, 2/RKV, so that its flow stays u = 1 - y^2);
--modes (16) and --span (0.5) set the Fourier modes of both Fourier cases
and the channel's span (the lid's span is the azimuth, 2 pi).  Start-up seeds each steady flow with a small
disturbance so that an unstable step shows within a few hundred steps;
the Fourier cases seed the first spanwise mode as well."""
import argparse
import math
import os


def write_quads(path, points, quads):
    """quads: (n1, n2, n3, n4, b1, b2, b3, b4), vertices counted from 1."""
    with open(path, "w") as f:
        f.write("# %d vertices, %d elements\n" % (len(points), len(quads)))
        f.write("%d\n" % len(points))
        for k, (x, y) in enumerate(points, 1):
            f.write("%.17g %.17g %d\n" % (x, y, k))
        f.write("%d\n" % len(quads))
        for k, q in enumerate(quads, 1):
            f.write("%d %s 1\n" % (k, " ".join(str(i) for i in q)))


def grid(xs, ys, tag):
    """Quadrilaterals of the tensor grid xs x ys; tag(side, i, j) gives the
    tag of side 1 (y = ys[j]), 2 (x = xs[i+1]), 3 (y = ys[j+1]), 4 (x = xs[i])
    of element (i, j), 0 inside."""
    nx, ny = len(xs) - 1, len(ys) - 1
    points = [(x, y) for y in ys for x in xs]
    quads = []
    for j in range(ny):
        for i in range(nx):
            a = 1 + i + (nx + 1) * j
            quads.append((a, a + 1, a + nx + 2, a + nx + 1,
                          tag(1, i, j) if j == 0 else 0,
                          tag(2, i, j) if i == nx - 1 else 0,
                          tag(3, i, j) if j == ny - 1 else 0,
                          tag(4, i, j) if i == 0 else 0))
    return points, quads


def case(root, name, cfg, pre, mesh_writer, n):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    mesh_writer(os.path.join(folder, name + ".msh"))
    with open(os.path.join(folder, "tarno.cfg"), "w") as f:
        f.write("mesh_file %s.msh\ngvar_n %d\n" % (name, n))
        f.write(cfg)
    with open(os.path.join(folder, "pre.mac"), "w") as f:
        f.write(pre)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("folder", nargs="?", default="dt_cases")
    ap.add_argument("--order", type=int, default=3)
    ap.add_argument("-n", type=int, default=8)
    ap.add_argument("--rkv", type=float, default=0.0)
    ap.add_argument("--modes", type=int, default=16)
    ap.add_argument("--span", type=float, default=0.5)
    a = ap.parse_args()
    rkv = lambda default: a.rkv if a.rkv > 0 else default
    order = "order -vel %d\n" % a.order
    lin = lambda lo, hi, k: [lo + (hi - lo) * i / k for i in range(k + 1)]

    # Annulus 1 < r < 2: 16 elements round, 3 across; tag 1 inner, 2 outer.
    def annulus(path):
        nt, nr = 16, 3
        points = [(r * math.cos(2 * math.pi * j / nt), r * math.sin(2 * math.pi * j / nt))
                  for j in range(nt) for r in lin(1.0, 2.0, nr)]
        v = lambda i, j: 1 + i + (nr + 1) * (j % nt)
        quads = [(v(i, j), v(i + 1, j), v(i + 1, j + 1), v(i, j + 1),
                  0, 2 if i == nr - 1 else 0, 0, 1 if i == 0 else 0)
                 for j in range(nt) for i in range(nr)]
        write_quads(path, points, quads)
    # Couette flow u_theta = 4/(3r) - r/3, plus a disturbance.
    om = "(4/(3*(x*x+y*y))-1/3)"
    case(a.folder, "annulus",
         "gvar_rkv %.17g\ngvar_curve 1\ngvar_curve 2\n" % rkv(100) +
         "btag 1 vel 1 '-y' 'x'\nbtag 2 vel 1 0.0 0.0\n"
         "gvar_init_field '-y*%s+0.01*sin(3*x)*cos(2*y)' 'x*%s'\n" % (om, om),
         order, annulus, a.n)

    # Pipe and planar channel 0 < x < 4, 0 < y < 1: 8 x 2 elements;
    # tag 1 the axis (y = 0), 2 the wall, 3 the outlet, 4 the inflow.
    def half_channel(path):
        tags = {1: 1, 2: 3, 3: 2, 4: 4}
        write_quads(path, *grid(lin(0.0, 4.0, 8), lin(0.0, 1.0, 2), lambda s, i, j: tags[s]))
    common = ("gvar_rkv %.17g\nbtag 4 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 0.0 0.0\n" % rkv(100) +
              "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
              "gvar_init_field '1-y*y+0.01*sin(3*x)*cos(2*y)' 0.0\n")
    case(a.folder, "pipe_axi", common, "axi\n" + order, half_channel, a.n)
    case(a.folder, "channel_planar", common + "btag 1 vel 5\n", order, half_channel, a.n)

    # Lid-driven unit cube, 3 x 3 x 3 elements: tag 1 the lid z = 1, 2 the walls.
    def cube(path):
        k = 3
        c = lin(0.0, 1.0, k)
        v = lambda i, j, l: 1 + i + (k + 1) * (j + (k + 1) * l)
        with open(path, "w") as f:
            f.write("# lid-driven cube, %d^3 elements\n%d\n" % (k, (k + 1) ** 3))
            for l in range(k + 1):
                for j in range(k + 1):
                    for i in range(k + 1):
                        f.write("%.17g %.17g %.17g %d\n" % (c[i], c[j], c[l], v(i, j, l)))
            f.write("%d\n" % k ** 3)
            e = 0
            for l in range(k):
                for j in range(k):
                    for i in range(k):
                        e += 1
                        n = [v(i, j, l), v(i + 1, j, l), v(i + 1, j + 1, l), v(i, j + 1, l)]
                        n += [m + (k + 1) ** 2 for m in n]
                        b = [2 if l == 0 else 0, 2 if j == 0 else 0, 2 if i == k - 1 else 0,
                             2 if j == k - 1 else 0, 2 if i == 0 else 0, 1 if l == k - 1 else 0]
                        f.write("%d %s %s 1\n" % (e, " ".join(map(str, n)), " ".join(map(str, b))))
    case(a.folder, "cube",
         "gvar_rkv %.17g\nbtag 1 vel 1 1.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n" % rkv(100) +
         "gvar_init_field 0.0 0.0 0.0\n", order, cube, a.n)

    # Periodic channel graded toward the walls: 4 elements in each half,
    # each 2.5 times as wide as the one nearer the wall.
    def graded(path):
        w = [2.5 ** i for i in range(4)]
        ys = [-1.0]
        for d in w + w[::-1]:
            ys.append(ys[-1] + d / sum(w))
        ys[-1] = 1.0
        tags = {1: 2, 2: 3, 3: 2, 4: 4}
        write_quads(path, *grid(lin(0.0, 4.0, 4), ys, lambda s, i, j: tags[s]))
    case(a.folder, "graded_channel",
         "gvar_rkv %.17g\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\n" % rkv(100) +
         "btag 4 vel 4\nbtag 4 p 4\n"
         "gvar_init_field '1-y*y+0.01*sin(1.5707963*x)*cos(1.5707963*y)' 0.0\n",
         "pgrad %.17g 0.0\n" % (2 / rkv(100)) + order, graded, a.n)

    # Rotating-lid cylinder: 0 < x < 1.5 (axis), 0 < r < 1; tag 1 the axis,
    # 2 the fixed walls, 3 the lid x = 1.5 turning at w = r.
    def lid(path):
        tags = {1: 1, 2: 3, 3: 2, 4: 2}
        write_quads(path, *grid(lin(0.0, 1.5, 6), lin(0.0, 1.0, 4), lambda s, i, j: tags[s]))
    case(a.folder, "rotating_lid",
         "gvar_rkv %.17g\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 1 0.0 0.0 'y'\n" % rkv(1000) +
         "gvar_init_field 0.0 0.0 0.0\n", "axi\nwvel\n" + order, lid, a.n)

    # The graded channel with a spanwise Poiseuille flow as large as the
    # streamwise one, its first spanwise mode seeded.
    kz = 2 * math.pi / a.span
    seed = "0.01*cos(1.5707963*y)*%s(%.17g*z)"
    case(a.folder, "fourier_channel",
         "gvar_rkv %.17g\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\n" % rkv(100) +
         "btag 4 vel 4\nbtag 4 p 4\n"
         "gvar_init_field '1-y*y+0.01*sin(1.5707963*x)*cos(1.5707963*y)+%s' '%s' '1-y*y+%s'\n"
         % (seed % ("cos", kz), seed % ("sin", kz), seed % ("sin", kz)),
         "pgrad %.17g 0.0 %.17g\nfourier -k %d -s %.17g\n" % (2 / rkv(100), 2 / rkv(100), a.modes, a.span) +
         order, graded, a.n)

    # The rotating lid with the azimuth carried by Fourier modes (z is the
    # angle): the swirl w = r at the lid turns at angular speed 1.
    case(a.folder, "fourier_lid",
         "gvar_rkv %.17g\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 1 0.0 0.0 'y'\n" % rkv(1000) +
         "gvar_init_field '0.001*y*y*cos(z)' '0.001*y*y*sin(z)' 0.0\n",
         "axi\nfourier -k %d\n" % a.modes + order, lid, a.n)

    # Backward-facing step: an inlet channel -1 < x < 0 over 0 < y < 0.5
    # (2 elements) and the channel 0 < x < 15, -0.5 < y < 0.5 behind the step
    # (30 x 2); the inflow x = -1 (tag 1), the walls and the step face (tag 2),
    # the outlet x = 15 (tag 3).
    def step(path):
        def tag(s, i, j):
            if s == 4:
                return 0 if j == 1 else 2
            return 3 if s == 2 else 2
        points, quads = grid(lin(0.0, 15.0, 30), lin(-0.5, 0.5, 2), tag)
        # The inlet's elements share the vertices of x = 0, 0 < y < 0.5.
        at = lambda x, y: 1 + min(range(len(points)), key=lambda k: abs(points[k][0] - x) + abs(points[k][1] - y))
        for x0 in (-1.0, -0.5):
            for y in (0.0, 0.5):
                points.append((x0, y))
        inlet = []
        for x0, x1 in ((-1.0, -0.5), (-0.5, 0.0)):
            inlet.append((at(x0, 0.0), at(x1, 0.0), at(x1, 0.5), at(x0, 0.5),
                          2, 0, 2, 1 if x0 == -1.0 else 0))
        write_quads(path, points, inlet + quads)
    case(a.folder, "step",
         "gvar_rkv %.17g\nbtag 1 vel 1 '24*y*(0.5-y)' 0.0\nbtag 2 vel 1 0.0 0.0\n" % rkv(800) +
         "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\ngvar_init_field 0.0 0.0\n", order, step, a.n)


if __name__ == "__main__":
    main()

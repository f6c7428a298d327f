#!/usr/bin/env python3
"""Writes the mesh files of the timing cases in bench/cases/:

cylinder/cylinder.msh  152 quadrilaterals around a circular cylinder of
                       diameter 1 at the origin in [-8, 20] x [-8, 8]: an
                       O-grid of 16 x 4 elements between the cylinder and the
                       square [-2, 2]^2, and a block grid around the square.
                       Tags: 1 inflow (x = -8), 2 far field (y = -8, 8),
                       3 outflow (x = 20), 4 the cylinder (curved by the
                       configuration's gvar_curve).
channel32/channel.msh  32 x 32 rectangles on [0, 4] x [-1, 1]: walls 2 at
                       y = -1 and 1, the periodic pair 3 (x = 4) and 4 (x = 0).

Usage: python3 tools/gen_bench_cases.py [output folder, default bench/cases]
"""
import math
import os
import sys


class Mesh:
    def __init__(self):
        self.index = {}
        self.points = []
        self.elements = []  # (v1, v2, v3, v4) counter-clockwise

    def vertex(self, x, y):
        key = (round(x, 9), round(y, 9))
        if key not in self.index:
            self.points.append((x, y))
            self.index[key] = len(self.points)
        return self.index[key]

    def quad(self, a, b, c, d):
        self.elements.append(tuple(self.vertex(*p) for p in (a, b, c, d)))

    def write(self, path, side_tag):
        """side_tag(p, q) gives the tag of the side from point p to q."""
        with open(path, "w") as f:
            f.write("%d\n" % len(self.points))
            for n, (x, y) in enumerate(self.points, 1):
                f.write("%.15g %.15g %d\n" % (x, y, n))
            f.write("%d\n" % len(self.elements))
            for e, vs in enumerate(self.elements, 1):
                tags = []
                for j in range(4):
                    p = self.points[vs[j] - 1]
                    q = self.points[vs[(j + 1) % 4] - 1]
                    tags.append(side_tag(p, q))
                f.write("%d %d %d %d %d %d %d %d %d 1\n" % ((e,) + vs + tuple(tags)))


def graded(a, b, n, ratio):
    """n + 1 points from a to b whose spacings grow by `ratio`."""
    widths = [ratio ** i for i in range(n)]
    total = sum(widths)
    pts, x = [a], a
    for w in widths:
        x += (b - a) * w / total
        pts.append(x)
    pts[-1] = b
    return pts


def cylinder(path):
    radius, box, per_side, layers, growth = 0.5, 2.0, 4, 4, 1.6
    m = Mesh()
    # Rays from the centre at equal angles; each meets the cylinder and the box.
    around = 4 * per_side
    angles = [-0.75 * math.pi + 2.0 * math.pi * i / around for i in range(around)]

    def on_box(t):
        c, s = math.cos(t), math.sin(t)
        if abs(c) >= abs(s):
            return (math.copysign(box, c), box * s / abs(c))
        return (box * c / abs(s), math.copysign(box, s))

    fractions = graded(0.0, 1.0, layers, growth)
    for i in range(around):
        t0, t1 = angles[i], angles[(i + 1) % around]
        c0 = (radius * math.cos(t0), radius * math.sin(t0))
        c1 = (radius * math.cos(t1), radius * math.sin(t1))
        b0, b1 = on_box(t0), on_box(t1)
        for l in range(layers):
            s, u = fractions[l], fractions[l + 1]
            p = lambda c, b, f: (c[0] + f * (b[0] - c[0]), c[1] + f * (b[1] - c[1]))
            # counter-clockwise: the inner side runs against the angle
            m.quad(p(c1, b1, s), p(c0, b0, s), p(c0, b0, u), p(c1, b1, u))

    # Block grid around the box; its lines through the box meet the rays.
    inner = [box * math.tan(-0.25 * math.pi + 0.5 * math.pi * i / per_side) for i in range(per_side + 1)]
    inner[0], inner[-1] = -box, box
    xs = [-8.0, -4.5] + inner + graded(box, 20.0, 7, 1.25)[1:]
    ys = [-8.0, -4.5] + inner + [4.5, 8.0]
    for i in range(len(xs) - 1):
        for j in range(len(ys) - 1):
            if -box <= xs[i] < box and -box <= ys[j] < box:
                continue
            m.quad((xs[i], ys[j]), (xs[i + 1], ys[j]), (xs[i + 1], ys[j + 1]), (xs[i], ys[j + 1]))

    def tag(p, q):
        eps = 1e-9
        if abs(p[0] + 8.0) < eps and abs(q[0] + 8.0) < eps:
            return 1
        if (abs(abs(p[1]) - 8.0) < eps and abs(p[1] - q[1]) < eps):
            return 2
        if abs(p[0] - 20.0) < eps and abs(q[0] - 20.0) < eps:
            return 3
        if abs(math.hypot(*p) - radius) < eps and abs(math.hypot(*q) - radius) < eps:
            return 4
        return 0

    assert len(m.elements) == 152, len(m.elements)
    m.write(path, tag)


def channel(path, nx=32, ny=32, length=4.0):
    m = Mesh()
    xs = [length * i / nx for i in range(nx + 1)]
    ys = [-1.0 + 2.0 * j / ny for j in range(ny + 1)]
    for j in range(ny):
        for i in range(nx):
            m.quad((xs[i], ys[j]), (xs[i + 1], ys[j]), (xs[i + 1], ys[j + 1]), (xs[i], ys[j + 1]))

    def tag(p, q):
        eps = 1e-9
        if abs(abs(p[1]) - 1.0) < eps and abs(p[1] - q[1]) < eps:
            return 2
        if abs(p[0] - length) < eps and abs(q[0] - length) < eps:
            return 3
        if abs(p[0]) < eps and abs(q[0]) < eps:
            return 4
        return 0

    m.write(path, tag)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "bench", "cases")
    for sub in ("cylinder", "channel32"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    cylinder(os.path.join(root, "cylinder", "cylinder.msh"))
    channel(os.path.join(root, "channel32", "channel.msh"))


if __name__ == "__main__":
    main()

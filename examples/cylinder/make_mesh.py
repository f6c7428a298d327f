#!/usr/bin/env python3
"""Writes cylinder.msh: quadrilaterals around a circular cylinder of diameter 1
at the origin in [-15, 40] x [-15, 15]: an O-grid of 16 x 4 elements between
the cylinder and the square [-2, 2]^2 and a block grid around the square.
Side tags: 1 inflow (x = -15), 2 far field (y = -15, 15), 3 outflow (x = 40),
4 the cylinder (curved to the circle by tarno.cfg's gvar_curve 4).
Vertices of every element go counter-clockwise."""
import math

radius, box, per_side, layers, growth = 0.5, 2.0, 4, 4, 1.6
points, index, elements = [], {}, []


def vertex(x, y):
    key = (round(x, 9), round(y, 9))
    if key not in index:
        points.append((x, y))
        index[key] = len(points)
    return index[key]


def quad(*corners):
    elements.append(tuple(vertex(*c) for c in corners))


def graded(a, b, n, ratio):
    widths = [ratio ** i for i in range(n)]
    pts, x = [a], a
    for w in widths:
        x += (b - a) * w / sum(widths)
        pts.append(x)
    pts[-1] = b
    return pts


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
    at = lambda c, b, f: (c[0] + f * (b[0] - c[0]), c[1] + f * (b[1] - c[1]))
    for l in range(layers):
        s, u = fractions[l], fractions[l + 1]
        quad(at(c1, b1, s), at(c0, b0, s), at(c0, b0, u), at(c1, b1, u))

inner = [box * math.tan(-0.25 * math.pi + 0.5 * math.pi * i / per_side) for i in range(per_side + 1)]
inner[0], inner[-1] = -box, box
xs = [-15.0, -9.0, -4.5] + inner + graded(box, 40.0, 10, 1.2)[1:]
ys = [-15.0, -9.0, -4.5] + inner + [4.5, 9.0, 15.0]
for i in range(len(xs) - 1):
    for j in range(len(ys) - 1):
        if -box <= xs[i] < box and -box <= ys[j] < box:
            continue
        quad((xs[i], ys[j]), (xs[i + 1], ys[j]), (xs[i + 1], ys[j + 1]), (xs[i], ys[j + 1]))


def tag(p, q):
    eps = 1e-9
    if abs(p[0] + 15.0) < eps and abs(q[0] + 15.0) < eps:
        return 1
    if abs(abs(p[1]) - 15.0) < eps and abs(p[1] - q[1]) < eps:
        return 2
    if abs(p[0] - 40.0) < eps and abs(q[0] - 40.0) < eps:
        return 3
    if abs(math.hypot(*p) - radius) < eps and abs(math.hypot(*q) - radius) < eps:
        return 4
    return 0


with open("cylinder.msh", "w") as f:
    f.write("%d\n" % len(points))
    for n, (x, y) in enumerate(points, 1):
        f.write("%.15g %.15g %d\n" % (x, y, n))
    f.write("%d\n" % len(elements))
    for e, vs in enumerate(elements, 1):
        tags = [tag(points[vs[j] - 1], points[vs[(j + 1) % 4] - 1]) for j in range(4)]
        f.write("%d %d %d %d %d %d %d %d %d 1\n" % ((e,) + vs + tuple(tags)))

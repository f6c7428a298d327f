"""Writes layer.msh: the convection layer 0 <= x <= 1 (x along gravity) by
0 <= y <= pi / k (one roll of horizontal wavenumber k, default 3.11632),
2 x 2 elements. Side tags: 1 the cold plate at x = 0, 2 the hot plate at
x = 1, 3 the symmetry sides at y = 0 and y = pi / k.

    python3 make_mesh.py [k]
"""
import math
import sys

k = float(sys.argv[1]) if len(sys.argv) > 1 else 3.11632
width = math.pi / k
xs = [0.0, 0.5, 1.0]
ys = [0.0, width / 2, width]
number = {}
vertices = []
for j, y in enumerate(ys):
    for i, x in enumerate(xs):
        number[(i, j)] = len(vertices) + 1
        vertices.append(f"{x!r} {y!r} {len(vertices) + 1}")
elements = []
for j in range(2):
    for i in range(2):
        v = [number[(i, j)], number[(i + 1, j)], number[(i + 1, j + 1)], number[(i, j + 1)]]
        # sides: 1 from v1 to v2 (y = ys[j]), 2 (x = xs[i + 1]), 3 (y = ys[j + 1]), 4 (x = xs[i])
        tags = [3 if j == 0 else 0, 2 if i == 1 else 0, 3 if j == 1 else 0, 1 if i == 0 else 0]
        elements.append(" ".join(map(str, [len(elements) + 1] + v + tags + [1])))
with open("layer.msh", "w") as f:
    f.write(f"{len(vertices)}\n" + "\n".join(vertices) + f"\n{len(elements)}\n" + "\n".join(elements) + "\n")

#!/usr/bin/env python3
"""Writes box.msh: the box [0, 2 pi] x [0, pi] x [0, pi] of NX x NY x NZ equal
hexahedra (default 8 x 4 x 4) for the Taylor-Green vortex.

    python3 make_mesh.py [NX NY NZ]

Face tags: 1 at x = 0 and 2 at x = 2 pi (the periodic pair), 3 on the four
faces y = 0, y = pi, z = 0 and z = pi (symmetry planes of the vortex)."""
import math
import sys

nx, ny, nz = (int(a) for a in sys.argv[1:4]) if len(sys.argv) > 3 else (8, 4, 4)


def vertex(i, j, k):
    return 1 + i + (nx + 1) * (j + (ny + 1) * k)


lines = ["# The box [0, 2 pi] x [0, pi] x [0, pi] of %d x %d x %d hexahedra (make_mesh.py)." % (nx, ny, nz),
         str((nx + 1) * (ny + 1) * (nz + 1))]
for k in range(nz + 1):
    for j in range(ny + 1):
        for i in range(nx + 1):
            lines.append("%.17g %.17g %.17g %d" % (2 * math.pi * i / nx, math.pi * j / ny, math.pi * k / nz,
                                                   vertex(i, j, k)))
lines.append(str(nx * ny * nz))
e = 0
for k in range(nz):
    for j in range(ny):
        for i in range(nx):
            e += 1
            # Faces: z low, y low, x high, y high, x low, z high.
            tags = (3 if k == 0 else 0, 3 if j == 0 else 0, 2 if i == nx - 1 else 0,
                    3 if j == ny - 1 else 0, 1 if i == 0 else 0, 3 if k == nz - 1 else 0)
            v = (vertex(i, j, k), vertex(i + 1, j, k), vertex(i + 1, j + 1, k), vertex(i, j + 1, k),
                 vertex(i, j, k + 1), vertex(i + 1, j, k + 1), vertex(i + 1, j + 1, k + 1), vertex(i, j + 1, k + 1))
            lines.append(" ".join(str(x) for x in (e,) + v + tags + (1,)))
with open("box.msh", "w") as f:
    f.write("\n".join(lines) + "\n")
print("box.msh: %d x %d x %d hexahedra" % (nx, ny, nz))

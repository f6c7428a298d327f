#!/bin/sh
# Writes the mesh file of a straight channel [0,LX] x [-1,1] of NX by NY
# equal quadrilaterals to standard output.  Side tags: 2 on the walls
# y = -1 and y = 1, 3 at x = LX and 4 at x = 0 (the pair a configuration
# makes periodic).
#   usage: make_channel_mesh.sh NX NY [LX]   (LX defaults to 4)
set -e
if [ $# -lt 2 ]; then
    echo "usage: $0 NX NY [LX]" >&2
    exit 1
fi
awk -v nx="$1" -v ny="$2" -v lx="${3:-4}" 'BEGIN {
    if (nx < 1 || ny < 1 || lx <= 0) { print "bad mesh size" > "/dev/stderr"; exit 1 }
    print (nx + 1) * (ny + 1)
    for (j = 0; j <= ny; ++j)
        for (i = 0; i <= nx; ++i)
            printf "%.17g %.17g %d\n", lx * i / nx, -1 + 2 * j / ny, 1 + i + (nx + 1) * j
    print nx * ny
    e = 0
    for (j = 0; j < ny; ++j)
        for (i = 0; i < nx; ++i) {
            a = 1 + i + (nx + 1) * j
            printf "%d %d %d %d %d %d %d %d %d 1\n", ++e, a, a + 1, a + nx + 2, a + nx + 1, \
                   (j == 0 ? 2 : 0), (i == nx - 1 ? 3 : 0), (j == ny - 1 ? 2 : 0), (i == 0 ? 4 : 0)
        }
}'

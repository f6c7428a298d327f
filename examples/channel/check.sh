#!/bin/sh
# Compares the sampled velocity with the exact plane Poiseuille profile
# u = 1 - y^2, v = 0: every value within 1e-8.
cd "$(dirname "$0")"
awk 'FNR > 1 {
        n++; du = $4 - (1 - $3 * $3); dv = $5
        if (du < 0) du = -du; if (dv < 0) dv = -dv
        if (du > worst) worst = du; if (dv > worst) worst = dv
     }
     END {
        if (n != 9) { printf "profile.dat holds %d samples, expected 9\n", n; print "FAIL"; exit 1 }
        printf "largest difference from u = 1 - y^2, v = 0: %.3g\n", worst
        if (worst > 1e-8) { print "FAIL"; exit 1 }
     }' profile.dat
[ $? -eq 0 ] || exit 1
# The Tecplot text file converts to VTU for ParaView and VisIt (meshio comes
# with the setup): the converted file holds the mesh and the velocity.
meshio convert channel_flow.dat channel_flow.vtu >/dev/null 2>&1 || { echo "meshio could not convert channel_flow.dat"; echo "FAIL"; exit 1; }
meshio info channel_flow.vtu 2>/dev/null | grep -q "Point data: U, V, P" || { echo "channel_flow.vtu lacks U, V, P"; echo "FAIL"; exit 1; }
echo "channel_flow.dat converted to channel_flow.vtu"
echo "PASS"

// Time-interpolation weights of the particle tracker.
#pragma once

namespace ptcl_tracking {

// Fills PTCL_TIME_WEIGHTS_HALF and PTCL_TIME_WEIGHTS_FULL from DT and
// TRACK_STEPS: the cubic Lagrange weights over the level times -3h, -2h, -h
// and 0 (h = DT x TRACK_STEPS), evaluated at h/2 and h.
// They do not depend on h; when h is zero or not finite the times coincide
// and the limit values (-5, 21, -35, 35)/16 and (-1, 4, -6, 4) are stored.
void BUILD_TEMPORAL_INTERP_COEFFS();

} // namespace ptcl_tracking

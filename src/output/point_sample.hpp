// Flow quantities at one physical point of a run without Fourier modes: the
// velocity, its gradient, the strain-rate magnitude, the pressure and the
// scalar with its gradient, appended as one line to a text data file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ptcl_tracking {

// The values at a point, from the base flow or one perturbation field.  The
// z-components exist on hexahedral meshes only, w with its x and y
// derivatives also in 2D runs with the swirl component (WVEL), and the
// scalar ones with the scalar only; the others stay 0.  P is the total
// pressure of the base flow (parameters::total_pressure at the point), a
// perturbation field's own pressure.
struct SampleRecord {
    double U = 0.0, V = 0.0, W = 0.0, P = 0.0, S = 0.0;
    double DUDX = 0.0, DUDY = 0.0, DUDZ = 0.0;
    double DVDX = 0.0, DVDY = 0.0, DVDZ = 0.0;
    double DWDX = 0.0, DWDY = 0.0, DWDZ = 0.0;
    double DSDX = 0.0, DSDY = 0.0, DSDZ = 0.0;
};

// Whether a 2D run's sample lines carry w and its gradient (WVEL on).
bool SAMPLE_HAS_SWIRL();

// Evaluates the record at (X, Y[, Z]) of field FIELD (0 base flow, 1..NPERT a
// perturbation field, anything else the base flow) into REC.  Returns false
// when the point lies in no element, not even within NEAR_WALL_TOL of one
// (a point on a curved wall).  Gradients are the interpolants of the
// element's nodal derivatives.  Prints the perturbation warning box when a
// perturbation field is sampled.
bool SAMPLE_RECORD_AT(int FIELD, double X, double Y, double Z, SampleRecord& REC);

// Largest eigenvalue of the symmetric part of the record's velocity gradient
// (2 x 2 on quadrilateral meshes, 3 x 3 on hexahedral ones); 0 when the
// eigen-solver fails.
double STRAIN_RATE_OF(const SampleRecord& REC, int NDIM);

// The header line (without line end) and the record line of the sample data
// file for the run's kind.
std::string SAMPLE_HEADER(bool with_particle_id);
std::string SAMPLE_LINE(double X, double Y, double Z, const SampleRecord& REC, double SR,
                        std::optional<int> PARTICLE_ID);

enum class SampleOutcome { WRITTEN, OUTSIDE, FILE_ERROR };

// Samples the point and appends its line to FILENAME (created with its
// header when missing).  A point outside the mesh prints the warning line
// and leaves the file untouched.  A file that cannot be opened or written
// prints its "Error!" line when no PARTICLE_ID is given; with one the caller
// reports it.
SampleOutcome GET_SAMPLED_POINT(int FIELD_NUM, std::string_view FILENAME, double X, double Y, double Z,
                                std::optional<int> PARTICLE_ID = std::nullopt);

} // namespace ptcl_tracking

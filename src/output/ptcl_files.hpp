// The particle list and the particle samples: the identifier and physical
// position of every particle, and the flow at every particle appended to a
// sample file.  Neither changes the particles.
#pragma once

#include <string>
#include <string_view>

namespace ptcl_tracking {

// The title line of the particle list for the run's kind: identifier in 15
// characters, each coordinate title in 20 ("x", "y" or, axisymmetric, "z",
// "r"; a third "z" or "theta" on hexahedral meshes and in Fourier runs).
std::string PTCL_LIST_HEADER();
// One particle's line of the list: the identifier (I15) and the physical
// coordinates of particle I (1-based), each in the general 20-character
// field with 12 significant digits.  The span coordinate of a Fourier run is
// PTCL_XI3 itself.
std::string PTCL_LIST_LINE(int I);

// Replaces FILENAME by the particle list and prints the "Writing particle
// data" line.  A file that cannot be created or written is reported in one
// "Error!" line; false then.
bool TRACK_SAVE_OLD(std::string_view FILENAME);

// REPORTED: the file could not be opened or written, and its "Error!" line
// is printed.
enum class PtclSampleOutcome { DONE, REPORTED };

// The end of the error lines of the particle samples.
inline constexpr std::string_view SAMPLES_NOT_WRITTEN = "Particle samples not written.";

// Appends the flow at every particle to FILENAME.  Fourier runs on
// quadrilateral meshes: SAVE_PTCL_SAMPLE_DATA_SEF.  Other runs: every
// particle's physical position is located afresh and sampled from the base
// flow as SAMPLE does, with its identifier in a last "particle_ID" column;
// a particle that the search does not find gets the outside-domain warning
// and no line.  The lines are appended together, the file created with its
// header when missing (no particle, or none located: no file).  A file that
// cannot be opened or written is reported in its "Error! Error opening
// file" or "Error! Error writing file" line (REPORTED).
PtclSampleOutcome TRACK_SAMPLE(std::string_view FILENAME);

} // namespace ptcl_tracking

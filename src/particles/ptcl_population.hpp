// Seeding of the particle set on a regular grid and the injector points
// read from a file: the ways particles enter the tracker from the TRACK
// command.
#pragma once

#include <string_view>

namespace ptcl_tracking {

// Replaces the particle set by the points of a regular grid of spacing D
// over the bounding box of the mesh that the point search places in an
// element, numbered 1..n in scan order (x outermost, then y, then z).  The
// grid point i along an axis lies at (i - 0.5) D above the box's lower
// side; the counts are floor(extent / D) formed in double.  In Fourier runs
// on quadrilateral meshes each located (x, y) gives a column of
// floor(SEF_SPAN / D) particles along the span; in plain 2D runs PTCL_XI3
// is 0.  A spacing that is not finite and positive seeds nothing (an empty
// set).  A grid of more than 2^31 - 1 points, or one whose storage cannot
// be had, is refused with an "Error:" line and the set is kept.  Prints
// nothing else.
void TRACK_SEED(double D);

// Replaces the injector set by the points listed in FILE_NAME (a count on
// the first line, then one x y [z] point per line), each located in the
// mesh; injection is on when at least one was found.  A missing or
// unreadable file is reported and switches injection off, keeping the
// earlier set.  Malformed numbers stop through the reader's report.
void TRACK_INJECT(std::string_view FILE_NAME);
// Switches injection off and forgets the injector points.
void TRACK_INJECT_STOP();

} // namespace ptcl_tracking

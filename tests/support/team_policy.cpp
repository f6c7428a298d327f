// In-process tests run on meshes of a few elements and on a shared machine:
// their teams take the size the test asks for (parameters::NUM_THREADS),
// whatever the work per thread or the load of the machine, so that the
// parallel paths are what they test.  The program's own policy is tested
// where it is set explicitly (tests/core) and end to end.
#include "core/runtime.hpp"

namespace {

struct AnyTeamSize {
    AnyTeamSize() {
        core::MIN_WORK_PER_THREAD = 1;
        core::FOLLOW_MACHINE_LOAD = false;
    }
} any_team_size;

} // namespace

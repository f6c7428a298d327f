// Ends of the program.  Both may be called from any thread, also inside a
// parallel region: every open unit and standard output are flushed and closed,
// then the process ends without running destructors.
#pragma once

namespace core {

[[noreturn]] void normal_end();  // exit status 0
[[noreturn]] void fatal_stop();  // exit status 1 (the caller has printed why)

} // namespace core

// The input paths that take whatever a user feeds the program, as fuzz
// targets: the mesh reader, the configuration driver, the restart reader and
// the command reader.  One input is one byte string: a mesh file, a
// configuration file, a restart file or console input.
//
// A target runs in the calling process.  In the ordinary build a fatal stop
// ends that process (status 1), so the seeded loop runs every input in a
// forked child; the in-process fuzzing build (program ends throw) catches
// the end here and goes on with the next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <ostream>
#include <string_view>
#include <vector>

namespace fuzz {

enum class Target { mesh, config, restart, command };

// "mesh", "config", "restart", "command"; false for any other name.
bool target_from_name(std::string_view name, Target& t);
const char* target_name(Target t);
// Test listings show the target by name.
inline void PrintTo(Target t, std::ostream* os) { *os << target_name(t); }

// Makes a private working folder (removed by finish()) the current directory,
// writes the fixed case files there and, for the restart and command
// targets, starts the fixed case up.  Call once per process, before run_one.
// Standard input is taken from an empty file, so that nothing waits for the
// console.
void prepare(Target t);
// Runs one input.  A refused input returns normally (or, in the fuzzing
// build, through a caught program end); a broken invariant aborts: a
// refused restart file that changed the run, or an accepted one that holds
// (or left in the run) a value that is not a finite number.  Restart inputs
// go to the tagged reader and, when it refuses them with a status, to the
// legacy reader, as LOAD hands them on.
void run_one(Target t, const std::uint8_t* data, std::size_t size);
// Removes the working folder and returns to the folder prepare() started in.
void finish();

// The command target's input with every number of a STEP or LOOP line above
// MAX_FUZZ_COUNT replaced by it (the rest of the input as it is): steps are
// expensive, and a fuzzer's time is for the handling of the input.
constexpr int MAX_FUZZ_COUNT = 3;
std::string cap_step_counts(std::string_view input);

// The working folder of this process (empty before prepare()).
const std::string& work_folder();

// The valid case the targets start from: a 2x2 channel, and its
// configuration with every kind of statement.
std::string channel_mesh();
std::string channel_cfg(const std::string& mesh_name);

} // namespace fuzz

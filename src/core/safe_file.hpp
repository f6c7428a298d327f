// Writing a file by name without harming what stands at that name.
//
// A name is followed through symbolic links to the file it stands for (the
// link stays).  A regular file (or a missing one) is written under a
// temporary name in the target's own folder and renamed over the target
// once every write has succeeded, with the target's permission bits: a
// failed write leaves the old contents.  A name that is not a regular file
// (a device, a pipe) is written in place and never replaced; no open or
// write waits on a pipe for good (see open_in_place).
//
// Two kinds of file are never replaced: the inputs of the run (the case's
// configuration and mesh files, a command file being read, standard input
// redirected from a file), and a restart file by a file of another kind.
// The refusal prints one line naming the file; the caller then prints its
// own error line.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace core {

// What a file holds, as far as its writers care: the kinds of restart file
// tell themselves by their first bytes; everything else is OTHER.
enum class FileKind { OTHER, FLOW_RESTART, PARTICLE_RESTART, EIGEN_CHECKPOINT };

// The kind of the file at path (links followed) by its first bytes.
FileKind file_kind_of(const std::string& path);

// Marks a file as an input of the run: it is never replaced by a writer.
// The file is the one its name (made absolute) stands for at the time of a
// write.
void protect_input_file(const std::string& path);
// Forgets every protected file (a new run in the same process: tests).
void clear_protected_inputs();
// Whether the file at path (links followed) is an input of the run: a
// protected file, a file open for reading on a unit, or standard input.
bool is_input_file(const std::string& path);

enum class WriteCheck { OK, REFUSED, FAILED };

// How a name is written: resolved once, then opened.
struct WriteTarget {
    std::string name;     // the name as given
    std::string target;   // the file the name stands for (links followed)
    bool exists = false;  // target exists
    bool direct = false;  // not a regular file: written in place
    mode_t mode = 0;      // permission bits of the existing target
    uid_t uid = 0;
    gid_t gid = 0;
};

// Follows name to its target and checks it may be written by a writer of
// the given kind.  REFUSED (with its line printed) for an input of the run
// or a restart file of another kind; FAILED for an empty name, a name with
// a NUL byte, a folder, or a link chain that does not end.
WriteCheck resolve_write_target(const std::string& name, FileKind kind, WriteTarget& t);

// Opens the resolved target for writing: a regular (or missing) target
// through a fresh temporary file in the target's folder (its name returned
// in temp), anything else in place (temp left empty, see open_in_place).
// nullptr on failure.
std::FILE* open_write_target(const WriteTarget& t, bool binary, std::string& temp);

// Opens the file at target for writing in place, appending (created when
// missing) or from its start (an existing file that is not a regular one:
// a device or pipe).  The open never waits: a pipe without a reader fails
// (ENXIO).  Writes into a pipe wait for room only while its reader takes
// data, at most PIPE_STALL_SECONDS without progress (PIPE_STALL_SECONDS_INTERRUPTED
// once a Ctrl-C has asked the stepping to end) and never once a signal ends
// the program; a write that gives up, or finds the reader gone, fails (the
// stream's error flag is set) instead of blocking or ending the process, and
// nothing more is written on that stream.  A text stream reaches the pipe in
// whole lines (each piece of lines up to PIPE_BUF bytes whole or not at all),
// so that its reader receives whole lines without a gap.  A pipe given up on
// is not opened again (nullptr) in the same command, nor later while it
// still holds bytes of the stream given up on.
// nullptr on failure.
std::FILE* open_in_place(const std::string& target, bool append, bool binary);
constexpr int PIPE_STALL_SECONDS = 10;
constexpr int PIPE_STALL_SECONDS_INTERRUPTED = 1;

// Whether a writer gave up on the pipe at name (links followed) in this
// command: it takes nothing more until the next command.
bool pipe_given_up(const std::string& name);
// A new command begins: the pipes given up on in the last one may be opened
// again once their readers have taken what they hold.
void begin_command_for_pipes();

// Renames the finished temporary file over the target; false (and the
// temporary file removed) when that fails.
bool commit_write_target(const std::string& temp, const std::string& target);

// Whether the name could be written by a writer of the given kind, without
// changing anything at the name: resolves and checks it, and tries a
// temporary file in the target's folder (or write access to a target that
// is not a regular file).
WriteCheck probe_write(const std::string& name, FileKind kind = FileKind::OTHER);

} // namespace core

// File units 1..99: the numbers by which the system names its open files.
// Units 5 and 6 are console input and output, open for the whole run and never
// handed out.  The free-format reader's FIND_IO picks free numbers from here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/safe_file.hpp"

namespace core {

constexpr int MIN_UNIT = 1;
constexpr int MAX_UNIT = 99;
constexpr int CONSOLE_IN = 5;
constexpr int CONSOLE_OUT = 6;

bool unit_exists(int unit);
bool unit_is_open(int unit);
// Opens an existing file for reading (text or binary stream).  Only a
// regular file is opened: a folder is not a file, and a device or pipe is
// refused without waiting on it (its reading might never end).
bool unit_open_read(int unit, const std::string& path, bool binary = false);
// As unit_open_read, for command input: in a run across several processes
// only rank 0 opens the file and reads its records, which every rank then
// takes in turn (the other ranks need not see the file); every rank gets
// rank 0's answer.  Text streams only.
bool unit_open_read_on_root(int unit, const std::string& path);
// Opens a binary file that a command reads whole (a restart file) and gives
// its size in bytes.  In a run across several processes only rank 0 opens
// and reads the file, and every rank reads rank 0's bytes from memory (the
// other ranks need not see the file); every rank gets rank 0's answer.
bool unit_open_read_whole_on_root(int unit, const std::string& path, std::int64_t& size);
// Why something that stands at the name cannot be read as a file: "it is a
// folder, not a file" or "it is a device, pipe or socket, not a regular
// file"; blank for a regular file and for a name that names nothing.
// Looks at the name only, never opens it.
std::string not_a_regular_file(const std::string& path);
// Opens a file for writing that replaces whatever the name stands for (see
// safe_file.hpp): a regular file is written under a temporary name in its
// folder and put in place when the unit is closed after every write
// succeeded; a device or pipe is written in place.  An input of the run, or
// a restart file of another kind than kind, is refused (its line printed).
bool unit_open_write(int unit, const std::string& path, bool binary = false,
                     FileKind kind = FileKind::OTHER);
// Opens a file for appending, creating it when missing (links followed, an
// input of the run or a restart file refused).
bool unit_open_append(int unit, const std::string& path, bool binary = false);
// Puts a file opened by unit_open_write in place now, before it is closed
// (a file written as the run goes on); later writes go on into it.
bool unit_publish(int unit);
// Makes and removes at once the temporary file that a write to t would use
// (the check of a write that is made later), with the table locked: a
// signal's end of the program cannot come between the two and leave the
// file behind.
bool unit_try_new_file(const WriteTarget& t);
// Closes the unit without putting a file being written in place: whatever
// stood at its name stays.
void unit_discard(int unit);
// Whether a unit open for reading has the file with this identity open.
bool unit_reads_file(dev_t dev, ino_t ino);
// Opens an anonymous scratch file for reading and writing, removed on close.
bool unit_open_scratch(int unit);
// Closes the unit; unit 0, a console unit or a closed unit: nothing happens.
// False when a write to the unit failed at any time since it was opened, or
// closing it failed (buffered data not written), or the finished file could
// not be put in place: the file is not complete (and the old one stays).
bool unit_close(int unit);
// Rewinding starts the unit's record count afresh.
void unit_rewind(int unit);
// The records unit_read_record has returned from the unit since it was
// opened or rewound (for the console: since start-up): the line number, in
// its own file, of the record read last.
int unit_records_read(int unit);
// The unit that has the named file open, or 0.
int unit_of_file(const std::string& path);
// The name under which the unit was opened (blank for scratch files).
std::string unit_file_name(int unit);
// The stream of an open unit (stdin/stdout for the console units), or nullptr.
std::FILE* unit_stream(int unit);
// Reads one record (line) of the unit; at most width characters are kept, the
// rest of the record is skipped.  Returns false at end of file, and when
// the read failed: unit_read_failed then tells the two apart.  When cut is
// given it tells whether a character other than a blank, tab or carriage
// return was skipped.
bool unit_read_record(int unit, int width, std::string& record, bool* cut = nullptr);
// True when the last read of the unit failed (an error of the device or the
// system, not the end of the file).
bool unit_read_failed(int unit);
// Writes one text line to the unit (console output for unit 6).  The line
// reaches the stream in one piece: a flush from another thread never splits it.
// False when the write failed (the failure also makes unit_close report it).
bool unit_write_line(int unit, const std::string& text);
// Marks the unit's file as being written: should the program end before the
// unit is closed, the incomplete file is not put in place (its temporary
// file is removed).  Closing clears the mark.
void unit_mark_partial(int unit);
// The number of units that are neither open nor the console's.
int free_unit_count();
// Flushes and closes every open unit (program end); files still marked as
// being written are dropped, the others put in place.
void close_all_units();
// Flushes every open unit and standard output.
void flush_all_units();
// Flushes every open unit and removes the files marked as being written,
// leaving the streams open but locked for good: the end of the program from
// another thread, while the main thread may still write to a stream.
void flush_all_units_for_abort();

} // namespace core

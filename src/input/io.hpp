// Free-format input reader (module IO): the line reader, the item readers, the
// input-error report, unit numbers and the text and number helpers.  Every text
// reader of the system goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"

namespace io {

// ---- module state (line reader) -------------------------------------------
constexpr int MAX_COLUMNS = 2000;    // columns of one logical line
constexpr int MAX_ITEMS = 80;        // items of one line
constexpr int MAX_INCLUDE = 10;      // nested include files

extern std::string CHAR;             // the line buffer, blank-padded to MAX_COLUMNS
extern int LINE_LENGTH;
extern int WIDTH;
extern bool WIDTH_GIVEN;             // a "#WIDTH" directive set WIDTH: longer records are cut as asked
extern std::string CONCAT_MARK;      // without trailing blanks
extern int CONCAT_LENGTH;
extern int READ_UNIT;
extern bool SKIP_BLANK_LINES;
extern bool ECHO_INPUT;
extern bool DEBUG_ITEMS;
extern int INCLUDE_LEVEL;
extern core::Array<int, 1> UNIT;     // 0..10
extern std::vector<std::string> FILE;// 1..10 (index 0 unused), names cut to 40 characters
extern core::Array<int, 1> LINE;     // 0..10
extern int NUM_ITEMS;
extern int CURRENT_ITEM;
extern core::Array<int, 1> LOC;      // 0..80
extern core::Array<int, 1> END;      // 1..80
extern bool CLEAR_TARGET;
extern int ERROR_MODE;
// While set, called for every include file as its directive opens it, with
// this process's outcome (whether it opened the file); the file is read
// where it returns true, and the directive fails as one that could not
// open its file otherwise.  Start-up sets it across processes while every
// rank reads the configuration and the mesh itself, so that the ranks
// compare their include files as they compare those.
using IncludeCheck = bool (*)(const std::string& name, bool opened);
extern IncludeCheck INCLUDE_CHECK;

// File names are read whole: an item never runs past the line buffer, so no
// name that an input line can hold is cut.
constexpr int FILE_NAME_LENGTH = MAX_COLUMNS;

// ---- line reader ----------------------------------------------------------
// Reads the next logical line into the item table.  eof is set when the input
// ended at the outermost level (NUM_ITEMS is then -1).  While an include file
// is open it is read, whatever unit is passed, until it ends or is reverted;
// reading then goes on in the including file, or at the outermost level in
// UNIT_IN.  Malformed input and the limits of the line buffer, item table and
// include stack end the program through REPORT.
void READ_LINE(int UNIT_IN, bool& eof);

// ---- item readers ---------------------------------------------------------
// Texts are returned without trailing blanks, cut to 'length' characters.
// READF accepts an optionally signed decimal with an optional exponent (E or
// D, either case); READI an optionally signed whole number within 32 bits.
// Anything else is a malformed number, handled as ERROR_MODE says.
void READA(std::string& TEXT, int length = 255);
void READL(std::string& TEXT, int length = 255);
void READU(std::string& TEXT, int length = 255);
void READF(double& VALUE);
void READF(double& VALUE, double FACTOR);
void READI(int& VALUE);
void REREAD(int K);
void UPCASE(std::string& TEXT);
void LOCASE(std::string& TEXT);

struct InputOptions {
    std::optional<bool> DEFAULTS{}, CLEAR{}, SKIP{}, ECHO{};
    std::optional<int> ERRORS{};
    std::optional<std::string> CONCAT{};
};
void INPUT_OPTIONS(const InputOptions& options);

// On entry the unit to start the search at, on return a free unit.
void FIND_IO(int& N);

// The lines REPORT prints for the current reader state (pure; for tests).
std::vector<std::string> REPORT_LINES(std::string_view MESSAGE, bool REFLECT = false);
// Prints the input-error report and stops the program (exit status 1).  While
// RECOVER_INPUT_ERRORS is set, an error tied to the input line (REFLECT)
// throws InputError after the report instead: the command loop catches it at
// an interactive console, drops the command and returns to the prompt.  A
// number reader that throws leaves its target as it was before the call.
[[noreturn]] void REPORT(std::string_view MESSAGE, bool REFLECT = false);
struct InputError {};
extern bool RECOVER_INPUT_ERRORS;
// After a recovered input error: closes every open include file and empties
// the item table, so that the next READ_LINE starts afresh.
void RESET_AFTER_INPUT_ERROR();
// Closes the include files opened from lines of the given unit (open or
// parked while another unit was read); called when that unit is closed.
void CLOSE_INCLUDES_OF(int base_unit);

// ---- formatting helpers ---------------------------------------------------
std::string INT_TO_STR_LEADING_ZEROS(int NDIG, int NUMBER);
// STR_ADD inserted before the extension of the name's last part (both texts
// without surrounding blanks); the name is kept whole, however long.
std::string ADD_STRING_BEFORE_EXTENSION(std::string_view STR_IN, std::string_view STR_ADD);
// Returned without trailing blanks.
std::string NEAT_REAL_NUMBER(double VALUE, int DECIMALS, std::optional<bool> TRIM_ZEROS = std::nullopt);
void PUT_TEXT_IN_BOX(std::string_view TEXT);
// VALUE in the general real form of WIDTH characters with DIGITS significant
// digits: fixed point, right-aligned in WIDTH - 4 characters and followed by
// four blanks, when the rounded magnitude lies in [0.1, 10^DIGITS) or VALUE
// is zero; otherwise the exponent form 0.DDDE+XX of core::e_field (a
// three-digit exponent as 0.DDDE+XXX) right-aligned in WIDTH.  Non-finite values are written
// as "NaN", "Infinity" or "-Infinity", right-aligned.
std::string GENERAL_REAL(double VALUE, int WIDTH, int DIGITS);

} // namespace io

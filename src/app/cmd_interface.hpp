// The command interpreter (module CMD_INTERFACE): the command loop with its
// stack of input levels (console, MACRO files, LOOP bodies) and the dispatch
// of command words to their handlers.
#pragma once

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"

namespace cmd_interface {

constexpr int MAX_INPUT_LEVELS = 50;

// ---- module state -----------------------------------------------------------
extern int INPUT_LEVEL;                          // top of the input stack, 1..50
extern core::Array<int, 1> INPUT_UNIT_NUMBERS;   // 1..50; level 1 is the console (5)
extern core::Array<int, 1> INPUT_LOOPS_REMAINING;// 1..50; passes still to run, current included
extern std::string COMMAND_WORD;                 // first item of the line, lower case
extern std::string NEW_WORD;                     // item just read (LOOP copy, ADVECT option)
extern std::string LOOP_LINE;                    // one body line as stored
extern std::string PARAM_STR;                    // option or keyword word of a command
extern std::string DUMMY_STR;                    // the item after a variable name
extern int LOOP_DEPTH;                           // nesting depth while a body is copied
extern int NUMLOOPS;                             // pass count of LOOP n
extern bool INPUT_EOF;                           // the level's unit has no further line
extern bool EX;                                  // the file named by MACRO exists

// ---- the command loop -------------------------------------------------------
// Prompts, reads and dispatches command lines until the program ends.
[[noreturn]] void READ_COMMANDS();

// ---- dispatch ---------------------------------------------------------------
// A command handler is entered with the command word consumed: the next item
// to read is item 2.  It prints its own refusals and always returns.
using CommandHandler = void (*)();
struct CommandWord {
    std::string_view word;   // lower case, matched whole
    CommandHandler handler;
};
// Every command word with its handler (commands.cpp).
std::span<const CommandWord> command_words();
// The handler of a lower-case word, or nullptr when the word is no command.
CommandHandler find_command(std::string_view word);

// A setting that a command changes before it has read all its items gets its
// value back when a malformed item ends the command at the console.
template <class T>
class KeepOnInputError {
public:
    explicit KeepOnInputError(T& setting) : setting_(setting), saved_(setting) {}
    ~KeepOnInputError() {
        if (std::uncaught_exceptions() > exceptions_) setting_ = saved_;
    }
    KeepOnInputError(const KeepOnInputError&) = delete;
    KeepOnInputError& operator=(const KeepOnInputError&) = delete;

private:
    T& setting_;
    T saved_;
    int exceptions_ = std::uncaught_exceptions();
};

// ---- commands of the command loop --------------------------------------------
void command_macro();
void command_loop();
void command_help();
void command_debug();
[[noreturn]] void command_exit();   // EXIT, QUIT and STOP

// ---- LOOP bodies ------------------------------------------------------------
// Copies lines of source_unit up to the ENDL that closes the current LOOP
// into body_unit (0: the lines are read and dropped).  Returns false when the
// input ended first.
bool copy_loop_body(int source_unit, int body_unit);
// The text of a body line that reads back as exactly the given items
// (std::nullopt: a null item).  concat_mark is the reader's continuation mark.
std::string body_line_text(const std::vector<std::optional<std::string>>& items,
                           std::string_view concat_mark);
// A body line split into records of at most width characters, joined again
// by the continuation mark when the line is longer.
std::vector<std::string> body_records(const std::string& line, int width,
                                      std::string_view concat_mark);

} // namespace cmd_interface

// The command loop and its input stack, and the commands that act on the
// loop itself: MACRO, LOOP (with ENDL), HELP, DEBUG, EXIT, QUIT and STOP.
#include "app/cmd_interface.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "app/cmd_step.hpp"
#include "app/help.hpp"
#include "core/parameters.hpp"
#include "core/safe_file.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/program_end.hpp"
#include "core/random.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/monitors.hpp"
#include "timeint/se_fourier_processes.hpp"
#include "timeint/ti_step.hpp"

namespace cmd_interface {

int INPUT_LEVEL = 1;
core::Array<int, 1> INPUT_UNIT_NUMBERS(MAX_INPUT_LEVELS);
core::Array<int, 1> INPUT_LOOPS_REMAINING(MAX_INPUT_LEVELS);
std::string COMMAND_WORD;
std::string NEW_WORD;
std::string LOOP_LINE;
std::string PARAM_STR;
std::string DUMMY_STR;
int LOOP_DEPTH = 0;
int NUMLOOPS = 0;
bool INPUT_EOF = false;
bool EX = false;

namespace {

// Closes the monitor files and ends the run (status 0).
[[noreturn]] void end_of_run() {
    time_int::CLOSE_MONITOR_FILES();
    core::normal_end();
}

// The significant characters of the reader's continuation mark.
std::string continuation_mark() {
    if (io::CONCAT_LENGTH <= 0) return {};
    return io::CONCAT_MARK.substr(0, std::min<size_t>(io::CONCAT_MARK.size(),
                                                      static_cast<size_t>(io::CONCAT_LENGTH)));
}

// The exact value of item k of the current line; nullopt for a null item.
std::optional<std::string> item_value(int k) {
    const int loc = io::LOC(k);
    if (loc == 0) return std::nullopt;
    const int end = io::END(k);
    const char first = io::CHAR[static_cast<size_t>(loc - 1)];
    if (first == '\'' || first == '"')
        return io::CHAR.substr(static_cast<size_t>(loc), static_cast<size_t>(end - loc - 1));
    return io::CHAR.substr(static_cast<size_t>(loc - 1), static_cast<size_t>(end - loc + 1));
}

// One item as it is written into a body line.
std::string item_text(const std::string& v, bool first_on_line) {
    const bool plain = !v.empty() && v.find_first_of(" ,(") == std::string::npos &&
                       v[0] != '\'' && v[0] != '"' && !(first_on_line && v[0] == '#');
    if (plain) return v;
    if (v.find('\'') == std::string::npos) return "'" + v + "'";
    if (v.find('"') == std::string::npos) return "\"" + v + "\"";
    // A word holding both quote characters that begins with "#": a remark in
    // front keeps it from being read as a directive.
    return "() " + v;
}

void write_echo() {
    std::string echo;
    for (int k = 1; k <= io::NUM_ITEMS; ++k) {
        std::string item;
        io::READA(item, io::MAX_COLUMNS);
        echo += item;
        echo += ' ';
    }
    core::out_line(echo);
    io::REREAD(1);
}

} // namespace

std::string body_line_text(const std::vector<std::optional<std::string>>& items,
                           std::string_view concat_mark) {
    // Items are separated by single commas: between two items a comma is a
    // plain separator, and every further comma (also one before the first
    // item) stands for a null item.  After the last item the first comma adds
    // nothing, so a null item at the end needs one more.
    std::string line;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) line += ',';
        if (items[i]) line += item_text(*items[i], i == 0);
    }
    if (!items.empty() && !items.back()) line += ',';
    // A line ending in the continuation mark would be joined to the next one.
    if (!concat_mark.empty() && line.ends_with(concat_mark)) line += ',';
    return line;
}

std::vector<std::string> body_records(const std::string& line, int width,
                                      std::string_view concat_mark) {
    const size_t mark = concat_mark.size();
    if (width <= 0 || line.size() <= static_cast<size_t>(width) || mark == 0 ||
        static_cast<size_t>(width) <= mark)
        return {line};
    const size_t chunk = static_cast<size_t>(width) - mark;
    std::vector<std::string> records;
    size_t pos = 0;
    while (line.size() - pos > static_cast<size_t>(width)) {
        records.push_back(line.substr(pos, chunk) + std::string(concat_mark));
        pos += chunk;
    }
    records.push_back(line.substr(pos));
    return records;
}

bool copy_loop_body(int source_unit, int body_unit) {
    LOOP_DEPTH = 1;
    for (;;) {
        io::READ_LINE(source_unit, INPUT_EOF);
        if (INPUT_EOF) return false;
        LOOP_LINE.clear();
        bool inner_endl = false;
        std::vector<std::optional<std::string>> items;
        for (int k = 1; k <= io::NUM_ITEMS; ++k) {
            io::READA(NEW_WORD, io::MAX_COLUMNS);
            if (k == 1) {
                if (NEW_WORD == "loop" || NEW_WORD == "LOOP") {
                    ++LOOP_DEPTH;
                } else if (NEW_WORD == "endl" || NEW_WORD == "ENDL") {
                    if (LOOP_DEPTH == 1) return true;
                    inner_endl = true;
                }
            }
            items.push_back(item_value(k));
        }
        if (body_unit != 0) {
            const std::string mark = continuation_mark();
            LOOP_LINE = body_line_text(items, mark);
            for (const std::string& record : body_records(LOOP_LINE, io::WIDTH, mark))
                core::unit_write_line(body_unit, record);
        }
        if (inner_endl) --LOOP_DEPTH;
    }
}

void command_macro() {
    if (io::NUM_ITEMS == 1) {
        core::out_line(" ");
        core::out_line("  Error! No macro filename provided. Usage: \"macro macro.ext\"");
        return;
    }
    if (io::NUM_ITEMS > 2) {
        core::out_line(" ");
        core::out_line("  Error! To read macro commands from file, use \"macro <filename>\".");
        return;
    }
    std::string name;
    io::READA(name, io::FILE_NAME_LENGTH);
    std::error_code ec;
    // Rank 0 reads the macro file for every rank of a run across processes.
    EX = processes::share_value(!name.empty() && std::filesystem::exists(name, ec) ? 1 : 0) != 0;
    if (!EX) {
        core::out_line("  Error! Macro file \"" + name + "\" not found. Please try again.");
        return;
    }
    if (INPUT_LEVEL >= MAX_INPUT_LEVELS) {
        core::out_line(" ");
        core::out_line("  Error! Too many nested input levels (at most " +
                       std::to_string(MAX_INPUT_LEVELS) + "). Macro file \"" + name +
                       "\" not opened.");
        return;
    }
    int unit = 0;
    io::FIND_IO(unit);
    if (!core::unit_open_read_on_root(unit, name)) {
        // A folder, device or pipe is named as such: reading it might never end.
        const std::string why = core::not_a_regular_file(name);
        core::out_line(" ");
        core::out_line("  Error! Macro file \"" + name + "\" could not be opened" + (why.empty() ? "" : " (" + why + ")") +
                       ". Please try again.");
        return;
    }
    ++INPUT_LEVEL;
    INPUT_UNIT_NUMBERS(INPUT_LEVEL) = unit;
    INPUT_LOOPS_REMAINING(INPUT_LEVEL) = 1;
}

void command_loop() {
    if (io::NUM_ITEMS != 2) {
        core::out_line("     Incorrect number of parameters: Correct usage is \"loop <n>\".");
        core::note_command_failure();
        return;
    }
    io::READI(NUMLOOPS);
    const int source_unit = INPUT_UNIT_NUMBERS(INPUT_LEVEL);
    if (INPUT_LEVEL >= MAX_INPUT_LEVELS) {
        core::out_line("     Error! Too many nested input levels (at most " +
                       std::to_string(MAX_INPUT_LEVELS) + "): loop body skipped.");
        copy_loop_body(source_unit, 0);
        return;
    }
    int unit = 0;
    io::FIND_IO(unit);
    if (!core::unit_open_scratch(unit)) {
        core::out_line("     Error! No file for the loop body could be created: loop body skipped.");
        copy_loop_body(source_unit, 0);
        return;
    }
    ++INPUT_LEVEL;
    INPUT_UNIT_NUMBERS(INPUT_LEVEL) = unit;
    if (!copy_loop_body(source_unit, unit)) {
        core::unit_close(unit);
        --INPUT_LEVEL;
        core::out_line("     Error! Input ended before \"endl\": loop body dropped.");
        return;
    }
    core::unit_rewind(unit);
    INPUT_LOOPS_REMAINING(INPUT_LEVEL) = NUMLOOPS;
}

void command_help() {
    if (io::NUM_ITEMS < 2) {
        HELP_LIST();
        return;
    }
    std::string topic;
    io::READL(topic, 80);
    HELP_INFO(topic);
}

void command_debug() {
    parameters::DEBUG_MODE = !parameters::DEBUG_MODE;
    if (parameters::DEBUG_MODE)
        core::out_line("     Debugging mode ON: Additional output may be produced during execution.");
    else
        core::out_line("     Debugging mode OFF: Standard output only will be generated during execution.");
}

void command_exit() { end_of_run(); }

namespace {

// Closes the MACRO files and LOOP bodies above the console level.
void return_to_console() {
    while (INPUT_LEVEL > 1) {
        io::CLOSE_INCLUDES_OF(INPUT_UNIT_NUMBERS(INPUT_LEVEL));
        core::unit_close(INPUT_UNIT_NUMBERS(INPUT_LEVEL));
        --INPUT_LEVEL;
    }
}

constexpr std::string_view PROMPT = "   Enter command: > ";

// One pass of the loop: prompt, read one line, run its command.
void command_pass(bool interactive) {
    core::begin_command();
    core::begin_command_for_pipes();
    core::out_line(" ");
    core::out_text(PROMPT);
    if (interactive && INPUT_LEVEL == 1) {
        // Ctrl-C while a line is being typed drops it and prompts again.
        const core::PromptInterruptScope at_prompt(PROMPT);
        io::READ_LINE(INPUT_UNIT_NUMBERS(INPUT_LEVEL), INPUT_EOF);
    } else {
        io::READ_LINE(INPUT_UNIT_NUMBERS(INPUT_LEVEL), INPUT_EOF);
    }

    if (INPUT_EOF) {
        if (INPUT_LEVEL == 1) end_of_run();
        const int unit = INPUT_UNIT_NUMBERS(INPUT_LEVEL);
        if (parameters::KEEP_STEPPING && INPUT_LOOPS_REMAINING(INPUT_LEVEL) >= 2) {
            core::unit_rewind(unit);
            --INPUT_LOOPS_REMAINING(INPUT_LEVEL);
            core::out_line();
            core::out_line("   #");
            core::out_line("   # Input stream level " + std::to_string(INPUT_LEVEL) +
                           ", loop iterations remaining: " +
                           std::to_string(INPUT_LOOPS_REMAINING(INPUT_LEVEL)));
            core::out_line("   #");
        } else {
            io::CLOSE_INCLUDES_OF(unit);
            core::unit_close(unit);
            --INPUT_LEVEL;
        }
    }

    // Lines from files and loop bodies are shown after the prompt.
    if (INPUT_LEVEL >= 2) write_echo();
    if (io::NUM_ITEMS < 1) return;

    io::READL(COMMAND_WORD, 80);
    if (CommandHandler run = find_command(COMMAND_WORD)) {
        // The levels a STEP left spread over the processes are gathered for
        // any other command that may read the flow (every rank runs the same
        // commands), and are spread again when it ends: a rank holds the
        // other ranks' modes for the command only.
        const bool reads_flow = run != command_step && run != command_exit && run != command_help &&
                                run != command_loop && run != command_macro;
        if (reads_flow) se_fourier_processes::ENSURE_WHOLE_LEVELS();
        run();
        if (reads_flow) se_fourier_processes::COMMAND_DONE();
    }
    else {
        core::out_line("     Command not recognized: Type \"HELP\" for assistance.");
        core::note_command_failure();
    }
}

} // namespace

void READ_COMMANDS() {
    core::reseed_random_from_clock();
    core::out_line();
    core::out_line("     .-----------------------------------------------------------------------.");
    core::out_line("    /        A list of commands is generated by the command \"help\".         /");
    core::out_line("   /  Type \"help <command name>\" for a description of a specific command.  /");
    core::out_line("   `----------------------------------------------------------------------'");
    INPUT_UNIT_NUMBERS(1) = core::CONSOLE_IN;
    INPUT_LOOPS_REMAINING.fill(1);

    // At an interactive console a malformed item costs only its command: the
    // reader's report is written and the prompt returns.  From a pipe or a
    // file the report stops the program, so that a script never runs on past
    // a mistake.
    const bool interactive = processes::console_is_terminal();
    io::RECOVER_INPUT_ERRORS = interactive;
    core::forget_failed_commands();

    for (;;) {
        // Across processes a Ctrl-C that reached some ranks during another
        // command of a MACRO or LOOP counts on all.
        if (processes::several())
            core::agree_requests(processes::joined_flags(core::own_requests()) & core::REQUEST_INTERRUPT);
        // A Ctrl-C that ended the stepping also ends any MACRO or LOOP.
        if (ti_step::FINISH_INTERRUPTED_STEPPING()) return_to_console();
        // While a MACRO or LOOP runs, Ctrl-C ends it; at the console prompt
        // it drops the typed line; in a command typed there (stepping aside)
        // it ends the program.
        core::set_soft_interrupts(INPUT_LEVEL >= 2);
        core::rearm_interrupt_handling();
        try {
            command_pass(interactive);
        } catch (const io::InputError&) {
            core::note_command_failure();
            io::RESET_AFTER_INPUT_ERROR();
            return_to_console();
        }
    }
}

} // namespace cmd_interface

// Program entry: process-wide run-time settings, the banner, start-up input
// and then the command loop, which ends the program itself.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/memory.hpp"
#include "core/program_end.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "platform/mpi_processes.hpp"

namespace {

void write_banner() {
    static const char* const BANNER[] = {
        "",
        "           ______________",
        "          /             /",
        "         /____    _____/",
        "             /   /   ____________     _________    ________     _________",
        "            /   /   /______     /    /   _____/   /  ___   \\   /  _____  \\",
        "           /   /   _______/    /    /   /        /  /   /  /  /  /    /  /",
        "          /   /   /   ___     /    /   /        /  /   /  /  /  /    /  /",
        "         /   /   /   /__/    /    /   /        /  /   /  /  /  /____/  /",
        "        /   /   /___________/    /___/        /__/   /__/   \\_________/",
        "       /___/",
        "                .----------------------------------------------.",
        "               /   Spectral-element flow solver for Windows   /",
        "              `---------------------------------------------'",
        "",
    };
    for (const char* line : BANNER) core::out_line(std::string(" ") + line);
}

// The program takes no arguments: any argument (--help, a file name) gets
// the usage lines and exit status 2, before any case is read.
[[noreturn]] void write_usage() {
    std::fputs("Usage: tarno\n"
               "  Takes no arguments. Start it in a case folder that holds \"tarno.cfg\" and the mesh file\n"
               "  that names; it then reads commands typed at its prompt or piped to it (\"tarno < commands.txt\").\n"
               "  Type HELP at the prompt for the commands; README.md describes cases, commands and files.\n",
               stdout);
    std::fflush(stdout);
    std::exit(2);
}

// A launcher may start the program with standard input, output or error
// closed: the first files it opens (its own pipes, an output file) would
// then take their numbers, and the console would read or write them.  Each
// closed one is opened on /dev/null first: a closed standard input reads as
// the end of input, closed outputs take what is written and drop it.
void open_closed_standard_files() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0) _exit(1);
        // The lowest free number is fd itself, those below it being open.
        if (null != fd) {
            (void)::dup2(null, fd);
            ::close(null);
        }
    }
}

// In a run across several processes rank 0 owns the console: the other
// ranks' standard output takes what they write and drops it.
void quiet_other_ranks() {
    if (processes::is_root()) return;
    core::keep_lines_of_quiet_rank("Rank " + std::to_string(processes::rank()) + " of " +
                                   std::to_string(processes::count()) + ": ");
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return;
    (void)::dup2(null, STDOUT_FILENO);
    ::close(null);
}

// Runs before any shared library initialises: the BLAS library takes its
// work buffers then, and would wait for ever under an address-space limit
// that cannot hold them.
void check_room_before_libraries(int, char**, char** envp) { core::refuse_start_without_room(envp); }

// A rank of the run has stayed stopped: this rank ends, its files flushed,
// and the launcher ends the others.
void end_for_stopped_rank(const std::string& line) { core::abort_end(1, line); }

} // namespace

__attribute__((section(".preinit_array"), used)) static void (*const before_libraries)(int, char**, char**) =
    check_room_before_libraries;

int main(int argc, char** argv) {
    open_closed_standard_files();
    if (argc > 1) write_usage();
    // The image may start again with its run-time settings: MPI comes after.
    core::prepare_thread_environment(argv);
    // The threads MPI starts take none of the watched signals: a signal that
    // reached one of them could meet a handler of a library's instead of
    // the watcher.
    core::hold_back_watched_signals();
    processes::start(&argc, &argv);
    quiet_other_ranks();
    core::init_runtime();
    core::install_interrupt_handling();
    core::take_blas_buffers();
    // Across processes a signal that reaches some ranks is taken by all at
    // one step (see core/interrupts.hpp).
    core::defer_requests_to_agreement(processes::several());
    const processes::LauncherKill kill = processes::launcher_kill();
    core::set_launcher_kill_wait(kill.pid, kill.seconds);
    processes::watch_ranks(end_for_stopped_rank);
    write_banner();
    mesh::GET_CFG_INFO();
    cmd_interface::READ_COMMANDS();
}

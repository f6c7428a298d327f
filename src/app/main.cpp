// Program entry: process-wide run-time settings, the banner, start-up input
// and then the command loop, which ends the program itself.
#include <string>

#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"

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

} // namespace

int main(int, char** argv) {
    core::prepare_thread_environment(argv);
    core::init_runtime();
    core::install_interrupt_handling();
    write_banner();
    mesh::GET_CFG_INFO();
    cmd_interface::READ_COMMANDS();
}

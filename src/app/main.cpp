// Program entry: runtime settings, then the start-up order of the system.
#include "core/program_end.hpp"
#include "core/runtime.hpp"

int main() {
    core::init_runtime();
    core::normal_end();
}

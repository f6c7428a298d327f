// RECONSTORE and RECONLOAD (formerly FOURIERSTORE and FOURIERLOAD): the
// snapshot series of a periodic base flow and its reconstruction.
#include <algorithm>
#include <string>

#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "input/io.hpp"
#include "timeint/reconvel.hpp"

namespace cmd_interface {
namespace {

void renamed_note(const char* old_word, const char* new_word) {
    core::out_line();
    core::out_line(std::string("    ***** NOTE: Command \"") + old_word + "\" has been renamed \"" + new_word +
                   "\". Please use this in future. *****");
    core::out_line();
}

// The option letter of an option word ('\0' for a word that is no option).
char option_letter(const std::string& word) {
    if (word.empty() || word[0] != '-') return '\0';
    return word.size() > 1 ? word[1] : ' ';
}

void reconstore() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error! Solution not initialized: \"RECONSTORE\" command ignored.");
        return;
    }
    std::string name = "reconstore.dat";
    int count = 1;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        switch (option_letter(PARAM_STR)) {
        case 'f': io::READA(name, io::FILE_NAME_LENGTH); break;
        case 'n': io::READI(count); break;
        default: break;
        }
    }
    reconvel::RECONVEL_STORE(count < 2 ? 1 : count, name);
}

void reconload() {
    if (!parameters::IS_INITIALISED) {
        core::out_line("     Error! Solution not initialized: \"RECONLOAD\" command ignored.");
        return;
    }
    std::string name = "reconstore.dat";
    std::string scheme;
    int method = 0;
    bool pressure = false;
    double tau = 1.0;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        switch (option_letter(PARAM_STR)) {
        case 'f': io::READA(name, io::FILE_NAME_LENGTH); break;
        case 'i':
            io::READL(scheme, 80);
            if (!scheme.empty() && scheme[0] == 'p') method = 1;
            if (!scheme.empty() && scheme[0] == 'a') method = 2;
            break;
        case 'p': pressure = true; break;
        case 't':
            io::READF(tau);
            tau = std::max(tau, core::SP_1EM11);
            break;
        default: break;
        }
    }
    reconvel::RECONVEL_LOAD(tau, method, name, pressure);
}

} // namespace

void command_reconstore() { reconstore(); }

void command_fourierstore() {
    renamed_note("fourierstore", "reconstore");
    reconstore();
}

void command_reconload() { reconload(); }

void command_fourierload() {
    renamed_note("fourierload", "reconload");
    reconload();
}

} // namespace cmd_interface

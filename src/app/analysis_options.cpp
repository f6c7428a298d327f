#include "app/analysis_options.hpp"

#include "app/cmd_interface.hpp"
#include "input/io.hpp"

namespace cmd_interface {

void scan_analysis_options(const std::function<void(char letter)>& on_option) {
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (PARAM_STR.empty() || PARAM_STR[0] != '-') continue;
        on_option(PARAM_STR.size() > 1 ? PARAM_STR[1] : ' ');
    }
}

} // namespace cmd_interface

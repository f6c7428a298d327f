#include "input/user_vars.hpp"

#include "core/text.hpp"

namespace user_vars {

core::Array<std::string, 1> USRVAR_NAMES;
core::Array<std::string, 1> USRVAR_FN;

namespace {
constexpr size_t MAX_TEXT = 10023;
constexpr std::string_view SEPARATORS = ", ^*/!=+-<>()[]{}";
bool is_separator(char c) { return SEPARATORS.find(c) != std::string_view::npos; }
} // namespace

std::string INSERT_INTO_FUNCTION_STRING(std::string_view NAME, std::string_view DEFINITION,
                                        std::string_view OLD_FN_STR) {
    const std::string W = core::trim(NAME);
    const std::string D = core::trim(DEFINITION);
    const std::string old = core::rtrim(OLD_FN_STR);
    if (W.empty()) return core::cut(old, MAX_TEXT);
    const size_t N = W.size();
    const size_t L = old.size();
    std::string R;
    size_t POS_IN_OLD = 1;
    while (L >= N && POS_IN_OLD <= L - N + 1) {
        if (old.compare(POS_IN_OLD - 1, N, W) == 0) {
            const bool OK_BEFORE = POS_IN_OLD == 1 || is_separator(old[POS_IN_OLD - 2]);
            const bool OK_AFTER = POS_IN_OLD + N - 1 >= L || is_separator(old[POS_IN_OLD + N - 1]);
            if (OK_BEFORE && OK_AFTER) {
                R += '(';
                R += D;
                R += ')';
            } else {
                R += W;
            }
            POS_IN_OLD += N;
        } else {
            R += old[POS_IN_OLD - 1];
            ++POS_IN_OLD;
        }
        if (R.size() > MAX_TEXT) break;
    }
    if (POS_IN_OLD <= L && R.size() <= MAX_TEXT) R += old.substr(POS_IN_OLD - 1);
    return core::cut(R, MAX_TEXT);
}

} // namespace user_vars

/*
 * Replaces the names of user variables in an expression text by their bracketed definitions.
 * SUBSTITUTE_USER_VARIABLES brings the index of the name table up to date, then lets expand look
 * up each word and recurse into the definition it finds. If a name holds a separator, the text
 * goes through INSERT_INTO_FUNCTION_STRING once per variable instead. Both ways share
 * is_separator, so that they agree on where a word ends.
 */
#include "input/user_vars.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/text.hpp"

namespace user_vars {

core::Array<std::string, 1> USRVAR_NAMES;
core::Array<std::string, 1> USRVAR_FN;

namespace {
constexpr size_t MAX_TEXT = 10023;
// Digits and underscores are not listed, so "2R" and "R_1" are whole words in which a variable R
// is not replaced.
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
    // Both sizes are unsigned: without the test L >= N, L = 2 and N = 5 would make L - N + 1 wrap
    // to a huge bound.
    while (L >= N && POS_IN_OLD <= L - N + 1) {
        // With NAME "R", DEFINITION "a+b" and the text "2*R+Rx", the R at position 3 is replaced
        // and the one at 5, followed by 'x', is copied: "2*(a+b)+Rx". Inserted text is not scanned
        // again.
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

namespace {

bool has_separator(std::string_view name) {
    for (char c : name)
        if (is_separator(c)) return true;
    return false;
}

// Where each name of the table stands: the entries of a name in ascending
// order.  Names that hold a separator (never a word of a text) are not
// indexed: a table with one is substituted variable by variable.
struct NameIndex {
    const std::string* table = nullptr;  // USRVAR_NAMES.data() when indexed
    int count = 0;                        // entries 1..count indexed
    bool by_variable = false;             // a name holds a separator
    std::unordered_map<std::string, std::vector<int>> entries;
};
NameIndex name_index;

void bring_index_up_to_date() {
    NameIndex& ix = name_index;
    const int n = NUM_USRVARS;
    // Without a move or shrinkage only new entries are read: count 3 and n 5 index entries 4 and
    // 5. Names are copied into the index, while definitions are read from USRVAR_FN at each use.
    if (ix.table != USRVAR_NAMES.data() || ix.count > n) {
        ix.entries.clear();
        ix.by_variable = false;
        ix.count = 0;
        ix.table = USRVAR_NAMES.data();
    }
    for (int k = ix.count + 1; k <= n; ++k) {
        std::string name = core::trim(USRVAR_NAMES(k));
        if (name.empty()) continue;  // never substituted
        if (has_separator(name)) ix.by_variable = true;
        else ix.entries[std::move(name)].push_back(k);
    }
    ix.count = n;
}

// Appends TEXT to OUT with the variables 1..UPTO substituted; false once OUT
// reaches LIMIT characters.
bool expand(std::string_view text, int UPTO, size_t LIMIT, std::string& OUT) {
    size_t p = 0;
    while (p < text.size()) {
        if (is_separator(text[p])) {
            OUT += text[p++];
        } else {
            size_t q = p;
            while (q < text.size() && !is_separator(text[q])) ++q;
            const std::string word(text.substr(p, q - p));
            int k = 0;
            if (UPTO >= 1) {
                const auto it = name_index.entries.find(word);
                if (it != name_index.entries.end()) {
                    const std::vector<int>& at = it->second;
                    const auto up = std::upper_bound(at.begin(), at.end(), UPTO);
                    // For entries {2, 5}, UPTO 4 gives k = 2, and UPTO 1 leaves k at 0, so the
                    // word is copied.
                    if (up != at.begin()) k = *(up - 1);
                }
            }
            if (k == 0) {
                OUT += word;
            } else {
                OUT += '(';
                // Passing k - 1 ends the recursion even when a definition contains its own name:
                // with a = "2" and then a = "a+1", the text "a" becomes "((2)+1)".
                if (!expand(core::trim(USRVAR_FN(k)), k - 1, LIMIT, OUT)) return false;
                OUT += ')';
            }
            p = q;
        }
        // Tested inside the recursion too, so definitions that multiply the length stop early.
        if (OUT.size() >= LIMIT) return false;
    }
    return OUT.size() < LIMIT;
}

} // namespace

bool SUBSTITUTE_USER_VARIABLES(std::string& TEXT, int UPTO, size_t LIMIT) {
    UPTO = std::min(UPTO, static_cast<int>(NUM_USRVARS));
    std::string work = core::trim(TEXT);
    bring_index_up_to_date();
    if (name_index.by_variable) {
        // Must run downwards, since a definition inserted for i may name variables below i that
        // still have to be replaced.
        for (int i = UPTO; i >= 1; --i) {
            std::string r = INSERT_INTO_FUNCTION_STRING(core::trim(USRVAR_NAMES(i)), core::trim(USRVAR_FN(i)), work);
            // A result that reaches the length limit may have been cut.
            if (r.size() >= LIMIT) return false;
            work = core::trim(r);
        }
        TEXT = std::move(work);
        return true;
    }
    std::string out;
    if (!expand(work, UPTO, LIMIT, out)) return false;
    TEXT = core::trim(out);
    return true;
}

} // namespace user_vars

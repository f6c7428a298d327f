// Boundary conditions: the boundary-condition code with its one test THIS_ID,
// and the btag statement that sets the code, the boundary functions and their
// compiled handles, for the whole velocity or for one variable.
#include <array>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "input/user_vars.hpp"
#include "mesh/cfg_internal.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

// Packs the boundary conditions of all variables into one decimal code per boundary and answers
// which condition a code holds for a variable. statement_btag reads and checks the items of a
// statement, then hands over to velocity_form, which sets three digits, or to single_form, which
// sets one. Both build the new code with with_digit, question it through THIS_ID, and store it in
// BNDRY_ID together with function texts and handles. create_boundary_tables must have sized these
// tables before the first statement.
bool THIS_ID(std::string_view VAR_STR, std::string_view CONDITION, int ID) {
    const std::string var = core::rtrim(VAR_STR);
    int place = 0;
    if (var.size() < 3) {
        // A name of one or two characters is told by its first letter alone, in either case. An
        // empty name becomes a blank, matches no case and ends in false.
        switch (var.empty() ? ' ' : var[0]) {
            case 'p': case 'P': place = 1; break;
            case 'u': case 'U': place = 10; break;
            case 'v': case 'V': place = 100; break;
            case 'w': case 'W': place = 1000; break;
            case 's': case 'S': place = 10000; break;
            default: break;
        }
    } else if (var.compare(0, 3, "vel") == 0 || var.compare(0, 3, "VEL") == 0) {
        // The velocity as a whole is judged by the digit of u; those of v and w are not looked at,
        // even if they were set apart.
        place = 10;
    }
    if (place == 0) return false;
    // For code 1113 the pressure digit is 3 (outlet), the u digit is 1113 / 10 % 10 = 1
    // (Dirichlet), and the scalar digit is 0, which matches no condition.
    const int digit = (ID / place) % 10;

    // The position in this list plus one is the digit stored in the code, so the order is fixed,
    // and UPPER must follow it.
    static constexpr std::array<std::string_view, 5> LOWER = {"dirichlet", "neumann", "outlet",
                                                              "periodic", "symmetry"};
    static constexpr std::array<std::string_view, 5> UPPER = {"DIRICHLET", "NEUMANN", "OUTLET",
                                                              "PERIODIC", "SYMMETRY"};
    const std::string cond = core::rtrim(CONDITION);
    // The whole word must match in all lower or all upper case; "Dirichlet" with one capital gives
    // false.
    for (size_t k = 0; k < LOWER.size(); ++k)
        if (cond == LOWER[k] || cond == UPPER[k]) return digit == static_cast<int>(k) + 1;
    return false;
}

namespace cfg {

namespace {

constexpr int TEXT_LENGTH = math_parser::FN_TEXT_LENGTH;

// The code with the digit of place value P set to c.
int with_digit(int code, int P, int c) {
    const int d = (code / P) % 10;
    // Adding the difference leaves the other digits alone: code 1113 with P = 10 and c = 2 gives
    // 1113 + (2 - 1) * 10 = 1123. This holds only for a single digit c, since a larger one would
    // carry into the next variable.
    return code + (c - d) * P;
}

void warn(const std::string& line) {
    core::out_line();
    core::out_line(line);
    core::out_line();
}

std::string bndry(int b) { return "     Bndry " + std::to_string(b); }

// Function text k (item 4 + k) or "0.0" when the line has no such item.
std::string function_item(int k) {
    std::string text = "0.0";
    // The keyword, boundary, variable and code are items 1 to 4, so the first function is item 5.
    // READL takes the next unread item, whatever k is, so the calls must be made in rising k.
    if (io::NUM_ITEMS >= 4 + k) io::READL(text, TEXT_LENGTH);
    return text;
}

void velocity_form(int b, int code) {
    const int new_code =
        with_digit(with_digit(with_digit(BNDRY_ID(b), 10, code), 100, code), 1000, code);
    // Asking about "vel" is enough here, because the three digits have just been set alike.
    const bool dirichlet = THIS_ID("vel", "dirichlet", new_code);
    if (dirichlet || THIS_ID("vel", "neumann", new_code)) {
        // A braced list is evaluated from left to right, so u, v and w take items 5, 6 and 7 in
        // that order. A line of five items gives v and w the text "0.0".
        std::array<std::string, 3> texts = {function_item(1), function_item(2), function_item(3)};
        for (auto& t : texts) {
            // User variables are replaced in all three texts before the code or any table of the
            // boundary changes.
            if (!substitute_user_variables(t, user_vars::NUM_USRVARS)) refuse_too_long();
        }
        BNDRY_ID(b) = new_code;
        for (auto& t : texts) simplify_expression(t);
        core::out_line(bndry(b) +
                       (dirichlet ? ": Dirichlet u,v,(w)-velocity, fns = "
                                  : ": Neumann u,v,(w)-velocity, fns = ") +
                       texts[0] + " " + texts[1] + " " + texts[2]);
        USR_DEF_FN_U(b) = texts[0];
        USR_DEF_FN_V(b) = texts[1];
        USR_DEF_FN_W(b) = texts[2];
        // Compilation works on the stored entry, so the text must be in its table before the
        // handle is made.
        compile_value(USR_DEF_FN_U(b), USR_DEF_NUM_U(b));
        compile_value(USR_DEF_FN_V(b), USR_DEF_NUM_V(b));
        compile_value(USR_DEF_FN_W(b), USR_DEF_NUM_W(b));
        ISBNDRYDEFINED(b) = true;
        return;
    }
    // The remaining conditions need no functions; texts and handles of an earlier statement stay
    // in the tables. Code 0 clears the three digits, prints nothing and does not mark the boundary
    // as defined.
    BNDRY_ID(b) = new_code;
    if (THIS_ID("vel", "symmetry", new_code)) {
        core::out_line(bndry(b) + ": Symmetry boundary specified for u,v,(w)-velocity fields");
        ISBNDRYDEFINED(b) = true;
    }
    if (THIS_ID("vel", "periodic", new_code)) {
        core::out_line(bndry(b) + ": Periodic boundary specified for u,v,(w)-velocity fields");
        ISBNDRYDEFINED(b) = true;
    }
    if (THIS_ID("vel", "outlet", new_code)) {
        core::out_line(bndry(b) + ": Outlet boundary specified for u,v,(w)-velocity fields");
        ISBNDRYDEFINED(b) = true;
    }
}

// What sets one variable's statement apart from another's. The pointers refer to the global tables
// and own nothing.
struct SingleForm {
    std::string_view word;
    int place;
    core::Array<std::string, 1>* texts;
    core::Array<int, 1>* handles;
    std::string_view name;        // in the kind texts: "u-velocity", "pressure", ...
    std::string_view fn_label;    // "fn" or "fns"
    std::string_view outlet_text; // empty: outlet not acted on
    bool scalar;
};

// Changes one variable's digit and keeps those of the others, so several statements for one
// boundary add up. Symmetry, and outlet where outlet_text is empty, store the digit without a
// message and without marking the boundary as defined.
void single_form(const SingleForm& f, int b, int code) {
    const int new_code = with_digit(BNDRY_ID(b), f.place, code);
    const bool dirichlet = THIS_ID(f.word, "dirichlet", new_code);
    const bool function_form = dirichlet || THIS_ID(f.word, "neumann", new_code);
    std::string text;
    if (function_form) {
        text = function_item(1);
        if (!substitute_user_variables(text, user_vars::NUM_USRVARS)) refuse_too_long();
    }
    // Any accepted scalar statement switches the scalar on, even one with code 0. The cross maps
    // and the numbering report go by this flag.
    if (f.scalar) {
        parameters::SCALAR_ACTIVE = true;
        parameters::SCALAR_LOADED = false;
    }
    BNDRY_ID(b) = new_code;
    if (function_form) {
        simplify_expression(text);
        core::out_line(bndry(b) + ": " + (dirichlet ? "Dirichlet " : "Neumann ") +
                       std::string(f.name) + ", " + std::string(f.fn_label) + " = " + text);
        (*f.texts)(b) = text;
        compile_value((*f.texts)(b), (*f.handles)(b));
        ISBNDRYDEFINED(b) = true;
    }
    if (THIS_ID(f.word, "periodic", new_code)) {
        core::out_line(bndry(b) + ": Periodic " + std::string(f.name) + " boundary specified");
        ISBNDRYDEFINED(b) = true;
    }
    if (!f.outlet_text.empty() && THIS_ID(f.word, "outlet", new_code)) {
        core::out_line(bndry(b) + std::string(f.outlet_text));
        ISBNDRYDEFINED(b) = true;
    }
}

} // namespace

void statement_btag() {
    // The keyword itself counts as an item, so four means that boundary, variable and code are all
    // present.
    if (io::NUM_ITEMS < 4) {
        warn("     ***** WARNING: Insufficient parameters supplied to \"btag\" command in Tarno "
             "configuration file. No action taken. *****");
        return;
    }
    int b = 0;
    io::READI(b);
    // The number has to be checked before it indexes the tables. BNDRY_ID does have an entry 0,
    // but it stands for no boundary.
    if (b > parameters::NUM_BNDRYS || b < 1) {
        warn("     ***** WARNING: \"btag\" statement ignored - mesh file does not contain a boundary "
             "with ID = " + std::to_string(b) + " *****");
        return;
    }
    std::string word;
    int code = 0;
    io::READL(word, 80);
    io::READI(code);

    const SingleForm forms[] = {
        {"u", 10, &USR_DEF_FN_U, &USR_DEF_NUM_U, "u-velocity", "fn", "", false},
        {"v", 100, &USR_DEF_FN_V, &USR_DEF_NUM_V, "v-velocity", "fn", "", false},
        {"w", 1000, &USR_DEF_FN_W, &USR_DEF_NUM_W, "w-velocity", "fn", "", false},
        {"p", 1, &USR_DEF_FN_P, &USR_DEF_NUM_P, "pressure", "fns",
         ": Outlet boundary specified for pressure field", false},
        {"s", 10000, &USR_DEF_FN_S, &USR_DEF_NUM_S, "scalar", "fns",
         ": Outlet boundary specified for scalar field", true},
    };
    const SingleForm* form = nullptr;
    for (const SingleForm& f : forms)
        if (word == f.word) form = &f;
    // From here on a null form means "vel", which is why other unknown words must be turned away
    // first.
    if (word != "vel" && form == nullptr) {
        warn("     ***** WARNING: Variable name \"" + word +
             "\" not recognised in \"btag\" statement in Tarno configuration file. *****");
        return;
    }
    // One decimal digit per variable, and only the digits 0 to 5 name a
    // condition: any other code would leave the boundary without the
    // condition the user meant.
    if (code < 0 || code > 5)
        refuse_statement("Boundary condition code " + std::to_string(code) +
                         " is not one of 0 (none), 1 (Dirichlet), 2 (Neumann), 3 (outlet), 4 (periodic) and "
                         "5 (symmetry).");
    if (form == nullptr)
        velocity_form(b, code);
    else
        single_form(*form, b, code);
}

} // namespace cfg
} // namespace mesh

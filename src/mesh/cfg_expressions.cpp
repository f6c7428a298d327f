// Expressions of the configuration and of the commands that compile user
// functions: user-variable substitution, simplification, compilation over
// "t x y z p rkv sr"; and the statements that set run values, the curvature
// and kink lists, field functions and user variables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "input/user_vars.hpp"
#include "mesh/cfg_internal.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

namespace {

constexpr int TEXT_LENGTH = math_parser::FN_TEXT_LENGTH;  // 10023
constexpr int MAX_SOLVE_ITERATIONS = 1000000;          // the most a solve may be given
const std::string ZERO_TEXT = "0.0";

// The next item of the line, lower case.
std::string read_expression_item() {
    std::string text;
    io::READL(text, TEXT_LENGTH);
    return text;
}

void report_parsed(const std::string& text, std::string_view closing) {
    core::out_line("     Parsed function \"" + core::trim(text) + "\"" + std::string(closing));
}

} // namespace

bool substitute_user_variables(std::string& text, int upto) {
    return user_vars::SUBSTITUTE_USER_VARIABLES(text, upto, static_cast<size_t>(TEXT_LENGTH));
}

void simplify_expression(std::string& text) {
    text = core::rtrim(math_parser::SIMPLIFY_FUNCTION(text));
}

bool prepare_expression(std::string& text) {
    if (!substitute_user_variables(text, user_vars::NUM_USRVARS)) return false;
    simplify_expression(text);
    return true;
}

void compile_expression(const std::string& text, int& handle) {
    math_parser::S_CREATEFN(core::trim(text), CFG_VARIABLES, handle, &CFG_ERROR_TEXT, 255);
}

void warn_expression_too_long() {
    core::out_line();
    core::out_line("     ***** WARNING: Function longer than " + std::to_string(TEXT_LENGTH - 1) +
                   " characters after insertion of user-defined variables. No action taken. *****");
    core::out_line();
}

namespace cfg {

void refuse_statement(const std::string& reason) {
    const std::string line = core::trim(std::string_view(io::CHAR).substr(0, static_cast<size_t>(io::LINE_LENGTH)));
    std::string where;
    if (io::INCLUDE_LEVEL > 0)
        where = " (line " + std::to_string(io::LINE(io::INCLUDE_LEVEL)) + " of included file \"" +
                core::trim(io::FILE[static_cast<size_t>(io::INCLUDE_LEVEL)]) + "\")";
    core::out_line();
    core::out_line("     ***** ERROR! Configuration statement refused" + where + ": *****");
    core::out_line("     *****        " + line);
    core::out_line("     *****        " + reason);
    core::out_line("     *****        Tarno terminating. *****");
    core::out_line();
    core::fatal_stop();
}

void refuse_too_long() {
    refuse_statement("An expression is longer than " + std::to_string(TEXT_LENGTH - 1) +
                     " characters once the user variables are inserted.");
}

void compile_value(const std::string& text, int& handle) {
    compile_expression(text, handle);
    const std::string status = core::trim(CFG_ERROR_TEXT);
    if (status != "OK")
        refuse_statement("The expression \"" + core::trim(text) + "\" does not compile: " + status + ".");
}

namespace {

// Evaluated form: item 2 compiled, evaluated once into dest and released.
// A value that cannot be computed, or is not a positive finite number, ends start-up:
// the run would otherwise go on with a setting nobody asked for.
void evaluated_statement(double& dest, bool rkv_is_zero, std::string_view closing,
                         std::string_view label, int digits, bool zero_allowed = false) {
    std::string text = read_expression_item();
    if (core::trim(text).empty()) refuse_statement("The statement gives no value.");
    if (!prepare_expression(text)) refuse_too_long();
    int handle = 0;
    compile_value(text, handle);
    report_parsed(text, closing);
    const std::array<double, 7> values = {parameters::TIME, 0.0, 0.0, 0.0, 0.0,
                                          rkv_is_zero ? 0.0 : parameters::RKV, 0.0};
    double value = 0.0;
    math_parser::S_EVALUATEFN_REAL(handle, values, value, &CFG_ERROR_TEXT, 255);
    math_parser::S_DESTROYFN(handle);
    const std::string status = core::trim(CFG_ERROR_TEXT);
    if (status != "OK")
        refuse_statement("The expression \"" + core::trim(text) + "\" cannot be evaluated: " + math_parser::readable_error(status) + ".");
    if (!std::isfinite(value))
        refuse_statement("The expression \"" + core::trim(text) + "\" gives " + io::NEAT_REAL_NUMBER(value, 5, true) +
                         ", not a finite number.");
    // Time step and RKV scale every operator: only positive values make sense (a
    // diffusivity may be zero: pure advection).
    if (value < 0.0 || (value == 0.0 && !zero_allowed))
        refuse_statement("The expression \"" + core::trim(text) + "\" gives " + io::NEAT_REAL_NUMBER(value, 5, true) +
                         (zero_allowed ? "; the value must be zero or positive." : "; the value must be positive."));
    dest = value;
    if (!label.empty()) core::out_line(std::string(label) + io::NEAT_REAL_NUMBER(dest, digits, true));
}

// A user variable that names no variable is a number: it is evaluated
// where it is defined and refused as an initial field or boundary value
// that used it would be (a division by zero or a pole met, or a value that
// is not finite; a division that if() leaves aside does no harm), whether or
// not the variable is used.
void refuse_unless_constant_evaluates(const std::string& text, int handle) {
    if (core::trim(CFG_ERROR_TEXT) != "OK") return;
    std::uint64_t read = 0;
    if (!math_parser::F_READS_ONLY_VARIABLES(handle, read) || read != 0) return;
    const std::array<double, 7> values = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    double value = 0.0;
    std::string status;
    math_parser::CLEAR_NON_FINITE();
    math_parser::S_EVALUATEFN_REAL(handle, values, value, &status, 255);
    const bool noted = math_parser::NON_FINITE_SEEN();
    math_parser::CLEAR_NON_FINITE();
    status = core::trim(status);
    if (noted && std::isfinite(value) && status != "OK")
        refuse_statement("The expression \"" + core::trim(text) + "\" cannot be evaluated: " + math_parser::readable_error(status) + ".");
    if (!std::isfinite(value))
        refuse_statement("The expression \"" + core::trim(text) + "\" gives " + io::NEAT_REAL_NUMBER(value, 5, true) +
                         (status != "OK" ? " (" + math_parser::readable_error(status) + ")" : std::string()) + ", not a finite number.");
}

struct KeptExpression {
    int& handle;
    std::string_view closing;
};

// Kept form for statements whose expressions follow the keyword in order;
// the first is required, missing later ones are "0.0".  All texts are read
// and substituted before any is compiled.
void kept_statement(std::initializer_list<KeptExpression> exprs, bool& given_switch,
                    std::vector<std::string>* texts_out = nullptr) {
    std::vector<std::string> texts;
    int k = 1;
    for (size_t i = 0; i < exprs.size(); ++i) {
        ++k;
        texts.push_back(io::NUM_ITEMS >= k ? read_expression_item() : ZERO_TEXT);
    }
    for (auto& t : texts) {
        if (!substitute_user_variables(t, user_vars::NUM_USRVARS)) refuse_too_long();
    }
    given_switch = true;
    size_t i = 0;
    for (const KeptExpression& e : exprs) {
        std::string& t = texts[i++];
        simplify_expression(t);
        compile_value(t, e.handle);
        report_parsed(t, e.closing);
    }
    if (texts_out) *texts_out = std::move(texts);
}


void warning_lines(std::initializer_list<std::string_view> lines) {
    core::out_line();
    for (auto l : lines) core::out_line(l);
    core::out_line();
}

} // namespace

void statement_dt() {
    evaluated_statement(parameters::DT, false, " for time step.", "     Time step dt = ", 5);
}

void statement_rkv() {
    evaluated_statement(parameters::RKV, true, " for reciprocal kinematic viscosity.",
                        "     Reciprocal kinematic viscosity RKV = ", 5);
}

void statement_scalar_diff() {
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Insufficient parameters for specification of scalar diffusion "
                       "coefficient - - see \"HELP GVAR_SCALAR_DIFF\".");
        return;
    }
    parameters::SCALAR_ACTIVE = true;
    parameters::SCALAR_LOADED = false;
    evaluated_statement(parameters::SCALAR_DIFF, false, " for scalar diffusion coefficient.",
                        "     Scalar diffusion coefficient = ", 8, true);
}

void statement_n() {
    int value = 0;
    io::READI(value);
    if (value < 2 || value > MAX_NODES_PER_SIDE)
        refuse_statement("The number of nodes per element side must be from 2 to " +
                         std::to_string(MAX_NODES_PER_SIDE) + "; " + std::to_string(value) + " was given.");
    parameters::N = value;
    core::out_line("     Element polynomial degree N = " + std::to_string(parameters::N));
}

void statement_solve3d() {
    std::string word;
    if (io::NUM_ITEMS >= 2) io::READL(word, 80);
    word = core::lower(word);
    const char* const names[3] = {"auto", "direct", "iterative"};
    for (int k = 0; k < 3; ++k)
        if (word == names[k]) {
            parameters::SOLVE3D = k;
            core::out_line(std::string("     Hexahedral solves: ") + names[k]);
            // The statement chooses how hexahedral runs solve: a 2D case has
            // nothing it applies to.
            if (mesh::NDIM == 2 && !SOLVE3D_WARNED) {
                SOLVE3D_WARNED = true;
                core::out_line("     Warning: \"gvar_solve3d\" applies to hexahedral meshes only: this mesh is 2D "
                               "and the statement has no effect.");
            }
            return;
        }
    refuse_statement("gvar_solve3d takes direct, iterative or auto; \"" + word + "\" was given.");
}

// What a zero normal gradient of a velocity component means at an outflow
// (a side with a Dirichlet pressure): "continuity" (the default) gives the
// normal component the gradient that keeps the flow free of divergence
// there; "zero" keeps the zero gradient of every component as given.
void statement_outflow_gradient() {
    std::string word;
    if (io::NUM_ITEMS >= 2) io::READL(word, 80);
    word = core::lower(word);
    if (word == "continuity" || word == "zero") {
        parameters::OUTFLOW_CONTINUITY = word == "continuity";
        core::out_line(std::string("     Zero velocity gradients at outflows: ") +
                       (parameters::OUTFLOW_CONTINUITY ? "the normal component's from continuity" : "kept as given"));
        return;
    }
    refuse_statement("gvar_outflow_gradient takes continuity or zero; \"" + word + "\" was given.");
}

namespace {

// A solve tolerance: evaluated as gvar_dt is, and below 1 (a relative
// residual of 1 or more asks for no solve at all); an optional whole number
// after it is the most iterations of one solve.
void tolerance_statement(double& dest, int& limit, std::string_view closing, std::string_view label) {
    double value = 0.0;
    evaluated_statement(value, false, closing, "", 3);
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    if (!(value < 1.0)) refuse_statement(std::string("A solve tolerance must lie between 0 and 1; ") + text + " was given.");
    int most = limit;
    if (io::NUM_ITEMS >= 3) {
        io::READI(most);
        if (most < 1 || most > MAX_SOLVE_ITERATIONS)
            refuse_statement("The most iterations of a solve must be from 1 to " + std::to_string(MAX_SOLVE_ITERATIONS) +
                             "; " + std::to_string(most) + " was given.");
    }
    dest = value;
    limit = most;
    core::out_line(std::string(label) + text + ", at most " + std::to_string(limit) + " iterations");
}

} // namespace

void statement_ptol() {
    tolerance_statement(parameters::PRESSURE_TOL, parameters::PRESSURE_ITERATION_LIMIT, " for pressure solve tolerance.",
                        "     Iterative pressure solves to relative residual ");
}

void statement_vtol() {
    tolerance_statement(parameters::VISCOUS_TOL, parameters::VISCOUS_ITERATION_LIMIT, " for viscous solve tolerance.",
                        "     Iterative velocity and scalar solves to relative residual ");
}

void statement_curve() {
    if (io::NUM_ITEMS < 2) {
        warning_lines({"    ***** WARNING: \"gvar_curve\" requires a boundary ID number. No action "
                       "taken. *****"});
        return;
    }
    const int m = ++parameters::NUM_BOUNDARY_FOR_CURVATURE;
    core::Array<int, 1> grown(m);
    for (int i = 1; i <= m - 1; ++i) grown(i) = BOUNDARY_FOR_CURVATURE(i);
    io::READI(grown(m));
    BOUNDARY_FOR_CURVATURE = std::move(grown);
    core::out_line("     Applying automatic curvature to boundaries with ID " +
                   std::to_string(BOUNDARY_FOR_CURVATURE(m)));
}

void statement_kink() {
    if (io::NUM_ITEMS < 3) {
        warning_lines({"    WARNING: \"gvar_kink\" requires an element and vertex number. No action "
                       "taken. *****"});
        return;
    }
    int elem = 0, vertex = 0;
    io::READI(elem);
    io::READI(vertex);
    if (elem < 1 || elem > NELEM || vertex < 1 || vertex > 4) {
        warning_lines({"    ***** WARNING: \"gvar_kink\" requires an element number from 1 to " +
                       std::to_string(NELEM) + " and a vertex number from 1 to 4. No action taken. *****"});
        return;
    }
    const int k = ++parameters::NUM_KINKS;
    KINK_ELEMS_READ.push_back(elem);
    KINK_VERTICES_READ.push_back(vertex);
    core::out_line("     Kink " + std::to_string(k) + " at element " + std::to_string(elem) +
                   ", vertex " + std::to_string(vertex) + ".");
}

void statement_init_field() {
    if (io::NUM_ITEMS < 2) {
        warning_lines({"     ***** WARNING: Insufficient parameters for initial velocity field functions. *****",
                       "                    As a minimum, a function for the u-velocity field is required.",
                       "                    Functions for v, w and p may also be given."});
        return;
    }
    std::vector<std::string> texts;
    kept_statement({{INIT_FN_NUM_U, " for initial u-velocity field."},
                    {INIT_FN_NUM_V, " for initial v-velocity field."},
                    {INIT_FN_NUM_W, " for initial w-velocity field."},
                    {INIT_FN_NUM_P, " for initial pressure field."}},
                   parameters::INIT_FIELD_FN_GIVEN, &texts);
    // The three levels INIT fills hold the flow's history when the velocity
    // is given as a function of t (a component without t is then steady).
    bool names_t = false;
    for (size_t i = 0; i < 3 && i < texts.size(); ++i) names_t = names_t || math_parser::ISFUNCTEMPORAL(texts[i]);
    parameters::INIT_FIELD_IN_TIME = names_t;
}

void statement_init_scalar_field() {
    if (io::NUM_ITEMS < 2) {
        warning_lines({"     ***** WARNING: Insufficient parameters for initial scalar field function. *****"});
        return;
    }
    std::vector<std::string> texts;
    kept_statement({{INIT_SCALAR_FN_NUM, " for initial scalar field."}}, parameters::INIT_SCALAR_FN_GIVEN, &texts);
    parameters::INIT_SCALAR_IN_TIME = !texts.empty() && math_parser::ISFUNCTEMPORAL(texts[0]);
}

void statement_lorenz() {
    if (io::NUM_ITEMS < 2) {
        warning_lines({"     ***** WARNING: Insufficient parameters for Lorenz force field. *****",
                       "                    As a minimum, a function for the x-direction",
                       "                    component is required. A function for the",
                       "                    y-component may also be given."});
        return;
    }
    kept_statement({{LORENZ_FN_NUM_X, " for x-component of Lorenz force."},
                    {LORENZ_FN_NUM_Y, " for y-component of Lorenz force."}},
                   parameters::LORENZ_ACTIVE);
}

void statement_movref() {
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Insufficient parameters for moving reference frame functions (functions "
                       "for at least u-velocity are required).");
        return;
    }
    // All three texts are substituted and simplified before the first is
    // compiled, so simplification messages come before the report lines.
    std::array<std::string, 3> texts;
    texts[0] = read_expression_item();
    texts[1] = io::NUM_ITEMS >= 3 ? read_expression_item() : ZERO_TEXT;
    texts[2] = io::NUM_ITEMS >= 4 ? read_expression_item() : ZERO_TEXT;
    for (auto& t : texts) {
        if (!substitute_user_variables(t, user_vars::NUM_USRVARS)) refuse_too_long();
    }
    parameters::MOVREF_ACTIVE = true;
    for (auto& t : texts) simplify_expression(t);
    const std::array<std::pair<int*, const char*>, 3> out = {{
        {&MOVREF_FN_NUM_U, " for moving reference frame u-velocity."},
        {&MOVREF_FN_NUM_V, " for moving reference frame v-velocity."},
        {&MOVREF_FN_NUM_W, " for moving reference frame w-velocity."},
    }};
    for (size_t i = 0; i < 3; ++i) {
        compile_value(texts[i], *out[i].first);
        report_parsed(texts[i], out[i].second);
    }
}

void statement_usrvar() {
    std::string name, definition;
    if (io::NUM_ITEMS >= 3) {
        io::READL(name, TEXT_LENGTH);
        io::READL(definition, TEXT_LENGTH);
        name = core::trim(name);
    }
    // A blank name could never be substituted.
    if (io::NUM_ITEMS < 3 || name.empty()) {
        core::out_line("     Insufficient parameters for creation of a user-defined variable - see "
                       "\"HELP GVAR_USRVAR\".");
        return;
    }
    const int n = user_vars::NUM_USRVARS + 1;
    if (!substitute_user_variables(definition, n - 1)) refuse_too_long();

    // Room for entry n; entries 1..n-1 keep their places.  The tables grow
    // by half their size at a time, so that many definitions cost time in
    // proportion to their number.
    const bool room = user_vars::USRVAR_NAMES.is_allocated() && user_vars::USRVAR_FN.is_allocated() &&
                      USRVAR_NUM.is_allocated() && user_vars::USRVAR_NAMES.size() >= n &&
                      user_vars::USRVAR_FN.size() >= n && USRVAR_NUM.size() >= n;
    if (!room) {
        const int capacity = std::max(n, n - 1 + (n - 1) / 2 + 8);
        core::Array<std::string, 1> names(capacity), fns(capacity);
        core::Array<int, 1> nums(capacity);
        for (int i = 1; i <= n - 1; ++i) {
            names(i) = std::move(user_vars::USRVAR_NAMES(i));
            fns(i) = std::move(user_vars::USRVAR_FN(i));
            nums(i) = USRVAR_NUM(i);
        }
        user_vars::USRVAR_NAMES = std::move(names);
        user_vars::USRVAR_FN = std::move(fns);
        USRVAR_NUM = std::move(nums);
    }
    simplify_expression(definition);
    user_vars::USRVAR_NAMES(n) = name;
    user_vars::USRVAR_FN(n) = definition;
    user_vars::NUM_USRVARS = n;
    compile_expression(definition, USRVAR_NUM(n));
    refuse_unless_constant_evaluates(definition, USRVAR_NUM(n));
    core::out_line("     User-specified variable \"" + name + " = " + core::trim(definition) +
                   "\" created.");
}

} // namespace cfg
} // namespace mesh

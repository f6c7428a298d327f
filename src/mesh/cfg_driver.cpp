// Start-up driver: finds "tarno.cfg", finds and reads the mesh file that its
// mesh_file statement names, runs every statement of the configuration in
// file order, and then derives the element sizes, records the thread count
// and builds the mesh structures in their fixed order.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/hash.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "core/safe_file.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/cfg_internal.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/ti_vect.hpp"

namespace mesh {

core::Array<MESH_VERTEX, 1> MSH_NODES;
core::Array<MESH_ELEMENT, 1> MSH_ELEMS;

int NDIM = 0;
int NELEM = 0;
int NPEREL = 0;
int NB = 0;
int N_R = 0;
int NI = 0;
int NEL_NODES = 0;
bool HAS_INNER_NODES = false;

std::string MSH_FILENAME;
core::Array<int, 1> BNDRY_ID;
core::Array<int, 1> USR_DEF_NUM_U, USR_DEF_NUM_V, USR_DEF_NUM_W, USR_DEF_NUM_P, USR_DEF_NUM_S;
core::Array<std::string, 1> USR_DEF_FN_U, USR_DEF_FN_V, USR_DEF_FN_W, USR_DEF_FN_P, USR_DEF_FN_S;
core::Array<int, 1> BOUNDARY_FOR_CURVATURE;
core::Array<int, 1> KINK_ELEM, KINK_VERTEX;
core::Array<int, 1> USRVAR_NUM;

int INIT_FN_NUM_U = 0, INIT_FN_NUM_V = 0, INIT_FN_NUM_W = 0, INIT_FN_NUM_P = 0;
int INIT_SCALAR_FN_NUM = 0;
int LORENZ_FN_NUM_X = 0, LORENZ_FN_NUM_Y = 0;
int MOVREF_FN_NUM_U = 0, MOVREF_FN_NUM_V = 0, MOVREF_FN_NUM_W = 0;

std::string CFG_ERROR_TEXT;

namespace cfg {
core::Array<bool, 1> ISBNDRYDEFINED;
std::vector<int> KINK_ELEMS_READ;
bool SOLVE3D_WARNED = false;
std::vector<int> KINK_VERTICES_READ;
} // namespace cfg

namespace {

// A name that can be opened as a file.
bool file_exists(const std::string& name) {
    if (name.empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec);
}

[[noreturn]] void terminate_start_up() {
    core::out_line("     *****        Tarno terminating. *****");
    core::out_line();
    core::fatal_stop();
}

// Something other than a regular file at the name (a folder, a device, a
// pipe) ends start-up at once: it is no file to read, and asking for another
// name would take the commands that follow on the input for file names.
[[noreturn]] void refuse_not_a_file(const std::string& what, const std::string& name) {
    std::string why = core::not_a_regular_file(name);
    // (Across processes rank 0's view decides, and only its line is seen.)
    if (why.empty()) why = "it is not a regular file";
    core::out_line();
    core::out_line("     ***** ERROR! " + what + " \"" + core::trim(name) + "\" could not be opened (" + why +
                   "). *****");
    terminate_start_up();
}

// ---- the same case on every rank ----
// Across processes every rank reads the configuration and the mesh itself.
// Before any rank reads a line of either, each looks at what stands at the
// file's name and hashes its bytes, and the ranks compare what they found:
// rank 0's view decides the search as in one process (a name it does not
// find is asked for again, every rank taking the typed name), and a rank
// that finds no file it can read where rank 0 finds one, or other bytes
// than rank 0's, ends start-up on every rank with one line that names it.
// A rank that ran another case (a folder of its own, another machine's
// older copy) would give other results in silence, and one that stopped
// alone would leave the others waiting for it.  In one process nothing is
// hashed.
enum class Found { file, missing, not_a_file, unreadable };

struct FileView {
    Found found;
    std::uint64_t hash;
};

FileView look_at(const std::string& name) {
    if (!core::not_a_regular_file(name).empty()) return {Found::not_a_file, 0};
    if (!file_exists(name)) return {Found::missing, 0};
    if (!processes::several()) return {Found::file, 0};
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return {Found::unreadable, 0};
    core::Fnv1a hash;
    std::vector<unsigned char> piece(1 << 16);
    for (size_t n = 0; (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;) hash.bytes(piece.data(), n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return {failed ? Found::unreadable : Found::file, hash.get()};
}

std::string rank_of_run(int r) { return "Rank " + std::to_string(r) + " of " + std::to_string(processes::count()); }

// What rank 0 finds at the name, on every rank; where rank 0 finds the
// file, a rank that does not find the same bytes ends start-up on every
// rank.  `what` names the file in a sentence ("mesh file").
Found found_on_every_rank(const std::string& what, const std::string& name) {
    const FileView mine = look_at(name);
    if (!processes::several()) return mine.found;
    const std::uint64_t pair[2] = {static_cast<std::uint64_t>(mine.found), mine.hash};
    const std::vector<std::uint64_t> all = processes::values_of_every_rank(pair);
    const auto found_by = [&](int r) { return static_cast<Found>(all[2 * static_cast<size_t>(r)]); };
    if (found_by(0) != Found::file) return found_by(0);
    const std::string file = what + " \"" + core::trim(name) + "\"";
    for (int r = 1; r < processes::count(); ++r) {
        const Found f = found_by(r);
        std::string line;
        if (f != Found::file) {
            const char* why = f == Found::missing      ? "not found"
                              : f == Found::not_a_file ? "it is a folder or a device, not a file"
                                                       : "it could not be read";
            line = rank_of_run(r) + " cannot read the " + file + " (" + why + ")";
        } else if (all[2 * static_cast<size_t>(r) + 1] != all[1]) {
            const bool vowel = std::string_view("aeiou").find(what.front()) != std::string_view::npos;
            line = rank_of_run(r) + (vowel ? " read an " : " read a ") + file +
                   " other than rank 0's: every rank must read the same case";
        } else {
            continue;
        }
        core::out_line();
        core::out_line("     ***** ERROR! " + line + ". *****");
        terminate_start_up();
    }
    return Found::file;
}

// The first item of the next console line that holds one; the program stops
// when console input ends first.
std::string console_file_name(int length) {
    for (;;) {
        bool eof = false;
        io::READ_LINE(core::CONSOLE_IN, eof);
        if (eof) {
            core::out_line();
            core::out_line("     ***** ERROR! Console input ended while a file name was expected. *****");
            terminate_start_up();
        }
        if (io::NUM_ITEMS >= 1) break;
    }
    std::string name;
    io::READA(name, length);
    return name;
}

// Include files that the first pass left open are closed, so that the mesh
// file and the statement loop read their own files.
void close_open_include_files() {
    while (io::INCLUDE_LEVEL > 0) {
        core::unit_close(io::UNIT(io::INCLUDE_LEVEL));
        --io::INCLUDE_LEVEL;
    }
}

// Integer power for element sizes.
int ipow(int base, int exponent) {
    int r = 1;
    for (int k = 0; k < exponent; ++k) r *= base;
    return r;
}

bool include_on_every_rank(const std::string& name, bool opened);

} // namespace

bool cfg::opened_on_every_rank(bool opened, const std::string& what, const std::string& name) {
    if (!processes::several()) return opened;
    const std::uint64_t mine = opened ? 1 : 0;
    const std::vector<std::uint64_t> all = processes::values_of_every_rank(std::span<const std::uint64_t>(&mine, 1));
    if (all[0] == 0) return false;
    for (int r = 1; r < processes::count(); ++r) {
        if (all[static_cast<size_t>(r)] != 0) continue;
        core::out_line();
        core::out_line("     ***** ERROR! " + rank_of_run(r) + " could not open the " + what + " \"" + core::trim(name) +
                       "\". *****");
        terminate_start_up();
    }
    return true;
}

namespace {
// An include file of the configuration or the mesh: as those, on every rank.
bool include_on_every_rank(const std::string& name, bool opened) {
    const Found found = found_on_every_rank("include file", name);
    return cfg::opened_on_every_rank(opened && found == Found::file, "include file", name);
}
} // namespace

void GET_CFG_INFO() {
    parameters::DT = core::SP_0_01;
    io::INCLUDE_CHECK = processes::several() ? include_on_every_rank : nullptr;

    std::string CFG_FILENAME = "tarno.cfg";
    int unit = 1;
    io::FIND_IO(unit);

    // Configuration file search.
    Found found = Found::missing;
    for (;;) {
        found = found_on_every_rank("configuration file", CFG_FILENAME);
        if (found == Found::not_a_file) refuse_not_a_file("Configuration file", CFG_FILENAME);
        if (found != Found::missing) break;
        core::out_line("  Configuration file \"" + core::trim(CFG_FILENAME) + "\" not found.");
        core::out_line("  Please enter an alternative file name:");
        CFG_FILENAME = console_file_name(io::FILE_NAME_LENGTH);
    }
    // The case's own inputs are never replaced by a writer of the run.
    core::protect_input_file(CFG_FILENAME);
    const bool opened = found != Found::unreadable && core::unit_open_read(unit, CFG_FILENAME);
    if (!cfg::opened_on_every_rank(opened, "configuration file", CFG_FILENAME)) {
        core::out_line();
        core::out_line("     ***** ERROR! Configuration file \"" + core::trim(CFG_FILENAME) +
                       "\" could not be opened. *****");
        terminate_start_up();
    }

    core::out_line("   Seeking mesh file...");

    // From here on, for the rest of the run, lines without items are passed over.
    io::InputOptions options;
    options.SKIP = true;
    io::INPUT_OPTIONS(options);

    // First pass: the first mesh_file statement names the mesh.
    bool EOF_CFG = false;
    std::string CFG_KEYWD;
    for (;;) {
        io::READ_LINE(unit, EOF_CFG);
        io::READL(CFG_KEYWD, 80);
        if (CFG_KEYWD == "mesh_file") {
            io::READA(MSH_FILENAME, io::FILE_NAME_LENGTH);
            break;
        }
        if (EOF_CFG) {
            core::out_line("     *****");
            core::out_line("     ***** ERROR! No \"mesh_file\" statement in Tarno configuration file. *****");
            core::out_line("     *****        Tarno terminating.");
            core::out_line("     *****");
            core::fatal_stop();
        }
    }
    close_open_include_files();

    // Mesh file check: the name from the file and at most two typed names.
    for (int i = 1;; ++i) {
        found = found_on_every_rank("mesh file", MSH_FILENAME);
        if (found == Found::not_a_file) refuse_not_a_file("Mesh file", MSH_FILENAME);
        if (found != Found::missing) break;
        core::out_line();
        core::out_line("     ***** ERROR! Mesh file \"" + core::trim(MSH_FILENAME) + "\" not found. *****");
        if (i == 3) terminate_start_up();
        core::out_line();
        core::out_text("       Enter a new file name: ");
        io::READ_LINE(core::CONSOLE_IN, EOF_CFG);
        io::READA(MSH_FILENAME, io::FILE_NAME_LENGTH);
    }

    core::unit_rewind(unit);
    READ_MESH_FILE();
    check_mesh();

    core::out_line("   Processing configuration file \"" + core::trim(CFG_FILENAME) + "\"...");
    create_boundary_tables();

    // Statement loop: the whole file again, from its first line, from the
    // settings of a file without the statement.
    parameters::OUTFLOW_CONTINUITY = true;
    for (;;) {
        io::READ_LINE(unit, EOF_CFG);
        if (EOF_CFG) break;
        process_cfg_statement();
    }
    core::unit_close(unit);
    io::INCLUDE_CHECK = nullptr;

    finish_cfg_statements();
    build_start_up_structures();
}

void create_boundary_tables() {
    const int nb = parameters::NUM_BNDRYS;
    BNDRY_ID.allocate(core::Dim(0, nb));
    BNDRY_ID.fill(0);
    for (auto* a : {&USR_DEF_NUM_U, &USR_DEF_NUM_V, &USR_DEF_NUM_W, &USR_DEF_NUM_P, &USR_DEF_NUM_S}) {
        a->allocate(nb);
        a->fill(0);
    }
    for (auto* a : {&USR_DEF_FN_U, &USR_DEF_FN_V, &USR_DEF_FN_W, &USR_DEF_FN_P, &USR_DEF_FN_S})
        a->allocate(nb);
    cfg::ISBNDRYDEFINED.allocate(nb);
    if (!BOUNDARY_FOR_CURVATURE.is_allocated()) BOUNDARY_FOR_CURVATURE.allocate(0);
    cfg::ISBNDRYDEFINED.fill(false);
    cfg::KINK_ELEMS_READ.clear();
    cfg::SOLVE3D_WARNED = false;
    cfg::KINK_VERTICES_READ.clear();
}

void process_cfg_statement() {
    std::string CFG_KEYWD;
    io::READL(CFG_KEYWD, 80);
    if (CFG_KEYWD.compare(0, 4, "gvar") == 0) {
        if (CFG_KEYWD == "gvar_dt") cfg::statement_dt();
        else if (CFG_KEYWD == "gvar_rkv") cfg::statement_rkv();
        else if (CFG_KEYWD == "gvar_n") cfg::statement_n();
        else if (CFG_KEYWD == "gvar_solve3d") cfg::statement_solve3d();
        else if (CFG_KEYWD == "gvar_outflow_gradient") cfg::statement_outflow_gradient();
        else if (CFG_KEYWD == "gvar_ptol") cfg::statement_ptol();
        else if (CFG_KEYWD == "gvar_vtol") cfg::statement_vtol();
        else if (CFG_KEYWD == "gvar_curve") cfg::statement_curve();
        else if (CFG_KEYWD == "gvar_kink") cfg::statement_kink();
        else if (CFG_KEYWD == "gvar_init_field") cfg::statement_init_field();
        else if (CFG_KEYWD == "gvar_init_scalar_field") cfg::statement_init_scalar_field();
        else if (CFG_KEYWD == "gvar_lorenz") cfg::statement_lorenz();
        else if (CFG_KEYWD == "gvar_movref") cfg::statement_movref();
        else if (CFG_KEYWD == "gvar_usrvar") cfg::statement_usrvar();
        else if (CFG_KEYWD == "gvar_scalar_diff") cfg::statement_scalar_diff();
        else {
            core::out_line();
            core::out_line("     ***** WARNING: \"" + CFG_KEYWD +
                           "\" command is not recognised. Type \"HELP\" on Tarno command line for "
                           "assistance. *****");
            core::out_line();
        }
    } else if (CFG_KEYWD.compare(0, 4, "btag") == 0) {
        cfg::statement_btag();
    } else if (CFG_KEYWD == "mesh_file") {
        // named the mesh in the first pass
    } else {
        core::out_line();
        core::out_line("     ***** WARNING: Command \"" + CFG_KEYWD +
                       "\" in Tarno configuration file not recognized. *****");
        core::out_line();
    }
}

namespace {

// The condition a variable's digit of a boundary code names.
std::string condition_name(std::string_view var, int id) {
    for (const char* c : {"Dirichlet", "Neumann", "outlet", "symmetry"})
        if (THIS_ID(var, core::lower(c), id)) return c;
    return "none";
}

// Periodic sides pair the nodes of both sides into one: a pressure made
// periodic there while the velocity meets a wall or an inflow on the same
// sides joins what the velocity keeps apart, and the run goes on with a
// flow nobody set up.  Such a tag ends start-up, named.
void refuse_periodic_pressure_alone() {
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) {
        const int id = BNDRY_ID(b);
        if (!THIS_ID("p", "periodic", id)) continue;
        for (const char* var : {"u", "v", "w"}) {
            if (THIS_ID(var, "periodic", id)) continue;
            // w is solved only in some runs: on a 2D mesh a w left without a
            // condition is no fault.
            if (var[0] == 'w' && NDIM == 2 && (id / 1000) % 10 == 0) continue;
            core::out_line();
            core::out_line("     ***** ERROR! Boundary " + std::to_string(b) + " has a periodic pressure but its " +
                           var + "-velocity is not periodic (" + condition_name(var, id) + "). *****");
            core::out_line("     *****        Periodic sides need the velocity periodic too: \"btag " +
                           std::to_string(b) + " vel 4\" with \"btag " + std::to_string(b) + " p 4\". *****");
            terminate_start_up();
        }
    }
}

} // namespace

void finish_cfg_statements() {
    refuse_periodic_pressure_alone();
    for (int i = 1; i <= parameters::NUM_BNDRYS; ++i) {
        if (cfg::ISBNDRYDEFINED(i)) continue;
        core::out_line();
        core::out_line("     ***** NOTE: No boundary condition specified for boundary number " +
                       std::to_string(i) + ". *****");
        core::out_line("                 Either a zero-normal-gradient (Neumann) condition or an");
        core::out_line("                 axis condition (if on axis in a cylindrical-coordinate");
        core::out_line("                 computation) will be imposed naturally on this boundary.");
        core::out_line();
    }
    const int nk = parameters::NUM_KINKS;
    KINK_ELEM.allocate(nk);
    KINK_VERTEX.allocate(nk);
    for (int k = 1; k <= nk; ++k) {
        KINK_ELEM(k) = cfg::KINK_ELEMS_READ[static_cast<size_t>(k - 1)];
        // The statement names the vertex as the mesh line lists it.
        KINK_VERTEX(k) = stored_vertex_position(KINK_ELEM(k), cfg::KINK_VERTICES_READ[static_cast<size_t>(k - 1)]);
    }
}

void build_start_up_structures() {
    const int n = parameters::N;
    NPEREL = ipow(n, NDIM);
    NB = NPEREL - ipow(n - 2, NDIM);
    N_R = ipow(n, NDIM - 2);
    NI = NPEREL - NB;
    // Element-node vectors are numbered in 32 bits.
    const long long nel_nodes = static_cast<long long>(NELEM) * NPEREL;
    if (nel_nodes > INT_MAX) {
        core::out_line();
        core::out_line("     ***** ERROR! The mesh is too large: " + std::to_string(NELEM) + " elements of " +
                       std::to_string(NPEREL) + " nodes give " + std::to_string(nel_nodes) +
                       " element nodes, more than " + std::to_string(INT_MAX) + ". *****");
        terminate_start_up();
    }
    NEL_NODES = static_cast<int>(nel_nodes);
    HAS_INNER_NODES = NI > 0;
    core::out_line("     " + std::to_string(NPEREL) + " nodes per element (" + std::to_string(NI) +
                   " inner, " + std::to_string(NB) + " boundary).");

    XI.deallocate();
    WI.deallocate();
    DIJ.deallocate();
    XI.allocate(n);
    WI.allocate(n);
    DIJ.allocate(n, n);

    SET_PARALLELISATION_CONSTANTS();

    core::out_line("   Constructing mapping, derivative and Jacobian matrices...");

    // Build sequence; each step reads what the steps before it left.
    MAKE_ELEM_NUM_MAP(ELEM_NUM_MAP, NDIM, n);
    MAKE_LOCAL_SORT();
    MAKE_BMAP();
    gll::GET_GLL_PTS(XI, WI, DIJ);
    MAKE_DXIS();
    // Node coordinates, mapping derivatives and Jacobians.
    if (NDIM == 2)
        MAKE_JACOBIANS();
    else
        MAKE_JACOBIANS_3D();
    MAKE_VAR_BMAPS();       // per-variable boundary maps, numberings and report
    ti_vect::ALLOC_FLOW_VECTORS();  // the flow-field vectors

    cfg::ISBNDRYDEFINED.deallocate();
    cfg::KINK_ELEMS_READ.clear();
    cfg::KINK_VERTICES_READ.clear();
}

} // namespace mesh

// Text files for other tools: the nodal velocity and pressure of the base
// flow or of one perturbation field in the Semtex ASCII layout, and the list
// of mesh-point coordinates.
#include <algorithm>
#include <string>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace saveload {

namespace {

// Writes two kinds of plain text file, both made of 25-character columns. The field writer picks
// the base flow or one perturbation column and hands a small lookup to a shared element loop,
// which turns element and local node into output lines; the mesh writer walks the global geometry
// nodes directly. Both take a unit, open it, write every line while carrying one success flag, and
// report a failure only after closing.
constexpr int FIELD_WIDTH = 25;

// Pads on the left to the column width: 42 becomes 23 blanks and "42". The min keeps the unsigned
// subtraction from wrapping if the digits ever outgrew the column.
std::string integer_field(long value) {
    const std::string digits = std::to_string(value);
    return std::string(FIELD_WIDTH - std::min<size_t>(digits.size(), FIELD_WIDTH), ' ') + digits;
}

// The four values of one element node: u, v, w and p.
struct NodeValues {
    double u, v, w, p;
};

// Writes NELEM x N x N lines, the nodes of layer r = 1 of every element
// with p running fastest, from values(node, element).  False when a write
// failed.
template <class Values>
bool write_element_nodes(int unit, Values values) {
    const int n = parameters::N;
    bool ok = true;
    std::string line;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int q = 1; q <= n; ++q)
            for (int p = 1; p <= n; ++p) {
                // The callback gets the local node number, not p and q. With N = 3 an element
                // gives nine lines: p = 1..3 at q = 1, then at q = 2 and q = 3.
                const NodeValues v = values(mesh::ELEM_NUM_MAP(p, q, 1), e);
                line = core::g_field(v.u);
                line += core::g_field(v.v);
                line += core::g_field(v.w);
                line += core::g_field(v.p);
                // The write stands left of && so that it still runs after an earlier failure,
                // while ok stays false once lost.
                ok = core::unit_write_line(unit, line) && ok;
            }
    return ok;
}

} // namespace

void SAVE_SEMTEX_ASCII(const std::string& NAME, int FIELD) {
    // With NPERT 2, FIELD 5 becomes 2; with NPERT 0 it becomes 0, the base flow. A negative FIELD
    // stays negative and matches neither branch below, so the file is opened and closed without a
    // line.
    const int floq_mode = std::min(FIELD, parameters::NPERT);
    if (floq_mode == 0 && parameters::FOURIER_ACTIVE) {
        core::out_line("     Error: No base-flow vectors in SE/Fourier computations. Semtex ASCII file not written.");
        return;
    }
    const std::string file = core::trim(io::ADD_STRING_BEFORE_EXTENSION(core::trim(NAME), "_semtex_ascii"));
    int unit = 1;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, file)) {
        core::out_line("     Error! Error opening file " + file + ". \"SAVE\" routine terminating.");
        return;
    }
    bool ok = true;
    if (floq_mode == 0) {
        using namespace ti_vect;
        const bool w = parameters::WVEL_ACTIVE;
        ok = write_element_nodes(unit, [w](int j, int e) {
            // Each variable has its own global numbering, so the same (j, e) is looked up
            // separately for each. W_G3 and its numbering are touched only when WVEL is active.
            return NodeValues{U_G3(mesh::GLOBAL_NUMBER_U(j, e)), V_G3(mesh::GLOBAL_NUMBER_V(j, e)),
                              w ? W_G3(mesh::GLOBAL_NUMBER_W(j, e)) : 0.0, P_G(mesh::GLOBAL_NUMBER_P(j, e))};
        });
    } else if (floq_mode > 0) {
        using namespace floquet;
        const int k = floq_mode;
        ok = write_element_nodes(unit, [k](int j, int e) {
            return NodeValues{UP_G3(mesh::GLOBAL_NUMBER_U(j, e), k), VP_G3(mesh::GLOBAL_NUMBER_V(j, e), k),
                              WP_IMAG_G3(mesh::GLOBAL_NUMBER_W(j, e), k), PP_G(mesh::GLOBAL_NUMBER_P(j, e), k)};
        });
    }
    // Closing comes first in the condition, so the unit is closed even when a write has already
    // failed.
    if (!core::unit_close(unit) || !ok)
        core::out_line("     Error! Error writing file " + file + ". \"SAVE\" routine terminating.");
}

void WRITE_MESH_POINTS(const std::string& NAME) {
    // Leading blanks stay in the name that is opened but are dropped from the one printed.
    const std::string file = core::rtrim(NAME);
    const std::string shown = core::trim(NAME);
    const bool three_d = mesh::NDIM == 3;
    int unit = 1;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, file)) {
        core::out_line("     Error! Error opening file \"" + shown + "\". Mesh points not written.");
        return;
    }
    // 24 blanks and one letter fill a column, which lines the titles up with the right-aligned
    // values.
    const std::string blanks(FIELD_WIDTH - 1, ' ');
    std::string line = blanks + "n" + blanks + "x" + blanks + "y";
    if (three_d) line += blanks + "z";
    bool ok = core::unit_write_line(unit, line);
    core::out_line("     Writing mesh points to file \"" + shown + "\".");
    for (int i = 1; i <= mesh::NUMBER_X; ++i) {
        line = integer_field(i);
        line += core::g_field(mesh::GLOBAL_X(i));
        line += core::g_field(mesh::GLOBAL_Y(i));
        if (three_d) line += core::g_field(mesh::GLOBAL_Z(i));
        ok = core::unit_write_line(unit, line) && ok;
    }
    if (!core::unit_close(unit) || !ok)
        core::out_line("     Error! Error writing file \"" + shown + "\". Mesh points not written.");
}

void MATRIX_VISUALISATION() {}

} // namespace saveload

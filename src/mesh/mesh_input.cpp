// The mesh file: vertex count, vertex lines (x, y[, z], number), element
// count and element lines (number, 4 or 8 vertex numbers, 4 or 6 boundary
// tags, region).  Ten items per element line make a quadrilateral mesh,
// sixteen a hexahedral one.  Lines are stored at the position their number
// gives, so they may come in any order.
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "core/safe_file.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/cfg_internal.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

namespace {

// A fatal mesh error that belongs to no single line, in the frame of the
// element-line errors.
[[noreturn]] void mesh_box(const std::string& message) {
    core::out_line("     *****");
    core::out_line("     ***** ERROR!  " + message);
    core::out_line("     *****         Tarno terminating...");
    core::out_line("     *****");
    core::fatal_stop();
}

// The next item as an integer in lo..hi; otherwise the located report.
int read_in_range(int lo, int hi, const std::string& what) {
    int value = 0;
    io::READI(value);
    if (value < lo || value > hi) {
        std::string range = hi < lo ? "no valid value: the table is empty"
                                    : "expected " + std::to_string(lo) + " to " + std::to_string(hi);
        io::REPORT(what + " " + std::to_string(value) + " out of range (" + range + ")", true);
    }
    return value;
}

} // namespace

void READ_MESH_FILE() {
    core::out_line("   Processing mesh file \"" + core::trim(MSH_FILENAME) + "\"...");
    int MSH_FILE_UNIT = 1;
    io::FIND_IO(MSH_FILE_UNIT);
    core::protect_input_file(core::trim(MSH_FILENAME));
    const bool opened = core::unit_open_read(MSH_FILE_UNIT, core::trim(MSH_FILENAME));
    if (!cfg::opened_on_every_rank(opened, "mesh file", MSH_FILENAME)) {
        core::out_line();
        core::out_line("     ***** ERROR! Mesh file \"" + core::trim(MSH_FILENAME) +
                       "\" could not be opened. *****");
        core::out_line("     *****        Tarno terminating. *****");
        core::out_line();
        core::fatal_stop();
    }
    bool EOF_MSH_FILE = false;

    // The counts are not trusted: the lines are collected as they are read,
    // and the tables are created only once the file has shown that it holds
    // as many lines as its counts say.

    // Vertices.
    int NNODES = 0;
    io::READ_LINE(MSH_FILE_UNIT, EOF_MSH_FILE);
    io::READI(NNODES);
    core::out_line("     Number of mesh vertices = " + std::to_string(NNODES));
    if (NNODES < 0) io::REPORT("Number of mesh vertices must not be negative", true);
    struct VertexLine {
        int index;
        MESH_VERTEX at;
    };
    std::vector<VertexLine> vertex_lines;
    for (int k = 1; k <= NNODES; ++k) {
        io::READ_LINE(MSH_FILE_UNIT, EOF_MSH_FILE);
        if (EOF_MSH_FILE) {
            core::out_line("     Critical stop!  Mismatch in number of nodes in mesh file!");
            core::fatal_stop();
        }
        if (io::NUM_ITEMS != 3 && io::NUM_ITEMS != 4)
            io::REPORT("Vertex line " + std::to_string(k) + " of " + std::to_string(NNODES) +
                           " expected: x, y, (z,) and the vertex number, 3 or 4 items",
                       true);
        VertexLine v{};
        io::READF(v.at.X);
        io::READF(v.at.Y);
        if (io::NUM_ITEMS == 4) io::READF(v.at.Z);
        v.index = read_in_range(1, NNODES, "Vertex number");
        vertex_lines.push_back(v);
    }
    MSH_NODES.deallocate();
    MSH_NODES.allocate(NNODES);
    std::vector<bool> vertex_given(static_cast<size_t>(NNODES) + 1, false);
    for (const VertexLine& v : vertex_lines) {  // in file order: a later line wins
        MSH_NODES(v.index) = v.at;
        vertex_given[static_cast<size_t>(v.index)] = true;
    }
    std::vector<VertexLine>().swap(vertex_lines);

    // Elements.
    io::READ_LINE(MSH_FILE_UNIT, EOF_MSH_FILE);
    const bool count_line_missing = EOF_MSH_FILE;
    io::READI(NELEM);
    core::out_line("     Number of mesh elements = " + std::to_string(NELEM));
    if (NELEM < 1) {
        if (count_line_missing) mesh_box("Mesh file contains no elements.");
        io::REPORT("Number of mesh elements must be at least 1", true);
    }
    struct ElementLine {
        int index;
        MESH_ELEMENT element;
    };
    std::vector<ElementLine> element_lines;
    int first_items = 0;  // item count of the first element line
    for (int k = 1; k <= NELEM; ++k) {
        io::READ_LINE(MSH_FILE_UNIT, EOF_MSH_FILE);
        if (EOF_MSH_FILE && k < NELEM) {
            core::out_line("     Critical stop!  Mismatch in number of elements in mesh file!");
            core::fatal_stop();
        }
        int nv = 0, nt = 0;
        if (io::NUM_ITEMS == 10) {
            NDIM = 2;
            parameters::MESH_FILE_TYPE = 1;
            nv = 4;
            nt = 4;
        } else if (io::NUM_ITEMS == 16) {
            NDIM = 3;
            parameters::MESH_FILE_TYPE = 2;
            nv = 8;
            nt = 6;
        } else if (io::NUM_ITEMS == 8) {
            core::out_line("     *****");
            core::out_line("     ***** ERROR!  Mesh file appears to contain triangular elements:");
            core::out_line("     *****         In 2D, only quadrilateral elements are currently supported.");
            core::out_line("     *****         Tarno terminating...");
            core::out_line("     *****");
            core::fatal_stop();
        } else {
            core::out_line("     *****");
            core::out_line("     ***** ERROR!  Incorrect number of entries in an element definition in mesh file.");
            core::out_line("     *****         Tarno terminating...");
            core::out_line("     *****");
            core::fatal_stop();
        }
        if (first_items == 0) first_items = io::NUM_ITEMS;
        if (io::NUM_ITEMS != first_items)
            io::REPORT("Element line of " + std::to_string(io::NUM_ITEMS) +
                           " items in a mesh whose element lines have " + std::to_string(first_items),
                       true);
        ElementLine line{};
        line.index = read_in_range(1, NELEM, "Element number");
        MESH_ELEMENT& e = line.element;
        for (int j = 1; j <= nv; ++j) e.N(j) = read_in_range(1, NNODES, "Vertex number");
        for (int j = 1; j <= nt; ++j) {
            io::READI(e.B(j));
            if (e.B(j) < 0) io::REPORT("Negative boundary tag " + std::to_string(e.B(j)), true);
            if (e.B(j) > MAX_BOUNDARY_TAG)
                io::REPORT("Boundary tag " + std::to_string(e.B(j)) + " above the largest allowed, " +
                               std::to_string(MAX_BOUNDARY_TAG),
                           true);
            if (e.B(j) > parameters::NUM_BNDRYS) parameters::NUM_BNDRYS = e.B(j);
        }
        io::READI(e.REGION);
        element_lines.push_back(line);
    }
    MSH_ELEMS.deallocate();
    MSH_ELEMS.allocate(NELEM);
    std::vector<bool> element_given(static_cast<size_t>(NELEM) + 1, false);
    for (const ElementLine& line : element_lines) {
        MSH_ELEMS(line.index) = line.element;
        element_given[static_cast<size_t>(line.index)] = true;
    }
    std::vector<ElementLine>().swap(element_lines);
    core::unit_close(MSH_FILE_UNIT);

    // Every element position must be filled, and every vertex an element uses.
    for (int k = 1; k <= NELEM; ++k)
        if (!element_given[static_cast<size_t>(k)])
            mesh_box("Element " + std::to_string(k) + " is not defined in mesh file.");
    const int nv = NDIM == 3 ? 8 : 4;
    for (int k = 1; k <= NELEM; ++k)
        for (int j = 1; j <= nv; ++j) {
            const int v = MSH_ELEMS(k).N(j);
            if (!vertex_given[static_cast<size_t>(v)])
                mesh_box("Element " + std::to_string(k) + " uses vertex " + std::to_string(v) +
                         ", which is not defined in mesh file.");
        }
}

} // namespace mesh

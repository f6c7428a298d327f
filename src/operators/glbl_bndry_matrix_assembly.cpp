// Assembly of the global condensed boundary matrices from the element
// Schur complements.
#include "operators/glbl_bndry_matrix_assembly.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "input/io.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace glbl_bndry_matrix_assembly {

namespace {

thread_local std::vector<std::string>* held_reports = nullptr;

void report(std::string line) {
    if (held_reports) held_reports->push_back(std::move(line));
    else core::out_line(line);
}

// The fraction of the geometric mean of its row's and column's diagonal
// entries (in its element's block) at or below which an element entry is left
// out: the unit roundoff.  Such an entry is smaller than the rounding of the
// diagonals it joins, so leaving it out changes no solve beyond rounding; a
// larger one stays, however far it lies below the block's largest couplings
// (a stretched or flat element carries real couplings in its weak directions
// down to the rounding of the strong ones).  Both sides of the test scale
// alike with the unit of length and with the mass terms on the diagonal.
constexpr double DROP_FRACTION = 0x1p-53;

const char* const PREFIX_P = "         Pressure Laplace matrix has ";
const char* const PREFIX_VEL = "         Viscous diffusion Helmholtz matrix has ";
const char* const PREFIX_S = "         Scalar field viscous diffusion Helmholtz matrix has ";

// The occurrence lists of one variable and the map from (local boundary node
// j, element e) to its global dof: dofs[(j-1) + (e-1)*stride].
struct Numbering {
    const core::Array<int, 1>& nentries;
    const core::Array<int, 1>& indices;
    const core::Array<int, 1>& elem;
    const core::Array<int, 1>& node;
    const int* dofs;
    long stride;
};

// Dense accumulator of one block's current row with the list of the columns
// it holds, so that clearing and packing cost only the columns touched.
struct RowAccumulator {
    std::vector<double> sums;   // running sums, by column (index 0 unused)
    std::vector<char> present;  // column present in the current row
    std::vector<int> touched;   // columns present, in order of first arrival
    std::vector<int> cols_out;  // packed columns, ascending
    std::vector<double> vals_out;

    explicit RowAccumulator(int width)
        : sums(static_cast<size_t>(width) + 1, 0.0), present(static_cast<size_t>(width) + 1, 0) {}

    void add(int c, double a) {
        if (!present[static_cast<size_t>(c)]) {
            present[static_cast<size_t>(c)] = 1;
            touched.push_back(c);
        }
        sums[static_cast<size_t>(c)] += a;
    }
    void mark(int c) {
        if (!present[static_cast<size_t>(c)]) {
            present[static_cast<size_t>(c)] = 1;
            touched.push_back(c);
        }
    }
    // The number of present columns; clears them.
    long count_and_clear() {
        const long n = static_cast<long>(touched.size());
        for (const int c : touched) present[static_cast<size_t>(c)] = 0;
        touched.clear();
        return n;
    }
    // Packs the present columns in ascending order, then clears them.
    void pack_and_clear() {
        std::sort(touched.begin(), touched.end());
        cols_out.assign(touched.begin(), touched.end());
        vals_out.resize(touched.size());
        for (size_t k = 0; k < touched.size(); ++k) {
            const auto c = static_cast<size_t>(touched[k]);
            vals_out[k] = sums[c];
            sums[c] = 0.0;
            present[c] = 0;
        }
        touched.clear();
    }
};

// The square roots of the magnitudes of every element block's diagonal,
// node I of element E at (I-1) + (E-1)*NB: DROP_FRACTION times the product
// of the roots of an entry's row and column is its bound (a power of two, so
// the product is scaled exactly).  A diagonal entry that is not a finite
// number gives 0, so that it leaves out no entry of its row or column.
std::vector<double> diagonal_roots(std::span<const double> A) {
    const int NB = mesh::NB;
    const long block = static_cast<long>(NB) * NB;
    std::vector<double> roots(static_cast<size_t>(std::max(mesh::NELEM, 0)) * static_cast<size_t>(std::max(NB, 0)), 0.0);
    for (int E = 1; E <= mesh::NELEM; ++E) {
        const double* a = A.data() + (E - 1) * block;
        double* r = roots.data() + static_cast<long>(E - 1) * NB;
        for (int I = 0; I < NB; ++I) {
            const double d = std::fabs(a[I + static_cast<long>(I) * NB]);
            r[I] = std::isfinite(d) ? std::sqrt(d) : 0.0;
        }
    }
    return roots;
}

// Every contribution of the element blocks to row G_ROW that the assembly
// keeps, in its order: hh(column, value) for the free columns it stores
// (the upper triangle, all of them with the border), hd(column, value) for
// the Dirichlet ones.  An entry (I, J) of element E enters when its
// magnitude exceeds DROP_FRACTION times the geometric mean of the block's
// diagonal entries (I, I) and (J, J); a zero entry, and one that is not a
// number, never enters.
template <class HH, class HD>
void row_contributions(int G_ROW, std::span<const double> A, const std::vector<double>& roots, int NBNDRY,
                       int NMH, bool IS_EXTRA_ROW, const Numbering& num, HH&& hh, HD&& hd) {
    const int NB = mesh::NB;
    const long block = static_cast<long>(NB) * NB;
    const int first = num.indices(G_ROW);
    const int count = num.nentries(G_ROW);
    for (int K = 0; K < count; ++K) {
        const int E = num.elem(first + K);
        const int I = num.node(first + K);
        const double* row = A.data() + (E - 1) * block + (I - 1);
        const double* root = roots.data() + static_cast<long>(E - 1) * NB;
        const double row_root = root[I - 1];
        const int* dof = num.dofs + (E - 1) * num.stride;
        for (int J = 1; J <= NB; ++J) {
            const double a = row[(J - 1) * NB];
            if (!(std::fabs(a) > DROP_FRACTION * (row_root * root[J - 1]))) continue;
            const int G_COL = dof[J - 1];
            if (G_COL <= NMH) {
                if (G_COL >= G_ROW || IS_EXTRA_ROW) hh(G_COL, a);
            } else if (G_COL <= NBNDRY) {
                hd(G_COL - NMH, a);
            }
        }
    }
}

// The entries of each matrix, by the rules of the assembly below: a
// symbolic pass, so that the matrices are made at their final size (growing
// them would hold old and new storage at once, and trimming them a third
// copy, while the element blocks are still there).
struct EntryCounts {
    long hh = 0, hd = 0;
};

EntryCounts count_entries(std::span<const double> A, const std::vector<double>& roots, int NBNDRY, int NMH,
                          bool IS_EXTRA_ROW, const Numbering& num, RowAccumulator& hh, RowAccumulator& hd) {
    const int nrows = std::max(NMH, 0);
    EntryCounts n;
    for (int G_ROW = 1; G_ROW <= nrows; ++G_ROW) {
        hh.mark(G_ROW);
        row_contributions(
            G_ROW, A, roots, NBNDRY, NMH, IS_EXTRA_ROW, num, [&hh](int c, double) { hh.mark(c); },
            [&hd](int c, double) { hd.mark(c); });
        n.hh += hh.count_and_clear() + (IS_EXTRA_ROW ? 1 : 0);
        n.hd += hd.count_and_clear();
    }
    if (IS_EXTRA_ROW) n.hh += nrows + 1;
    return n;
}

// A capacity as an integer: at most the 32-bit range.
int capacity_of(long entries) { return static_cast<int>(std::min<long>(entries, INT_MAX)); }

void assemble(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD, std::span<const double> A, int NBNDRY,
              int NMH, bool IS_EXTRA_ROW, const Numbering& num, const char* prefix) {
    mat_ops::FLUSH_CSR(AHH);
    mat_ops::FLUSH_CSR(AHD);

    const int nrows = std::max(NMH, 0);
    const int n_hh = IS_EXTRA_ROW ? nrows + 1 : nrows;
    const int NUM_AHD_COLS = std::max(NBNDRY - NMH, 0);
    RowAccumulator hh(n_hh);
    RowAccumulator hd(NUM_AHD_COLS);
    const std::vector<double> roots = diagonal_roots(A);
    const EntryCounts entries = count_entries(A, roots, NBNDRY, NMH, IS_EXTRA_ROW, num, hh, hd);
    mat_ops::INIT_CSR(AHH, n_hh, capacity_of(entries.hh));
    mat_ops::INIT_CSR(AHD, nrows, capacity_of(entries.hd));
    // Rows are made in increasing order, so each is appended after the last.
    mat_ops::CSR_ROW_FILLER hh_rows(AHH);
    mat_ops::CSR_ROW_FILLER hd_rows(AHD);

    for (int G_ROW = 1; G_ROW <= nrows; ++G_ROW) {
        hh.mark(G_ROW);  // every row stores its diagonal
        row_contributions(
            G_ROW, A, roots, NBNDRY, NMH, IS_EXTRA_ROW, num, [&hh](int c, double a) { hh.add(c, a); },
            [&hd](int c, double a) { hd.add(c, a); });
        hh.pack_and_clear();
        if (IS_EXTRA_ROW) {
            // The border column, always present and always 1.0.
            hh.cols_out.push_back(n_hh);
            hh.vals_out.push_back(1.0);
        }
        hh_rows.set_row(G_ROW, hh.cols_out, hh.vals_out);
        if (!hd.touched.empty()) {
            hd.pack_and_clear();
            hd_rows.set_row(G_ROW, hd.cols_out, hd.vals_out);
        }
    }

    if (IS_EXTRA_ROW) {
        // The border row: 0.0 in columns 1..NMH-1, 1.0 in NMH and NMH + 1.
        std::vector<int> cols(static_cast<size_t>(n_hh));
        std::vector<double> vals(static_cast<size_t>(n_hh), 0.0);
        for (int c = 1; c <= n_hh; ++c) cols[static_cast<size_t>(c - 1)] = c;
        if (nrows >= 1) vals[static_cast<size_t>(nrows - 1)] = 1.0;
        vals[static_cast<size_t>(n_hh - 1)] = 1.0;
        hh_rows.set_row(n_hh, cols, vals);
    }
    hh_rows.finish();
    hd_rows.finish();

    mat_ops::TRIM_CSR(AHH);
    mat_ops::TRIM_CSR(AHD);

    if (mat_ops::REPORT_SETUP) report(fill_report(prefix, AHH, IS_EXTRA_ROW));
}

// The occurrence lists live for one assembly: made from the variable's
// numbering on entry, freed on return (the set-up keeps none).
struct VariableLists {
    mesh::OccurrenceLists lists;
    VariableLists(const core::Array<int, 2>& numbering, int count) {
        mesh::make_occurrence_lists(numbering, count, lists);
    }
    Numbering by_bmap(const core::Array<int, 1>& bmap) const {
        return {lists.nentries, lists.indices, lists.elem, lists.node, bmap.data(), mesh::NB};
    }
    Numbering by_numbering(const core::Array<int, 2>& numbering) const {
        return {lists.nentries, lists.indices, lists.elem, lists.node, numbering.data(), mesh::NPEREL};
    }
};

} // namespace

bool IS_BORDERED_PRESSURE(int NMD, double MODE_FREQ) {
    return NMD == 0 && !(std::fabs(MODE_FREQ) > core::SP_1EM11);
}

std::string fill_report(std::string_view prefix, const mat_ops::CSR_MATRIX& AHH, bool full_rows) {
    const int N = std::max(static_cast<int>(AHH.ROWINDEX.size()) - 1, 0);
    const int S = AHH.ROWINDEX.size() > 0 ? AHH.ROWINDEX(N + 1) - 1 : 0;
    const long NNZ = full_rows ? S : 2L * S - N;
    const double dN = N, dNNZ = static_cast<double>(NNZ);
    const double percent = N > 0 ? (100.0 * dNNZ) / (dN * dN) : 0.0;
    const double per_row = N > 0 ? dNNZ / dN : 0.0;
    return std::string(prefix) + std::to_string(NNZ) + " non-zeroes (" + io::NEAT_REAL_NUMBER(percent, 2) +
           "% filled); " + io::NEAT_REAL_NUMBER(per_row, 1) + " cells per row.";
}

void GLOBAL_LAPLACIAN_SCHUR_COMPL(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                  std::span<const double> A, int NBNDRY, int NMH, int NMD,
                                  double MODE_FREQ) {
    using namespace mesh;
    const VariableLists v(GLOBAL_NUMBER_P, NUMBER_P);
    assemble(AHH, AHD, A, NBNDRY, NMH, IS_BORDERED_PRESSURE(NMD, MODE_FREQ), v.by_numbering(GLOBAL_NUMBER_P),
             PREFIX_P);
}

void GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                       std::span<const double> A, int NBNDRY, int NMH,
                                       [[maybe_unused]] int NMD) {
    using namespace mesh;
    const VariableLists v(GLOBAL_NUMBER_U, NUMBER_U);
    assemble(AHH, AHD, A, NBNDRY, NMH, false, v.by_bmap(BMAP_U), PREFIX_VEL);
}

void GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_V(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                       std::span<const double> A, int NBNDRY, int NMH,
                                       [[maybe_unused]] int NMD) {
    using namespace mesh;
    const VariableLists v(GLOBAL_NUMBER_V, NUMBER_V);
    assemble(AHH, AHD, A, NBNDRY, NMH, false, v.by_bmap(BMAP_V), PREFIX_VEL);
}

void GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_W(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                       std::span<const double> A, int NBNDRY, int NMH,
                                       [[maybe_unused]] int NMD) {
    using namespace mesh;
    const VariableLists v(GLOBAL_NUMBER_W, NUMBER_W);
    assemble(AHH, AHD, A, NBNDRY, NMH, false, v.by_bmap(BMAP_W), PREFIX_VEL);
}

void GLOBAL_SCALAR_HELMHOLTZIAN_SCHUR_COMPL(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                            std::span<const double> A, int NBNDRY, int NMH,
                                            [[maybe_unused]] int NMD) {
    using namespace mesh;
    const VariableLists v(GLOBAL_NUMBER_S, NUMBER_S);
    assemble(AHH, AHD, A, NBNDRY, NMH, false, v.by_bmap(BMAP_S), PREFIX_S);
}

HeldReports::HeldReports(std::vector<std::string>& lines) : outer_(held_reports) { held_reports = &lines; }
HeldReports::~HeldReports() { held_reports = outer_; }

} // namespace glbl_bndry_matrix_assembly

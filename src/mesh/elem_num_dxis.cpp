// Reference derivative matrices of one element.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

// Square in the local nodes: multiplied by one element's node values, each matrix gives their
// derivative along q, p or r. Rows and columns are ELEM_NUM_MAP numbers, and a 2D run leaves the
// third matrix unfilled.
mat_ops::CSR_MATRIX DXI1_CSR;
mat_ops::CSR_MATRIX DXI2_CSR;
mat_ops::CSR_MATRIX DXI3_CSR;
core::Array<double, 2> DIJ_PAD;
int DIJ_PAD_ROWS = 0;
// PAD_POS takes a one-based local node to its zero-based place in the padded layout. PAD_SRC goes
// back, from a place plus one to a zero-based node, with -1 where the place is padding.
core::Array<int, 1> PAD_POS;
core::Array<int, 1> PAD_SRC;
PadRuns pad_runs;

namespace {

// pad_runs from PAD_POS: the transposed position of each local node, then
// the maximal runs in local order whose positions rise or fall by one.
void make_pad_runs(int n) {
    // Cleared before the test, so a 3D run or a size mismatch keeps no runs from an earlier call.
    pad_runs = PadRuns{};
    if (NDIM != 2 || n < 1 || PAD_POS.size() != static_cast<long>(n) * n) return;
    const int rows = DIJ_PAD_ROWS;
    const int count = n * n;
    std::vector<int> t(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const int at = PAD_POS(k + 1);
        // In 2D the place is (q - 1) * rows + p - 1, so remainder and quotient are p - 1 and q -
        // 1, and swapping them transposes it. With rows = 8, node p = 2, q = 3 has at = 17 and t =
        // 1 * 8 + 2 = 10.
        t[static_cast<std::size_t>(k)] = (at % rows) * rows + at / rows;
    }
    constexpr int SHORTEST = 4;
    for (int k = 0; k < count;) {
        int len = 1, step = 0;
        if (k + 1 < count) {
            const int d = t[static_cast<std::size_t>(k + 1)] - t[static_cast<std::size_t>(k)];
            if (d == 1 || d == -1) {
                step = d;
                while (k + len < count &&
                       t[static_cast<std::size_t>(k + len)] - t[static_cast<std::size_t>(k + len - 1)] == step)
                    ++len;
            }
        }
        // For n = 6 and rows = 8 the last node of the fourth edge, k = 19, has t = 8 and the next
        // four interior nodes have 9 to 12: one run of length 5. Shorter stretches go node by node
        // to the lone lists, so each k is recorded exactly once.
        if (len >= SHORTEST) {
            pad_runs.first_k.push_back(k);
            pad_runs.first_t.push_back(t[static_cast<std::size_t>(k)]);
            pad_runs.length.push_back(len);
            pad_runs.step.push_back(step);
        } else {
            for (int i = 0; i < len; ++i) {
                pad_runs.lone_k.push_back(k + i);
                pad_runs.lone_t.push_back(t[static_cast<std::size_t>(k + i)]);
            }
        }
        k += len;
    }
    pad_runs.n = n;
    pad_runs.rows = rows;
}

// Row i of the matrix of direction k (1: along q, 2: along p, 3: along r):
// the 1-D factors DIJ(own index, j) at the nodes of the line through node i,
// those above the drop bound, in ascending local node order.
class RowBuilder {
public:
    explicit RowBuilder(int n) : n_(n) {
        entries_.reserve(n);
        cols_.reserve(n);
        vals_.reserve(n);
    }

    void set_row(mat_ops::CSR_MATRIX& A, int direction, int i) {
        const int p = LOCAL_SORT_P(i);
        const int q = LOCAL_SORT_Q(i);
        const int r = NDIM == 3 ? LOCAL_SORT_R(i) : 1;
        const int row = ELEM_NUM_MAP(p, q, r);
        entries_.clear();
        for (int j = 1; j <= n_; ++j) {
            int node = 0;
            double value = 0.0;
            switch (direction) {
            case 1: node = ELEM_NUM_MAP(p, j, r); value = DIJ(q, j); break;
            case 2: node = ELEM_NUM_MAP(j, q, r); value = DIJ(p, j); break;
            default: node = ELEM_NUM_MAP(p, q, j); value = DIJ(r, j); break;
            }
            // Strictly above the bound; a NaN is not stored either.
            if (std::abs(value) > core::SP_1EM11) entries_.emplace_back(node, value);
        }
        // A line does not meet its nodes in ascending order: for n = 3 the line p = 1 visits nodes
        // 1, 5, 2, which are stored as 1, 2, 5 with their values moved along.
        std::sort(entries_.begin(), entries_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        cols_.clear();
        vals_.clear();
        for (const auto& [node, value] : entries_) {
            cols_.push_back(node);
            vals_.push_back(value);
        }
        mat_ops::SET_ROW_CSR(A, row, cols_, vals_);
    }

private:
    int n_;
    std::vector<std::pair<int, double>> entries_;
    std::vector<int> cols_;
    std::vector<double> vals_;
};

} // namespace

// Reads DIJ, ELEM_NUM_MAP and the LOCAL_SORT lists, so these must be made first.
void MAKE_DXIS() {
    const int n = parameters::N;
    // Rounds the column length up to a multiple of four, the extra rows staying zero: n = 5 gives
    // 8, n = 8 stays 8.
    DIJ_PAD_ROWS = (n + 3) / 4 * 4;
    DIJ_PAD.deallocate();
    DIJ_PAD.allocate(DIJ_PAD_ROWS, n);  // every entry 0.0
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) DIJ_PAD(i, j) = DIJ(i, j);
    PAD_POS.deallocate();
    PAD_SRC.deallocate();
    PAD_POS.allocate(NPEREL);
    PAD_SRC.allocate(static_cast<long>(DIJ_PAD_ROWS) * n * N_R);
    for (long t = 1; t <= PAD_SRC.size(); ++t) PAD_SRC(t) = -1;
    for (int r = 1; r <= N_R; ++r)
        for (int q = 1; q <= n; ++q)
            for (int p = 1; p <= n; ++p) {
                const int k = ELEM_NUM_MAP(p, q, r);
                PAD_POS(k) = ((r - 1) * n + q - 1) * DIJ_PAD_ROWS + p - 1;
                PAD_SRC(PAD_POS(k) + 1) = k - 1;
            }
    make_pad_runs(n);
    // A node line has n nodes, so no row can need more than n entries.
    const int capacity = n * NPEREL;
    RowBuilder rows(n);
    mat_ops::INIT_CSR(DXI1_CSR, NPEREL, capacity);
    mat_ops::INIT_CSR(DXI2_CSR, NPEREL, capacity);
    if (NDIM == 2) {
        mat_ops::FLUSH_CSR(DXI3_CSR);
        for (int i = 1; i <= NPEREL; ++i) rows.set_row(DXI1_CSR, 1, i);
        mat_ops::TRIM_CSR(DXI1_CSR);
        for (int i = 1; i <= NPEREL; ++i) rows.set_row(DXI2_CSR, 2, i);
        mat_ops::TRIM_CSR(DXI2_CSR);
        return;
    }
    mat_ops::INIT_CSR(DXI3_CSR, NPEREL, capacity);
    for (int i = 1; i <= NPEREL; ++i) {
        rows.set_row(DXI1_CSR, 1, i);
        rows.set_row(DXI2_CSR, 2, i);
        rows.set_row(DXI3_CSR, 3, i);
    }
    mat_ops::TRIM_CSR(DXI1_CSR);
    mat_ops::TRIM_CSR(DXI2_CSR);
    mat_ops::TRIM_CSR(DXI3_CSR);
}

} // namespace mesh

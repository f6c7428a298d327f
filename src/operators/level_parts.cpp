// The loose parts of a pressure system (see level_parts.hpp).
#include "operators/level_parts.hpp"

#include <algorithm>
#include <numeric>

namespace level_parts {

namespace {

// Union-find lookup: a dof that is its own parent in `up` is the root of its part. The caller may
// compare roots directly, but a root found earlier goes stale once it is joined to another.
int root_of(std::vector<int>& up, int d) {
    while (up[static_cast<std::size_t>(d)] != d) {
        const int next = up[static_cast<std::size_t>(d)];
        // Points d at its grandparent while walking, which shortens later lookups without changing
        // any root.
        up[static_cast<std::size_t>(d)] = up[static_cast<std::size_t>(next)];
        d = next;
    }
    return d;
}

} // namespace

// Dofs that share an element, directly or through a chain of elements, form one part. Parts with
// nothing to fix their level are numbered from 1 in order of their lowest row; PART and ELEMENT
// hold 0 for the others. Returns null when no part is loose.
std::shared_ptr<const mat_ops::LEVEL_PARTS> FIND_LEVEL_PARTS(std::span<const int> BMAP, int NELEM, int NB,
                                                             int NMH, int NBNDRY, bool BORDERED) {
    if (NMH < 2 || NB < 1 || NELEM < 1 || NBNDRY < NMH) return nullptr;
    const long positions = std::min<long>(static_cast<long>(BMAP.size()), static_cast<long>(NELEM) * NB);
    // Union of the dofs of every element (index 0 unused).
    std::vector<int> up(static_cast<std::size_t>(NBNDRY) + 1);
    std::iota(up.begin(), up.end(), 0);
    for (long e = 0; e * NB < positions; ++e) {
        int first = 0;
        for (long j = e * NB; j < std::min(positions, (e + 1) * NB); ++j) {
            const int d = BMAP[static_cast<std::size_t>(j)];
            if (d < 1 || d > NBNDRY) continue;
            if (first == 0) {
                first = root_of(up, d);
                continue;
            }
            const int r = root_of(up, d);
            if (r != first) {
                // The larger root joins the smaller: the same parts on every
                // process, whatever the order of the elements' dofs.
                const int lo = std::min(r, first), hi = std::max(r, first);
                up[static_cast<std::size_t>(hi)] = lo;
                // `first` must stay a root for the next dof. With element dofs 5, 3, 7: 3 becomes
                // the parent of 5 and `first` turns to 3, so 7 then joins 3.
                first = lo;
            }
        }
    }
    // A part whose level is fixed: one holding a Dirichlet row, or the
    // border's part (that of row NMH).
    std::vector<unsigned char> fixed(static_cast<std::size_t>(NBNDRY) + 1, 0);
    // Marks roots, so it must follow all the unions; a later join could leave the mark on a dof
    // that is no longer a root.
    for (int d = NMH + 1; d <= NBNDRY; ++d) fixed[static_cast<std::size_t>(root_of(up, d))] = 1;
    if (BORDERED) fixed[static_cast<std::size_t>(root_of(up, NMH))] = 1;
    auto levels = std::make_shared<mat_ops::LEVEL_PARTS>();
    levels->BORDERED = BORDERED;
    levels->PART.assign(static_cast<std::size_t>(NMH), 0);
    std::vector<int> number(static_cast<std::size_t>(NBNDRY) + 1, 0);  // loose part of a root
    for (int r = 1; r <= NMH; ++r) {
        const int root = root_of(up, r);
        if (fixed[static_cast<std::size_t>(root)]) continue;
        int& k = number[static_cast<std::size_t>(root)];
        if (k == 0) {
            levels->PIN.push_back(r);
            levels->ROWS.push_back(0);
            k = static_cast<int>(levels->PIN.size());
        }
        levels->PART[static_cast<std::size_t>(r) - 1] = k;
        levels->PIN[static_cast<std::size_t>(k) - 1] = r;  // rows rise: the last one stays
        ++levels->ROWS[static_cast<std::size_t>(k) - 1];
    }
    if (levels->PIN.empty()) return nullptr;
    levels->ELEMENT.assign(static_cast<std::size_t>(NELEM), 0);
    // One valid dof decides for its element, since the unions gave all of them the same root. An
    // element without one keeps 0.
    for (long e = 0; e * NB < positions; ++e)
        for (long j = e * NB; j < std::min(positions, (e + 1) * NB); ++j)
            if (const int d = BMAP[static_cast<std::size_t>(j)]; d >= 1 && d <= NBNDRY) {
                levels->ELEMENT[static_cast<std::size_t>(e)] = number[static_cast<std::size_t>(root_of(up, d))];
                break;
            }
    return levels;
}

// Doubles the diagonal entry of each pin row in place, so a second call on the same values would
// scale it again. Rows past the matrix and rows with no stored diagonal are left alone.
void PIN_LEVEL_PARTS(mat_ops::CSR_MATRIX& AHH, const mat_ops::LEVEL_PARTS& LEVELS) {
    const int rows = AHH.ROWINDEX.is_allocated() ? static_cast<int>(AHH.ROWINDEX.size()) - 1 : 0;
    for (const int r : LEVELS.PIN) {
        if (r > rows) continue;
        for (int p = AHH.ROWINDEX(r); p < AHH.ROWINDEX(r + 1); ++p)
            if (AHH.COL(p) == r) {
                AHH.VAL(p) *= 2.0;
                break;
            }
    }
}

// H is 1-based. MEANS needs one entry per loose part and returns the means before the shift, which
// LEVEL_SOLUTION takes. Values 1 and 3 with mean0 = 0 become -1 and 1, and MEANS holds 2.
void LEVEL_RIGHT_HAND_SIDE(double* H, int NMH, const mat_ops::LEVEL_PARTS& LEVELS, double* MEANS) {
    const std::size_t parts = LEVELS.PIN.size();
    std::fill(MEANS, MEANS + parts, 0.0);
    double sum0 = 0.0;
    long rows0 = 0;
    for (int r = 1; r <= NMH; ++r) {
        const int k = LEVELS.PART[static_cast<std::size_t>(r) - 1];
        if (k == 0) {
            sum0 += H[r];
            ++rows0;
        } else {
            MEANS[k - 1] += H[r];
        }
    }
    for (std::size_t k = 0; k < parts; ++k) MEANS[k] /= static_cast<double>(LEVELS.ROWS[k]);
    // With a border, loose parts are moved to the mean of the rows in part 0 instead of to zero.
    const double mean0 = LEVELS.BORDERED && rows0 > 0 ? sum0 / static_cast<double>(rows0) : 0.0;
    for (int r = 1; r <= NMH; ++r)
        if (const int k = LEVELS.PART[static_cast<std::size_t>(r) - 1]; k != 0) H[r] += mean0 - MEANS[k - 1];
}

// Leaves each pin row at minus its part's mean: with mean 2, a pin at 5 and another row at 7 shift
// by -7 to -2 and 0. MEANS is overwritten, so it must be filled again before another call.
void LEVEL_SOLUTION(double* X, int NMH, const mat_ops::LEVEL_PARTS& LEVELS, double* MEANS) {
    // The shifts first (in place of the means): a pin row is shifted with
    // its part.
    for (std::size_t k = 0; k < LEVELS.PIN.size(); ++k) MEANS[k] = -MEANS[k] - X[LEVELS.PIN[k]];
    for (int r = 1; r <= NMH; ++r)
        if (const int k = LEVELS.PART[static_cast<std::size_t>(r) - 1]; k != 0) X[r] += MEANS[k - 1];
}

} // namespace level_parts

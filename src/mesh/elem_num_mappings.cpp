// Mapping derivatives, inverse mapping derivatives and Jacobians of
// quadrilateral and hexahedral elements from their node coordinates.
//
// Derivatives are formed line by line (sum factorisation): the N values of a
// node line are gathered into a contiguous vector and multiplied by the 1-D
// differentiation matrix with one DGEMV.
#include "mesh/elem_num.hpp"

#include <atomic>

#include "platform/blas_lapack.hpp"

namespace mesh {

namespace {

// Direction of a node line: which tensor index runs along it.
enum class Along { Q, P, R };

// One derivative of one coordinate over every node line of one direction of
// element base/npe: out(node) = sum_j D1D(i, j) * in(line node j).
class LineDifferentiator {
public:
    // The matrix and the node map are held by reference and must outlive this object. The two line
    // buffers are allocated once here and reused for every line of every element.
    LineDifferentiator(int n, const core::Array<double, 2>& d1d, const core::Array<int, 3>& map)
        : n_(n), d1d_(d1d), map_(map), vec_in_(n > 0 ? n : 0), vec_out_(n > 0 ? n : 0) {}

    // base is the number of entries before the element, so with 9 nodes per element the second
    // element has base 9 and its local node 5 is entry 14. Lines of one direction share no node,
    // so each output entry of the element is written once per call.
    void run(Along along, long base, core::View1<const double> in, core::View1<double> out) {
        const int n3 = map_.extent(3);
        // Lines of xi1 and xi2: outer loop over the third index; lines of xi3:
        // outer loop over p, inner over q.
        for (int outer = 1; outer <= (along == Along::R ? n_ : n3); ++outer)
            for (int inner = 1; inner <= n_; ++inner) {
                // The nodes of a line are scattered in the local numbering (vertices first, then
                // edges, then the inside), so they are gathered here and the results scattered
                // back through the same map.
                for (int j = 1; j <= n_; ++j) vec_in_(j) = in(base + node(along, outer, inner, j));
                product();
                for (int j = 1; j <= n_; ++j) out(base + node(along, outer, inner, j)) = vec_out_(j);
            }
    }

private:
    // The two fixed indices change meaning with the direction: inner is p for a line along q, but
    // q for lines along p or r; outer is r, except for a line along r, where it is p.
    int node(Along along, int outer, int inner, int j) const {
        switch (along) {
        case Along::Q: return map_(inner, j, outer);  // NUM_MAP(P, j, R)
        case Along::P: return map_(j, inner, outer);  // NUM_MAP(j, Q, R)
        default: return map_(outer, inner, j);        // NUM_MAP(P, Q, j)
        }
    }
    // D1D is passed as a column-major N by N block with leading dimension N, so it must have
    // exactly N rows. With beta = 0 the old content of vec_out_ does not enter the result, and the
    // last argument is the length of the character argument.
    void product() {
        const char trans = 'N';
        const blas_int n = n_;
        const blas_int one = 1;
        const double alpha = 1.0;
        const double beta = 0.0;
        dgemv_(&trans, &n, &n, &alpha, d1d_.data(), &n, vec_in_.data(), &one, &beta,
               vec_out_.data(), &one, 1);
    }

    int n_;
    const core::Array<double, 2>& d1d_;
    const core::Array<int, 3>& map_;
    core::Array<double, 1> vec_in_;
    core::Array<double, 1> vec_out_;
};

} // namespace

// The derivative along q of x goes to D1_Z1 and of y to D2_Z1, those along p to D1_Z2 and D2_Z2.
// The views must cover NEL * N * N entries; with NEL or N below 1 the outputs are left untouched.
void MAKE_PHYS_PARA_MAPPINGS_2D(int NEL, int N, const core::Array<double, 2>& D1D,
                                const core::Array<int, 3>& NUM_MAP,
                                core::View1<const double> LOC_X, core::View1<const double> LOC_Y,
                                core::View1<double> D1_Z1, core::View1<double> D1_Z2,
                                core::View1<double> D2_Z1, core::View1<double> D2_Z2) {
    if (NEL < 1 || N < 1) return;
    // Kept as a long so that the element offsets below are also formed in long arithmetic and do
    // not overflow an int on large meshes.
    const long npe = static_cast<long>(N) * N;
    LineDifferentiator diff(N, D1D, NUM_MAP);
    for (int e = 1; e <= NEL; ++e) {
        const long base = (e - 1) * npe;
        diff.run(Along::Q, base, LOC_X, D1_Z1);
        diff.run(Along::Q, base, LOC_Y, D2_Z1);
        diff.run(Along::P, base, LOC_X, D1_Z2);
        diff.run(Along::P, base, LOC_Y, D2_Z2);
    }
}

namespace {
// Counts the calls that make Jacobians, in 2D and 3D together. A caller that keeps something
// derived from the mapping can store the value and compare it later to learn whether such a call
// has come between.
std::atomic<unsigned long> mapping_generation{0};
} // namespace

unsigned long MAPPING_GENERATION() { return mapping_generation.load(std::memory_order_acquire); }

// Inverts the 2 by 2 derivative matrix at each node. The length of JAC sets the number of nodes,
// so the other views need at least as many entries.
void MAKE_JAC_PARA_PHYS_2D(core::View1<const double> D1_Z1, core::View1<const double> D1_Z2,
                           core::View1<const double> D2_Z1, core::View1<const double> D2_Z2,
                           core::View1<double> JAC, core::View1<double> Z1_D1,
                           core::View1<double> Z1_D2, core::View1<double> Z2_D1,
                           core::View1<double> Z2_D2) {
    mapping_generation.fetch_add(1, std::memory_order_acq_rel);
    const long len = JAC.size();
    // The determinant comes first because the four loops below divide by it. With D1_Z1 = 2, D1_Z2
    // = 1, D2_Z1 = 0 and D2_Z2 = 3 it is 6, giving Z1_D1 = 0.5, Z1_D2 = -1/6, Z2_D1 = 0 in size
    // and Z2_D2 = 1/3.
    for (long i = 1; i <= len; ++i) JAC(i) = D1_Z1(i) * D2_Z2(i) - D1_Z2(i) * D2_Z1(i);
    for (long i = 1; i <= len; ++i) Z2_D2(i) = D1_Z1(i) / JAC(i);
    for (long i = 1; i <= len; ++i) Z2_D1(i) = -(D2_Z1(i) / JAC(i));
    for (long i = 1; i <= len; ++i) Z1_D2(i) = -(D1_Z2(i) / JAC(i));
    for (long i = 1; i <= len; ++i) Z1_D1(i) = D2_Z2(i) / JAC(i);
}

// Nine passes per element, one for each pair of coordinate and direction, all through the same
// line buffers. The offsets count N * N * N nodes per element.
void MAKE_PHYS_PARA_MAPPINGS_3D(int NEL, int N, const core::Array<double, 2>& D1D,
                                const core::Array<int, 3>& NUM_MAP,
                                core::View1<const double> LOC_X, core::View1<const double> LOC_Y,
                                core::View1<const double> LOC_Z,
                                core::View1<double> D1_Z1, core::View1<double> D1_Z2,
                                core::View1<double> D1_Z3, core::View1<double> D2_Z1,
                                core::View1<double> D2_Z2, core::View1<double> D2_Z3,
                                core::View1<double> D3_Z1, core::View1<double> D3_Z2,
                                core::View1<double> D3_Z3) {
    if (NEL < 1 || N < 1) return;
    const long npe = static_cast<long>(N) * N * N;
    LineDifferentiator diff(N, D1D, NUM_MAP);
    for (int e = 1; e <= NEL; ++e) {
        const long base = (e - 1) * npe;
        diff.run(Along::Q, base, LOC_X, D1_Z1);
        diff.run(Along::P, base, LOC_X, D1_Z2);
        diff.run(Along::R, base, LOC_X, D1_Z3);
        diff.run(Along::Q, base, LOC_Y, D2_Z1);
        diff.run(Along::P, base, LOC_Y, D2_Z2);
        diff.run(Along::R, base, LOC_Y, D2_Z3);
        diff.run(Along::Q, base, LOC_Z, D3_Z1);
        diff.run(Along::P, base, LOC_Z, D3_Z2);
        diff.run(Along::R, base, LOC_Z, D3_Z3);
    }
}

void MAKE_JAC_PARA_PHYS_3D(core::View1<const double> D1_Z1, core::View1<const double> D1_Z2,
                           core::View1<const double> D1_Z3, core::View1<const double> D2_Z1,
                           core::View1<const double> D2_Z2, core::View1<const double> D2_Z3,
                           core::View1<const double> D3_Z1, core::View1<const double> D3_Z2,
                           core::View1<const double> D3_Z3, core::View1<double> JAC,
                           core::View1<double> Z1_D1, core::View1<double> Z1_D2,
                           core::View1<double> Z1_D3, core::View1<double> Z2_D1,
                           core::View1<double> Z2_D2, core::View1<double> Z2_D3,
                           core::View1<double> Z3_D1, core::View1<double> Z3_D2,
                           core::View1<double> Z3_D3) {
    mapping_generation.fetch_add(1, std::memory_order_acq_rel);
    const long len = JAC.size();
    // Short names for the matrix to invert: the first digit is the physical coordinate, the second
    // the reference direction.
    const auto& a11 = D1_Z1;
    const auto& a12 = D1_Z2;
    const auto& a13 = D1_Z3;
    const auto& a21 = D2_Z1;
    const auto& a22 = D2_Z2;
    const auto& a23 = D2_Z3;
    const auto& a31 = D3_Z1;
    const auto& a32 = D3_Z2;
    const auto& a33 = D3_Z3;
    // Determinant by expansion along the first row, stored for all nodes before the inverse terms
    // use it.
    for (long i = 1; i <= len; ++i) {
        const double t1 = a11(i) * (a22(i) * a33(i) - a23(i) * a32(i));
        const double t2 = a12(i) * (a21(i) * a33(i) - a23(i) * a31(i));
        const double t3 = a13(i) * (a21(i) * a32(i) - a22(i) * a31(i));
        JAC(i) = (t1 - t2) + t3;
    }
    // Each inverse term is a cofactor over the determinant, with the indices exchanged: Zm_Dk
    // takes the cofactor of the entry in row k, column m. So Z1_D2 uses that of a21, which leaves
    // a12, a13, a32 and a33 and carries a minus sign.
    for (long i = 1; i <= len; ++i) Z1_D1(i) = (a22(i) * a33(i) - a23(i) * a32(i)) / JAC(i);
    // Subtracting from 0.0 instead of negating turns a zero quotient into +0.0, not -0.0.
    for (long i = 1; i <= len; ++i) Z1_D2(i) = 0.0 - (a12(i) * a33(i) - a13(i) * a32(i)) / JAC(i);
    for (long i = 1; i <= len; ++i) Z1_D3(i) = (a12(i) * a23(i) - a13(i) * a22(i)) / JAC(i);
    for (long i = 1; i <= len; ++i) Z2_D1(i) = 0.0 - (a21(i) * a33(i) - a23(i) * a31(i)) / JAC(i);
    for (long i = 1; i <= len; ++i) Z2_D2(i) = (a11(i) * a33(i) - a13(i) * a31(i)) / JAC(i);
    for (long i = 1; i <= len; ++i) Z2_D3(i) = 0.0 - (a11(i) * a23(i) - a13(i) * a21(i)) / JAC(i);
    for (long i = 1; i <= len; ++i) Z3_D1(i) = (a21(i) * a32(i) - a22(i) * a31(i)) / JAC(i);
    for (long i = 1; i <= len; ++i) Z3_D2(i) = 0.0 - (a11(i) * a32(i) - a12(i) * a31(i)) / JAC(i);
    for (long i = 1; i <= len; ++i) Z3_D3(i) = (a11(i) * a22(i) - a12(i) * a21(i)) / JAC(i);
}

} // namespace mesh

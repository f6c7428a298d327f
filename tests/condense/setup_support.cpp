/*
 * Puts one simulation case into the program's global state, then hands tests the pieces for
 * solving and checking one variable at a time. start_up clears the globals and reads a mesh and
 * configuration from temporary files; run_setup then runs MAKE_INV_MATRICES, and the solves fetch
 * that variable's operators through operator_set. Nothing is kept here between calls except
 * through the parameters, mesh and element globals, so a second start_up replaces the first case.
 * The remaining helpers turn a variable letter and a local node into coordinates, dofs and global
 * vectors.
 */
#include "setup_support.hpp"

#include "core/parameters.hpp"
#include "condense_support.hpp"
#include "config/config_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/static_condensation.hpp"
#include "platform/sparse_direct.hpp"

namespace setup_test {

namespace el = element;

void reset_run() {
    using namespace parameters;
    // These switches are globals that outlive a test, so each is set back explicitly; otherwise a
    // case that turned one on would change the next case run in the same process.
    AXISYMMETRIC = false;
    WVEL_ACTIVE = false;
    PERT_ACTIVE = false;
    FOURIER_ACTIVE = false;
    SCALAR_ACTIVE = false;
    NPERT = 0;
    NPLANES = 1;
    SEF_SPAN = 6.283185307179586;
    FLOQ_MODES.deallocate();
    ORDER_VELOCITY = 3;
    ORDER_SCALAR = 3;
    RKV = 100.0;
    DT = 0.005;
    SCALAR_DIFF = 1.0;
    PARALLEL_ELEMENT_LOOPS = true;
    for (auto* a : {&el::LE_B_FIELDS_P, &el::LE_I_FIELDS_P, &el::LE_C_FIELDS, &el::LE_CT_FIELDS,
                    &el::HE_B_FIELDS_U, &el::HE_I_FIELDS_U, &el::HE_B_FIELDS_V, &el::HE_I_FIELDS_V,
                    &el::HE_B_FIELDS_W, &el::HE_I_FIELDS_W, &el::HE_B_FIELDS_S, &el::HE_I_FIELDS_S,
                    &el::LC_INVLI_FIELDS_P, &el::LC_INVHI_FIELDS_U, &el::LC_INVHI_FIELDS_V,
                    &el::LC_INVHI_FIELDS_W, &el::LC_INVHI_FIELDS_S, &el::INVLI_LCT_FIELDS_P,
                    &el::INVHI_LCT_FIELDS_U, &el::INVHI_LCT_FIELDS_V, &el::INVHI_LCT_FIELDS_W,
                    &el::INVHI_LCT_FIELDS_S})
        a->deallocate();
    for (auto* a : {&el::INVLE_I_FIELDS_P, &el::INVHE_I_FIELDS_U, &el::INVHE_I_FIELDS_V, &el::INVHE_I_FIELDS_W,
                    &el::INVHE_I_FIELDS_S})
        a->deallocate();
    // The stores of an earlier case: factorisations released through a
    // rebuild over an empty range, then dropped.
    for (auto* h : {&el::HANDLE_LHH_FIELDS_P, &el::HANDLE_HHH_FIELDS_U, &el::HANDLE_HHH_FIELDS_V,
                    &el::HANDLE_HHH_FIELDS_W, &el::HANDLE_HHH_FIELDS_S})
        if (h->is_allocated())
            for (long k = h->lbound(1); k <= h->ubound(1); ++k) {
                // The release has to come before the deallocate loop below: it passes x.PT and
                // x.IPARM, which live inside the handle and are gone once the array is dropped.
                mat_ops::SOLVER_HANDLE& x = (*h)(k);
                // An unallocated IPARM marks a handle that was not set up, so there is nothing to
                // release and no parameter array to pass.
                if (!x.IPARM.is_allocated()) continue;
                int perm = 0, error = 0;
                // One dummy scalar fills both the right-hand side and the solution arguments; the
                // matrix arguments are null, as a release reads no matrix.
                double b = 0.0;
                sparse_direct::solver_entry(x.PT.data(), x.MAXFCT, x.MNUM, x.MTYPE, sparse_direct::PHASE_RELEASE,
                                            x.N, nullptr, nullptr, nullptr, &perm, x.NRHS, x.IPARM.data(),
                                            x.MSGLVL, &b, &b, error);
            }
    for (auto* h : {&el::HANDLE_LHH_FIELDS_P, &el::HANDLE_HHH_FIELDS_U, &el::HANDLE_HHH_FIELDS_V,
                    &el::HANDLE_HHH_FIELDS_W, &el::HANDLE_HHH_FIELDS_S})
        h->deallocate();
    for (auto* m : {&el::LHH_FIELDS_P, &el::LHD_FIELDS_P, &el::HHH_FIELDS_U, &el::HHD_FIELDS_U, &el::HHH_FIELDS_V,
                    &el::HHD_FIELDS_V, &el::HHH_FIELDS_W, &el::HHD_FIELDS_W, &el::HHH_FIELDS_S, &el::HHD_FIELDS_S})
        m->deallocate();
}


// Both resets come before GET_CFG_INFO, since a later reset_run would wipe out what the
// configuration has just set. The WorkDir object stays alive until the function returns, so both
// files are still there while they are read. cfg is appended after a complete line and needs its
// own line breaks between statements.
void start_up(const std::string& mesh_text, const std::string& cfg) {
    cfgtest::reset_start_up_state();
    reset_run();
    cfgtest::WorkDir dir;
    dir.write("case.msh", mesh_text);
    dir.write("tarno.cfg", "mesh_file case.msh\n" + cfg);
    cx::captured_lines(mesh::GET_CFG_INFO);
}

// m must be at least 1, as the coordinates are divided by it.
std::string square_mesh(int m) {
    // Node numbers start at 1 and run left to right, bottom row first. For m = 2, id(0, 0) = 1,
    // id(2, 0) = 3, id(0, 1) = 4 and id(2, 2) = 9.
    auto id = [m](int i, int j) { return 1 + i + (m + 1) * j; };
    std::string s = std::to_string((m + 1) * (m + 1)) + "\n";
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= m; ++i) {
            char line[96];
            // Seventeen significant digits let a double survive the trip through text unchanged.
            std::snprintf(line, sizeof line, "%.17g %.17g %d\n", static_cast<double>(i) / m,
                          static_cast<double>(j) / m, id(i, j));
            s += line;
        }
    s += std::to_string(m * m) + "\n";
    int e = 0;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            // The tags follow the corner order bottom, right, top, left, and 0 marks a side shared
            // with a neighbour. With m = 1 the single element touches all four sides and its line
            // reads "1 1 2 4 3 1 2 3 4 1".
            const int b1 = j == 0 ? 1 : 0, b2 = i == m - 1 ? 2 : 0, b3 = j == m - 1 ? 3 : 0, b4 = i == 0 ? 4 : 0;
            s += std::to_string(++e) + " " + std::to_string(id(i, j)) + " " + std::to_string(id(i + 1, j)) + " " +
                 std::to_string(id(i + 1, j + 1)) + " " + std::to_string(id(i, j + 1)) + " " + std::to_string(b1) +
                 " " + std::to_string(b2) + " " + std::to_string(b3) + " " + std::to_string(b4) + " 1\n";
        }
    return s;
}

std::string disc_mesh() {
    // The square root of one half, so that nodes 5 to 8 at (±c, ±c) lie at distance 1 from the
    // centre. Each outer element lists its two circle nodes first, which puts its boundary tag in
    // the first side slot.
    const std::string c = "0.70710678118654757";
    return "8\n"
           "-0.5 -0.5 1\n0.5 -0.5 2\n0.5 0.5 3\n-0.5 0.5 4\n"
           "-" + c + " -" + c + " 5\n" + c + " -" + c + " 6\n" + c + " " + c + " 7\n-" + c + " " + c + " 8\n"
           "5\n"
           "1 1 2 3 4 0 0 0 0 1\n"
           "2 5 6 2 1 1 0 0 0 1\n"
           "3 6 7 3 2 1 0 0 0 1\n"
           "4 7 8 4 3 2 0 0 0 1\n"
           "5 8 5 1 4 2 0 0 0 1\n";
}

Lines run_setup() { return cx::captured_lines(el::MAKE_INV_MATRICES); }

// The handle and the two matrices are already those of field k, while the last three inverse
// stores point to whole arrays that the solves slice by k. The pointers refer to module storage,
// so a set must not be used after reset_run. Any letter other than p, u, v or w selects the
// scalar.
OperatorSet operator_set(char var, int k) {
    using namespace element;
    switch (var) {
    case 'p':
        return {mesh::NUMBER_P, mesh::NBNDRY_P, NMD_FIELDS_P(k), NMH_FIELDS_P(k), &HANDLE_LHH_FIELDS_P(k),
                &LHH_FIELDS_P(k), &LHD_FIELDS_P(k), &INVLE_I_FIELDS_P, &LC_INVLI_FIELDS_P, &INVLI_LCT_FIELDS_P,
                &mesh::BMAP_P};
    case 'u':
        return {mesh::NUMBER_U, mesh::NBNDRY_U, NMD_FIELDS_U(k), NMH_FIELDS_U(k), &HANDLE_HHH_FIELDS_U(k),
                &HHH_FIELDS_U(k), &HHD_FIELDS_U(k), &INVHE_I_FIELDS_U, &LC_INVHI_FIELDS_U, &INVHI_LCT_FIELDS_U,
                &mesh::BMAP_U};
    case 'v': {
        const VelocityBlocks b = velocity_blocks(2);
        return {mesh::NUMBER_V, mesh::NBNDRY_V, NMD_FIELDS_V(k), NMH_FIELDS_V(k), &HANDLE_HHH_FIELDS_V(k),
                &HHH_FIELDS_V(k), &HHD_FIELDS_V(k), &b.INVHE_I, &b.LC_INVHI, &b.INVHI_LCT, &mesh::BMAP_V};
    }
    case 'w': {
        const VelocityBlocks b = velocity_blocks(3);
        return {mesh::NUMBER_W, mesh::NBNDRY_W, NMD_FIELDS_W(k), NMH_FIELDS_W(k), &HANDLE_HHH_FIELDS_W(k),
                &HHH_FIELDS_W(k), &HHD_FIELDS_W(k), &b.INVHE_I, &b.LC_INVHI, &b.INVHI_LCT, &mesh::BMAP_W};
    }
    default:
        return {mesh::NUMBER_S, mesh::NBNDRY_S, NMD_FIELDS_S(k), NMH_FIELDS_S(k), &HANDLE_HHH_FIELDS_S(k),
                &HHH_FIELDS_S(k), &HHD_FIELDS_S(k), &INVHE_I_FIELDS_S, &LC_INVHI_FIELDS_S, &INVHI_LCT_FIELDS_S,
                &mesh::BMAP_S};
    }
}

namespace {
std::span<const int> whole(const core::Array<int, 1>& a) {
    return {a.data(), static_cast<size_t>(a.size())};
}
// Passed as the last argument of both condensed solves; nothing reads it back.
double SOLVE_TIME_SINK = 0.0;
} // namespace

// soln is not resized here: the caller must give it its full length beforehand, for example that
// of a mass_load vector.
void solve_real(char var, int k, const std::vector<double>& rhs, std::vector<double>& soln) {
    const OperatorSet s = operator_set(var, k);
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(rhs.data(), static_cast<long>(rhs.size())),
        core::View1<double>(soln.data(), static_cast<long>(soln.size())), s.NUMBER, s.NBNDRY, s.NMD, s.NMH,
        mesh::NB, mesh::NI, mesh::NELEM, *s.handle, *s.AHH, *s.AHD, el::field_slice(*s.inv, k),
        el::field_slice(*s.lc_inv, k), el::field_slice(*s.inv_lct, k), whole(*s.bmap), SOLVE_TIME_SINK);
}

// Uses the same real-valued operators as solve_real; only the right-hand side and solution are
// complex.
void solve_complex(char var, int k, const std::vector<core::cplx>& rhs, std::vector<core::cplx>& soln) {
    const OperatorSet s = operator_set(var, k);
    static_condensation::STAT_COND_COMPLEX(
        core::View1<const core::cplx>(rhs.data(), static_cast<long>(rhs.size())),
        core::View1<core::cplx>(soln.data(), static_cast<long>(soln.size())), s.NUMBER, s.NBNDRY, s.NMD, s.NMH,
        mesh::NB, mesh::NI, mesh::NELEM, *s.handle, *s.AHH, *s.AHD, el::field_slice(*s.inv, k),
        el::field_slice(*s.lc_inv, k), el::field_slice(*s.inv_lct, k), whole(*s.bmap), SOLVE_TIME_SINK);
}

// Coordinates are stored element after element with j and e counted from 1: with NPEREL = 16, node
// 3 of element 2 is entry 19.
double node_x(int j, int e) { return mesh::LOCAL_X(static_cast<long>(e - 1) * mesh::NPEREL + j); }
double node_y(int j, int e) { return mesh::LOCAL_Y(static_cast<long>(e - 1) * mesh::NPEREL + j); }

int dof(char var, int j, int e) {
    switch (var) {
    case 'p': return mesh::GLOBAL_NUMBER_P(j, e);
    case 'u': return mesh::GLOBAL_NUMBER_U(j, e);
    case 'v': return mesh::GLOBAL_NUMBER_V(j, e);
    case 'w': return mesh::GLOBAL_NUMBER_W(j, e);
    default: return mesh::GLOBAL_NUMBER_S(j, e);
    }
}

static int number_of(char var) {
    switch (var) {
    case 'p': return mesh::NUMBER_P;
    case 'u': return mesh::NUMBER_U;
    case 'v': return mesh::NUMBER_V;
    case 'w': return mesh::NUMBER_W;
    default: return mesh::NUMBER_S;
    }
}

// Contributions are added because a dof shared by several elements collects a part from each. Dofs
// count from 1, hence the shift by one into the vector. Dirichlet dofs get their sums too.
std::vector<double> mass_load(char var, const std::function<double(double, double)>& f) {
    std::vector<double> b(static_cast<size_t>(number_of(var)), 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            b[static_cast<size_t>(dof(var, j, e) - 1)] +=
                el::WE(static_cast<long>(e - 1) * mesh::NPEREL + j) * f(node_x(j, e), node_y(j, e));
    return b;
}

// Values are assigned, not added, so a shared dof keeps what the last element visited wrote. That
// makes no difference where its nodes coincide, but on a periodic mesh one dof can have two
// positions, and f should then agree at both.
std::vector<double> nodal(char var, const std::function<double(double, double)>& f) {
    std::vector<double> v(static_cast<size_t>(number_of(var)), 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) v[static_cast<size_t>(dof(var, j, e) - 1)] = f(node_x(j, e), node_y(j, e));
    return v;
}

} // namespace setup_test

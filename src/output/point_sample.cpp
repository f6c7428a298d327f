/*
 * Samples the flow at one physical point and turns the result into a line of a text data file. The
 * point is located once as an element and a parametric position; nodal values of that element are
 * gathered, differentiated on the element and interpolated to that position to fill a record. The
 * strain rate is then derived from the record's gradients, and header and data line are built
 * separately from the same run settings, so their columns have to be kept in step. Mesh, solution
 * fields and settings are read from shared module state, which must be set up before a call.
 */
#include "output/point_sample.hpp"

#include <array>
#include <vector>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "output/data_file.hpp"
#include "operators/mat_ops.hpp"
#include "operators/spatial_derivs.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace ptcl_tracking {

namespace {

using core::View1;

// Right-aligns a name in 25 characters: "t" gets 24 blanks in front. A longer name is kept whole,
// which would push the columns after it to the right.
std::string title(std::string_view name) {
    std::string t(name);
    if (t.size() < 25) t.insert(0, 25 - t.size(), ' ');
    return t;
}

// Nodal values of one variable on element e through its numbering.
void gather(const core::Array<int, 2>& numbering, View1<const double> field, int e, std::vector<double>& loc) {
    // The numbering is 1-based and loc is 0-based. loc is indexed, not resized, so it must already
    // hold NPEREL entries.
    for (int j = 1; j <= mesh::NPEREL; ++j) loc[static_cast<size_t>(j - 1)] = field(numbering(j, e));
}

} // namespace

// False in 3D even though w exists there, so code that needs w in either case tests the dimension
// as well.
bool SAMPLE_HAS_SWIRL() { return mesh::NDIM == 2 && parameters::WVEL_ACTIVE; }

// Returns false with REC untouched when no element contains the point; otherwise REC is reset and
// refilled.
bool SAMPLE_RECORD_AT(int FIELD, double X, double Y, double Z, SampleRecord& REC) {
    using namespace parameters;
    const int ndim = mesh::NDIM;
    // A FIELD outside 1..NPERT selects the base flow: with NPERT = 2, both 0 and 3 give pert = 0.
    const int pert = (FIELD >= 1 && FIELD <= NPERT) ? FIELD : 0;
    if (pert >= 1) {
        core::out_line("     #");
        core::out_line("     # Warning: this feature is not completely implemented - if the specified function contains");
        core::out_line("     #          z-gradients it may not be correctly evaluated.");
        core::out_line("     #");
    }
    // The views handed to the search cover ndim entries only, so Z plays no part in locating a
    // point in 2D.
    std::array<double, 3> point = {X, Y, Z};
    std::array<double, 3> para = {0.0, 0.0, 0.0};
    int elem = 0;
    domain_interp::FIND_PARA_COORDS(
        mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(), View1<const double>(point.data(), ndim),
        View1<double>(para.data(), ndim), elem, mesh::Z1D1.view(), mesh::Z1D2.view(),
        ndim == 3 ? mesh::Z1D3.view() : View1<const double>{}, mesh::Z2D1.view(), mesh::Z2D2.view(),
        ndim == 3 ? mesh::Z2D3.view() : View1<const double>{}, ndim == 3 ? mesh::Z3D1.view() : View1<const double>{},
        ndim == 3 ? mesh::Z3D2.view() : View1<const double>{}, ndim == 3 ? mesh::Z3D3.view() : View1<const double>{},
        {}, {}, {}, std::nullopt, domain_interp::NEAR_WALL_TOL);
    // Elements count from 1, so an elem still at 0 means the search found none. Leaving here keeps
    // the gathers below from indexing with element 0.
    if (elem == 0) return false;

    const size_t npe = static_cast<size_t>(mesh::NPEREL);
    std::vector<double> u_loc(npe), v_loc(npe), w_loc(npe), s_loc(npe), p_loc(npe), deriv(npe);
    const View1<const double> at(para.data(), ndim);
    // Every quantity is interpolated at the same parametric point, so the search is not repeated
    // per variable.
    const auto interp = [&](const std::vector<double>& vals) {
        double r = 0.0;
        domain_interp::ELEMENTAL_INTERP(at, View1<const double>(vals.data(), static_cast<long>(npe)), r);
        return r;
    };
    using Op = void (*)(int, std::span<const double>, std::span<double>);
    // Differentiates at the nodes first, then interpolates the nodal derivatives to the point.
    // deriv is scratch space overwritten by each call, so only the returned number may be kept.
    const auto grad = [&](Op op, const std::vector<double>& vals) {
        op(elem, vals, deriv);
        return interp(deriv);
    };
    const bool scalar = SCALAR_ACTIVE;
    // The swirl of a 2D run: the base flow's w, or a perturbation field's
    // real w (the w of its TECP file).
    const bool swirl = ndim == 2 && SAMPLE_HAS_SWIRL();
    if (pert == 0) {
        gather(mesh::GLOBAL_NUMBER_U, ti_vect::U_G3.view(), elem, u_loc);
        gather(mesh::GLOBAL_NUMBER_V, ti_vect::V_G3.view(), elem, v_loc);
        if (ndim == 3 || swirl) gather(mesh::GLOBAL_NUMBER_W, ti_vect::W_G3.view(), elem, w_loc);
        if (scalar) gather(mesh::GLOBAL_NUMBER_S, ti_vect::S_G3.view(), elem, s_loc);
    } else {
        gather(mesh::GLOBAL_NUMBER_U, floquet::UP_G3.col(pert), elem, u_loc);
        gather(mesh::GLOBAL_NUMBER_V, floquet::VP_G3.col(pert), elem, v_loc);
        if (swirl) gather(mesh::GLOBAL_NUMBER_W, floquet::WP_G3.col(pert), elem, w_loc);
        if (scalar) gather(mesh::GLOBAL_NUMBER_S, floquet::SP_G3.col(pert), elem, s_loc);
    }
    // Clears values of an earlier sample. Entries that do not apply to this run, such as the z
    // derivatives in 2D, keep their defaults.
    REC = SampleRecord{};
    REC.U = interp(u_loc);
    REC.V = interp(v_loc);
    if (ndim == 3 || swirl) REC.W = interp(w_loc);
    if (scalar) REC.S = interp(s_loc);
    if (pert == 0)
        gather(mesh::GLOBAL_NUMBER_P, ti_vect::P_G.view(), elem, p_loc);
    else
        gather(mesh::GLOBAL_NUMBER_P, floquet::PP_G.col(pert), elem, p_loc);
    // The base flow's total pressure; perturbations carry no mean gradient.
    REC.P = interp(p_loc);
    // Applied after interpolation, with the physical coordinates of the point itself rather than
    // those of the nodes; z counts as 0 in 2D.
    if (pert == 0) REC.P = parameters::total_pressure(REC.P, X, Y, ndim == 3 ? Z : 0.0);

    REC.DUDX = grad(spatial_derivs::DDX_REAL, u_loc);
    REC.DUDY = grad(spatial_derivs::DDY_REAL, u_loc);
    REC.DVDX = grad(spatial_derivs::DDX_REAL, v_loc);
    REC.DVDY = grad(spatial_derivs::DDY_REAL, v_loc);
    if (ndim == 3) {
        REC.DUDZ = grad(spatial_derivs::DDZ, u_loc);
        REC.DVDZ = grad(spatial_derivs::DDZ, v_loc);
        REC.DWDX = grad(spatial_derivs::DDX_REAL, w_loc);
        REC.DWDY = grad(spatial_derivs::DDY_REAL, w_loc);
        REC.DWDZ = grad(spatial_derivs::DDZ, w_loc);
    } else if (swirl) {
        // w varies only in the plane here, so there is no z derivative to take.
        REC.DWDX = grad(spatial_derivs::DDX_REAL, w_loc);
        REC.DWDY = grad(spatial_derivs::DDY_REAL, w_loc);
    }
    if (scalar) {
        REC.DSDX = grad(spatial_derivs::DDX_REAL, s_loc);
        REC.DSDY = grad(spatial_derivs::DDY_REAL, s_loc);
        if (ndim == 3) REC.DSDZ = grad(spatial_derivs::DDZ, s_loc);
    }
    return true;
}

// Builds the symmetric part of the velocity gradient and passes it on. For a 2D shear with DUDY =
// 2 and the other gradients 0, a is 1 and the matrix is {0, 1, 1, 0}. In 2D the gradients of a
// swirl component do not enter.
double STRAIN_RATE_OF(const SampleRecord& R, int NDIM) {
    double sr = 0.0;
    if (NDIM == 3) {
        const double a = 0.5 * (R.DUDY + R.DVDX), b = 0.5 * (R.DUDZ + R.DWDX), c = 0.5 * (R.DVDZ + R.DWDY);
        // The matrix is symmetric, so listing it by rows or by columns gives the same array.
        const std::array<double, 9> m = {R.DUDX, a, b, a, R.DVDY, c, b, c, R.DWDZ};
        mat_ops::GET_STRAIN_RATE('N', 3, m, sr);
    } else {
        const double a = 0.5 * (R.DUDY + R.DVDX);
        const std::array<double, 4> m = {R.DUDX, a, a, R.DVDY};
        mat_ops::GET_STRAIN_RATE('N', 2, m, sr);
    }
    return sr;
}

// The names must follow the order of the values in SAMPLE_LINE under the same settings: a column
// added to one has to be added to the other at the same place.
std::string SAMPLE_HEADER(bool with_particle_id) {
    const bool axi = parameters::AXISYMMETRIC;
    std::vector<std::string_view> names;
    if (mesh::NDIM == 3) {
        names = {"t", "x", "y", "z", "u", "v", "w", "du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy", "dv/dz",
                 "dw/dx", "dw/dy", "dw/dz", "strain_rate_mag", "p"};
        if (parameters::SCALAR_ACTIVE) names.insert(names.end(), {"s", "ds/dx", "ds/dy", "ds/dz"});
    } else if (axi) {
        // Axisymmetric runs change the titles, not the values: X stands under z, Y under r, and U
        // and V under u_z and u_r.
        if (SAMPLE_HAS_SWIRL())
            names = {"t", "z", "r", "u_z", "u_r", "u_theta", "d(u_z)/dz", "d(u_z)/dr", "d(u_r)/dz", "d(u_r)/dr",
                     "d(u_theta)/dz", "d(u_theta)/dr", "strain_rate_mag", "p"};
        else
            names = {"t", "z", "r", "u_z", "u_r", "d(u_z)/dz", "d(u_z)/dr", "d(u_r)/dz", "d(u_r)/dr",
                     "strain_rate_mag", "p"};
        if (parameters::SCALAR_ACTIVE) names.insert(names.end(), {"s", "ds/dz", "ds/dr"});
    } else {
        if (SAMPLE_HAS_SWIRL())
            names = {"t", "x", "y", "u", "v", "w", "du/dx", "du/dy", "dv/dx", "dv/dy", "dw/dx", "dw/dy",
                     "strain_rate_mag", "p"};
        else
            names = {"t", "x", "y", "u", "v", "du/dx", "du/dy", "dv/dx", "dv/dy", "strain_rate_mag", "p"};
        if (parameters::SCALAR_ACTIVE) names.insert(names.end(), {"s", "ds/dx", "ds/dy"});
    }
    // The ID title comes last, after any scalar columns, as the ID does in the data line.
    if (with_particle_id) names.push_back("particle_ID");
    std::string line;
    for (auto n : names) line += title(n);
    return line;
}

// Counterpart of SAMPLE_HEADER. In 3D there are 18 values, 4 more with the scalar and one more
// with a particle ID, 23 columns at most; a 2D run without swirl starts from 11, with swirl from
// 14.
std::string SAMPLE_LINE(double X, double Y, double Z, const SampleRecord& R, double SR,
                        std::optional<int> PARTICLE_ID) {
    std::vector<double> vals;
    if (mesh::NDIM == 3) {
        vals = {parameters::TIME, X, Y, Z, R.U, R.V, R.W, R.DUDX, R.DUDY, R.DUDZ, R.DVDX, R.DVDY, R.DVDZ,
                R.DWDX, R.DWDY, R.DWDZ, SR, R.P};
        if (parameters::SCALAR_ACTIVE) vals.insert(vals.end(), {R.S, R.DSDX, R.DSDY, R.DSDZ});
    } else if (SAMPLE_HAS_SWIRL()) {
        // One branch serves plane and axisymmetric runs, because their columns differ in title
        // only.
        vals = {parameters::TIME, X, Y, R.U, R.V, R.W, R.DUDX, R.DUDY, R.DVDX, R.DVDY, R.DWDX, R.DWDY, SR, R.P};
        if (parameters::SCALAR_ACTIVE) vals.insert(vals.end(), {R.S, R.DSDX, R.DSDY});
    } else {
        vals = {parameters::TIME, X, Y, R.U, R.V, R.DUDX, R.DUDY, R.DVDX, R.DVDY, SR, R.P};
        if (parameters::SCALAR_ACTIVE) vals.insert(vals.end(), {R.S, R.DSDX, R.DSDY});
    }
    std::string line;
    for (double v : vals) line += core::g_field(v);
    // The ID is written as an integer, padded like a title so that it lines up under its heading.
    // Presence is tested, not value, so an ID of 0 is printed too.
    if (PARTICLE_ID) line += title(std::to_string(*PARTICLE_ID));
    return line;
}

// Samples, derives the strain rate and appends one line. A point outside the domain returns before
// the file is touched.
SampleOutcome GET_SAMPLED_POINT(int FIELD_NUM, std::string_view FILENAME, double X, double Y, double Z,
                                std::optional<int> PARTICLE_ID) {
    SampleRecord rec;
    if (!SAMPLE_RECORD_AT(FIELD_NUM, X, Y, Z, rec)) {
        core::out_line("     ***** Warning: Point outside domain - point data not written to file. *****");
        return SampleOutcome::OUTSIDE;
    }
    const double sr = STRAIN_RATE_OF(rec, mesh::NDIM);
    const std::string lines[] = {SAMPLE_LINE(X, Y, Z, rec, sr, PARTICLE_ID)};
    // Particle sampling reports a file that cannot be written itself.
    const std::string_view not_written = PARTICLE_ID ? "" : "Point data not written.";
    // The header takes its ID column from the same optional as the line, so the two agree within a
    // call. Calls with and without an ID produce different columns and should not share a file.
    if (data_file::append(FILENAME, SAMPLE_HEADER(PARTICLE_ID.has_value()), lines, {.what = {}, .not_written = not_written}))
        return SampleOutcome::WRITTEN;
    return SampleOutcome::FILE_ERROR;
}

} // namespace ptcl_tracking

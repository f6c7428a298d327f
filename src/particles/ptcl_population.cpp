/*
 * Fills the two point sets of the tracker, the particles and the injectors, both held as an
 * element number plus coordinates within it. Seeding lays a uniform grid over the bounding box of
 * the mesh, locates each grid point through a bucket search built once per call, and swaps the
 * hits in as the whole particle set. Injectors are read from a text file and located one by one
 * with the direct search. Points that fall in no element are dropped on both paths, so the stored
 * counts can be smaller than the requested ones.
 */
#include "particles/ptcl_population.hpp"

#include <array>
#include <cmath>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "particles/ptcl_state.hpp"

namespace ptcl_tracking {

namespace {

using core::View1;
using namespace ptcl_tracking_data;

// Locates the physical point (NDIM coordinates) in the mesh: its element
// (0 when none) and parametric coordinates.
int locate(const double* point, double* para) {
    const int ndim = mesh::NDIM;
    const bool hex = ndim == 3;
    int e = 0;
    // On quadrilaterals the matrices of the third direction are passed as empty views, and only
    // the first two entries of point and para are handed over.
    domain_interp::FIND_PARA_COORDS(
        mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(), View1<const double>(point, ndim),
        View1<double>(para, ndim), e, mesh::Z1D1.view(), mesh::Z1D2.view(),
        hex ? mesh::Z1D3.view() : View1<const double>{}, mesh::Z2D1.view(), mesh::Z2D2.view(),
        hex ? mesh::Z2D3.view() : View1<const double>{}, hex ? mesh::Z3D1.view() : View1<const double>{},
        hex ? mesh::Z3D2.view() : View1<const double>{}, hex ? mesh::Z3D3.view() : View1<const double>{});
    return e;
}

// The first entry sets both bounds, so no sentinel values are needed; an empty array gives 0 and
// 0.
void extent(const core::Array<double, 1>& a, double& lo, double& hi) {
    lo = 0.0;
    hi = 0.0;
    for (long i = 1; i <= a.size(); ++i) {
        if (i == 1 || a(i) < lo) lo = a(i);
        if (i == 1 || a(i) > hi) hi = a(i);
    }
}

// floor(length / d) as a count; anything below 1 (or undefined) is 0.
double grid_count(double length, double d) {
    // A length of 1.0 with d = 0.3 gives floor(3.33) = 3. The test is written as q >= 1 so that a
    // NaN quotient fails it and yields 0.
    const double q = std::floor(length / d);
    return q >= 1.0 ? q : 0.0;
}

// Points sit at cell centres, half a spacing in from lo: with lo = 0 and d = 0.3 they are 0.15,
// 0.45 and 0.75. What is left of the length beyond the last full cell gets no point.
double grid_point(int i, double d, double lo) { return (static_cast<double>(i) - 0.5) * d + lo; }

// The located grid points of one seeding, in scan order.
struct SeedPoints {
    std::vector<int> elem;
    std::vector<double> xi1, xi2, xi3;
    // Reserving the full grid up front means the later pushes do not reallocate, so running out of
    // memory shows up here, where the caller catches it.
    void reserve(size_t n) {
        elem.reserve(n);
        xi1.reserve(n);
        xi2.reserve(n);
        xi3.reserve(n);
    }
    void push(int e, double a, double b, double c) {
        elem.push_back(e);
        xi1.push_back(a);
        xi2.push_back(b);
        xi3.push_back(c);
    }
};

// Makes the seeded points the particle set, identifiers 1..n.
void replace_particles(const SeedPoints& s) {
    // All new arrays are allocated and filled before the first move, so a bad_alloc from these
    // allocations leaves the old particle set whole. An empty seeding is valid and leaves zero
    // particles.
    const int n = static_cast<int>(s.elem.size());
    core::Array<int, 1> el(n), id(n);
    core::Array<double, 1> x1(n), x2(n), x3(n);
    for (int p = 1; p <= n; ++p) {
        const size_t k = static_cast<size_t>(p - 1);
        el(p) = s.elem[k];
        x1(p) = s.xi1[k];
        x2(p) = s.xi2[k];
        x3(p) = s.xi3[k];
        id(p) = p;
    }
    PTCL_ELEM = std::move(el);
    PTCL_XI1 = std::move(x1);
    PTCL_XI2 = std::move(x2);
    PTCL_XI3 = std::move(x3);
    PTCL_ID = std::move(id);
    NUM_PTCLS = n;
}

// The point search of seeding: the grid points located in turn by a search
// over buckets that finds the element and coordinates of FIND_PARA_COORDS
// on the run's geometry nodes, with its divergence warnings printed as that
// search prints them.
class GridLocator {
public:
    GridLocator() {
        const long n = static_cast<long>(mesh::NELEM) * mesh::NPEREL;
        const bool hex = mesh::NDIM == 3;
        for (int c = 0; c < (hex ? 3 : 2); ++c) coords_[c].allocate(n);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int k = 1; k <= mesh::NPEREL; ++k) {
                // Copies the shared global nodes into element-node order, the layout the locator
                // is given: with NPEREL 9, node 4 of element 2 goes to slot 13.
                const long g = mesh::GLOBAL_NUMBER(k, e);
                const long slot = static_cast<long>(e - 1) * mesh::NPEREL + k;
                coords_[0](slot) = mesh::GLOBAL_X(g);
                coords_[1](slot) = mesh::GLOBAL_Y(g);
                if (hex) coords_[2](slot) = mesh::GLOBAL_Z(g);
            }
        const View1<const double> none{};
        locator_ = std::make_unique<domain_interp::POINT_LOCATOR>(
            mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(), mesh::Z1D1.view(), mesh::Z1D2.view(),
            hex ? mesh::Z1D3.view() : none, mesh::Z2D1.view(), mesh::Z2D2.view(), hex ? mesh::Z2D3.view() : none,
            hex ? mesh::Z3D1.view() : none, hex ? mesh::Z3D2.view() : none, hex ? mesh::Z3D3.view() : none,
            coords_[0].view(), coords_[1].view(), hex ? coords_[2].view() : none);
    }
    int locate(const double* point, double* para) {
        const int ndim = mesh::NDIM;
        int e = 0;
        long warnings = 0;
        // The locator only counts its divergences; the loop below turns each one into a console
        // line.
        locator_->LOCATE(View1<const double>(point, ndim), View1<double>(para, ndim), e, warnings);
        for (long k = 0; k < warnings; ++k)
            core::out_line("     Warning: Divergence detected in physical to parametric coordinate conversion routine.");
        return e;
    }

private:
    // Declared before locator_ and therefore destroyed after it, because the locator is built on
    // views of these arrays.
    core::Array<double, 1> coords_[3];
    std::unique_ptr<domain_interp::POINT_LOCATOR> locator_;
};

// The count comes in as a double since it may exceed the int range; snprintf cuts off a number too
// long for the buffer.
void refuse_spacing(double points) {
    char count[64];
    std::snprintf(count, sizeof count, "%.0f", points);
    core::out_line(std::string("     Error: Particle spacing too small (") + count +
                   " grid points) - no particles seeded.");
}

} // namespace

// Replaces the particle set with the points of a grid of spacing D. A D that is zero, negative or
// not finite gives no grid points and so empties the set, whereas a refused spacing returns early
// and keeps the existing particles.
void TRACK_SEED(double D) {
    const bool hex = mesh::NDIM == 3;
    const bool fourier = !hex && parameters::FOURIER_ACTIVE;
    double x_min = 0.0, x_max = 0.0, y_min = 0.0, y_max = 0.0, z_min = 0.0, z_max = 0.0;
    extent(mesh::GLOBAL_X, x_min, x_max);
    extent(mesh::GLOBAL_Y, y_min, y_max);
    // nz starts at 1 so that a planar run without a Fourier direction gets exactly one layer and
    // nx * ny points.
    double nx = 0.0, ny = 0.0, nz = 1.0;
    const bool usable = std::isfinite(D) && D > 0.0;
    if (usable) {
        nx = grid_count(x_max - x_min, D);
        ny = grid_count(y_max - y_min, D);
        if (hex) {
            extent(mesh::GLOBAL_Z, z_min, z_max);
            nz = grid_count(z_max - z_min, D);
        }
        if (parameters::FOURIER_ACTIVE) {
            z_min = 0.0;
            nz = grid_count(parameters::SEF_SPAN, D);
        }
    }
    // Multiplied in double because an int product could overflow: 2000 points in each of three
    // directions make 8e9, above INT_MAX, and are refused.
    const double points = usable ? nx * ny * nz : 0.0;
    if (points > static_cast<double>(INT_MAX)) {
        refuse_spacing(points);
        return;
    }
    const int NUM_X = static_cast<int>(nx), NUM_Y = static_cast<int>(ny), NUM_Z = static_cast<int>(nz);
    SeedPoints found;
    try {
        found.reserve(static_cast<size_t>(points));
    } catch (const std::bad_alloc&) {
        refuse_spacing(points);
        return;
    }
    std::array<double, 3> pos{}, para{};
    std::unique_ptr<GridLocator> grid;
    // The locator copies all element nodes, so it is built only when the loops below will run;
    // they are also the only users of the pointer.
    if (NUM_X >= 1 && NUM_Y >= 1) grid = std::make_unique<GridLocator>();
    // x varies slowest and z fastest, and this order fixes the identifiers: with NUM_Y = 2, NUM_Z
    // = 3 and every point found, the point X1 = 1, Y1 = 2, Z1 = 1 becomes particle 4.
    for (int X1 = 1; X1 <= NUM_X; ++X1) {
        pos[0] = grid_point(X1, D, x_min);
        for (int Y1 = 1; Y1 <= NUM_Y; ++Y1) {
            pos[1] = grid_point(Y1, D, y_min);
            if (hex) {
                for (int Z1 = 1; Z1 <= NUM_Z; ++Z1) {
                    pos[2] = grid_point(Z1, D, z_min);
                    const int e = grid->locate(pos.data(), para.data());
                    if (e >= 1) found.push(e, para[0], para[1], para[2]);
                }
                continue;
            }
            // The element does not depend on z here, so one search serves the whole column of
            // layers. Fourier runs store the physical z as third coordinate, other planar runs
            // store 0.
            const int e = grid->locate(pos.data(), para.data());
            if (e < 1) continue;
            for (int Z1 = 1; Z1 <= NUM_Z; ++Z1)
                found.push(e, para[0], para[1], fourier ? grid_point(Z1, D, z_min) : 0.0);
        }
    }
    try {
        // This allocates a second copy of the points, so it can still run out of memory after the
        // reserve above succeeded.
        replace_particles(found);
    } catch (const std::bad_alloc&) {
        refuse_spacing(points);
    }
}

namespace {

// Closes the unit when the reading ends, also through an input error.
struct UnitGuard {
    int unit;
    ~UnitGuard() { core::unit_close(unit); }
};

std::string neat(double v) { return io::NEAT_REAL_NUMBER(v, 12, true); }

} // namespace

void TRACK_INJECT(std::string_view FILE_NAME) {
    // Cleared first, so injection is off after either early return below; those returns leave the
    // injector count and arrays as they were.
    INJECTION_ACTIVE = false;
    const std::string name(FILE_NAME);
    std::error_code ec;
    // The error_code overload does not throw on a failed query but returns false, so such a path
    // is reported as not found.
    if (!std::filesystem::exists(name, ec)) {
        core::out_line("     File \"" + name + "\" not found - no particle injectors initialized.");
        return;
    }
    int unit = 1;
    io::FIND_IO(unit);
    if (!core::unit_open_read(unit, name)) {
        core::out_line("     Error! Error opening file \"" + name + "\". No injectors initialized.");
        return;
    }
    // Created only after the open succeeded, so a unit that failed to open is not closed.
    const UnitGuard guard{unit};
    bool eof = false;
    io::READ_LINE(unit, eof);
    int count = 0;
    io::READI(count);
    // There is no return here: the loop below runs zero times, the arrays come out empty and
    // injection stays off.
    if (count < 1)
        core::out_line("     Illegal number of injectors detected in file \"" + name + "\". No injectors initialized.");
    // The points actually read, located; the arrays are sized by them, not
    // by the count of the first line.
    std::vector<int> elem;
    std::vector<double> xi1, xi2, xi3;
    for (int i = 1; i <= count; ++i) {
        io::READ_LINE(unit, eof);
        // A file shorter than its stated count is accepted with the points read so far.
        if (eof) break;
        double x = 0.0, y = 0.0, z = 0.0;
        io::READF(x);
        io::READF(y);
        // z keeps its 0 unless NUM_ITEMS is exactly 3.
        if (io::NUM_ITEMS == 3) io::READF(z);
        const std::string where = neat(x) + ", " + neat(y) + ", " + neat(z);
        core::out_line("     Global coordinate input: (" + where + ") --> Converting to elemental coords...");
        std::array<double, 3> point = {x, y, z}, para{};
        const int e = locate(point.data(), para.data());
        if (e < 1) {
            core::out_line(" ***** Warning: Injector location not found in domain for point: " + where + " *****");
            continue;
        }
        elem.push_back(e);
        xi1.push_back(para[0]);
        xi2.push_back(para[1]);
        // On quadrilaterals the search ignores z, so the physical value from the file is kept,
        // matching what seeding stores in Fourier runs.
        xi3.push_back(mesh::NDIM == 3 ? para[2] : z);
    }
    const int n = static_cast<int>(elem.size());
    INJECT_ELEM.allocate(n);
    INJECT_XI1.allocate(n);
    INJECT_XI2.allocate(n);
    INJECT_XI3.allocate(n);
    for (int k = 1; k <= n; ++k) {
        const size_t j = static_cast<size_t>(k - 1);
        INJECT_ELEM(k) = elem[j];
        INJECT_XI1(k) = xi1[j];
        INJECT_XI2(k) = xi2[j];
        INJECT_XI3(k) = xi3[j];
    }
    NUM_INJECTORS = n;
    // Raised last, once the arrays and the count agree, and only if at least one injector was
    // located.
    INJECTION_ACTIVE = n >= 1;
}

// Turns injection off and frees the injector arrays; particles already in the set are not touched.
void TRACK_INJECT_STOP() {
    INJECTION_ACTIVE = false;
    NUM_INJECTORS = 0;
    INJECT_ELEM.deallocate();
    INJECT_XI1.deallocate();
    INJECT_XI2.deallocate();
    INJECT_XI3.deallocate();
}

} // namespace ptcl_tracking

// The derivative routines allocate nothing once a thread has made its first
// call: every heap allocation of the test program is counted while armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "derivs_fixture.hpp"

namespace {
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t n) {
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its storage from malloc: free is its
// match (the compiler cannot see that the two replacements pair up).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace derivs_test;
using namespace spatial_derivs;

TEST(ElementDerivatives, CallsAllocateNothing) {
    for (int ndim : {2, 3}) {
        set_sizes(ndim, 5, 2);
        set_geometry(curved);
        build_operators();
        const int nperel = mesh::NPEREL;
        std::vector<double> u(static_cast<std::size_t>(nperel), 1.0), r(u.size());
        std::vector<core::cplx> cu(u.size(), core::cplx(1.0, 2.0)), cr(u.size());
        auto run_all = [&] {
            for (int m = 1; m <= 3; ++m) {
                parameters::DERIV_METHOD = m;
                for (int e = 1; e <= 2; ++e) {
                    DDX_REAL(e, u, r);
                    DDY_REAL(e, u, r);
                    DDZ(e, u, r);
                    DDX_CMPLX(e, cu, cr);
                    DDY_CMPLX(e, cu, cr);
                    DDX1(e, u, r);
                    DDY1(e, u, r);
                    DDZ1(e, u, r);
                }
            }
            DDXI(u, r);
            DDYI(u, r);
            DDZI(u, r);
        };
        run_all();  // the thread's first calls size its work storage
        allocations = 0;
        armed = true;
        run_all();
        armed = false;
        EXPECT_EQ(allocations.load(), 0) << ndim << "D";
    }
}

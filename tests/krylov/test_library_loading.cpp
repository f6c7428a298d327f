// The multigrid library is loaded on the first hierarchy asked for, not at
// program start, and MPI, which it runs on, with it: a process that never
// asks for one (and that no launcher started) maps neither.  A
// library that cannot be loaded is reported by name, once and alike on
// every later call, and never ends the process.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "krylov/matrices.hpp"
#include "platform/amg.hpp"
#include "platform/krylov.hpp"
#include "platform/mpi_library.hpp"
#include "platform/shared_library.hpp"

namespace {

using namespace krylov_cases;

// Whether this process maps a file whose name holds PART.
bool maps_file(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(LibraryLoading, MultigridLibraryMappedOnTheFirstHierarchyOnly) {
    // Another test of this process may have asked for a hierarchy first.
    if (maps_file("libHYPRE")) GTEST_SKIP() << "a hierarchy was built earlier in this process";
    const auto x = uniform_nodes(9, 1.0);
    const krylov::CsrMatrix a = trilinear_matrix(x, x, x, 1.0, true);
    // A refused matrix (bad shape) asks nothing of the library.
    krylov::CsrMatrix broken = a;
    broken.row_start.back() += 1;
    EXPECT_EQ(krylov::make_boomeramg(broken).preconditioner, nullptr);
    EXPECT_FALSE(maps_file("libHYPRE"));
    EXPECT_FALSE(maps_file("libmpi.so"));
    EXPECT_FALSE(mpi_library::loaded());
    const krylov::AmgBuild built = krylov::make_boomeramg(a);
    ASSERT_NE(built.preconditioner, nullptr) << built.error;
    EXPECT_TRUE(maps_file("libHYPRE"));
    EXPECT_TRUE(maps_file("libmpi.so"));
    EXPECT_TRUE(mpi_library::loaded());
    EXPECT_GE(built.levels, 2);
    // The hierarchy serves: conjugate gradients converge on it.
    const std::vector<double> exact = manufactured(a.n, false);
    const std::vector<double> b = multiply(a, exact);
    krylov::CsrOperator op(a);
    std::vector<double> sol(static_cast<size_t>(a.n), 0.0);
    const auto rep = krylov::pcg(op, built.preconditioner.get(), b.data(), sol.data(), 1e-10, 100);
    EXPECT_TRUE(rep.converged);
    EXPECT_LT(relative_error(sol, exact), 1e-7);
}

TEST(LibraryLoading, MissingLibraryAndSymbolAreNamed) {
    struct Missing {
        const char* soname;
    };
    for (const Missing m : {Missing{"libtarno-absent-library.so.0"}, Missing{"libtarno-absent-library.so.1"}}) {
        SCOPED_TRACE(m.soname);
        std::string why;
        EXPECT_EQ(shared_library::open(m.soname, why), nullptr);
        EXPECT_NE(why.find(m.soname), std::string::npos) << why;
        EXPECT_NE(why.find("could not be loaded"), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << "one line: " << why;
        // A second call gives the same refusal without trying again.
        std::string again;
        EXPECT_EQ(shared_library::open(m.soname, again), nullptr);
        EXPECT_EQ(again, why);
        std::string no_handle;
        EXPECT_EQ(shared_library::symbol(nullptr, "anything", m.soname, no_handle), nullptr);
        EXPECT_NE(no_handle.find(m.soname), std::string::npos) << no_handle;
    }
    // A library that is there (the C library's maths) opens once, gives
    // the same handle again, finds its symbols and names one it lacks.
    std::string why;
    void* libm = shared_library::open("libm.so.6", why);
    ASSERT_NE(libm, nullptr) << why;
    EXPECT_EQ(shared_library::open("libm.so.6", why), libm);
    EXPECT_NE(shared_library::symbol(libm, "cos", "libm.so.6", why), nullptr) << why;
    EXPECT_EQ(shared_library::symbol(libm, "tarno_no_such_routine", "libm.so.6", why), nullptr);
    EXPECT_NE(why.find("tarno_no_such_routine"), std::string::npos) << why;
    EXPECT_NE(why.find("libm.so.6"), std::string::npos) << why;
}

} // namespace

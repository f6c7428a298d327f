// Saving and restoring a running iteration: byte image of the records, exact
// resumption in memory and in another process, interleaved iterations and
// the random seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "arpack/arpack_support.hpp"
#include "stability/arpack.hpp"
#include "stability/arpack_lapack.hpp"

using namespace arpack_test;

namespace {

// The problems used for resumption, rebuilt identically in any process.
struct Problem {
    // The matrix is kept beside the iteration because the iteration never calls back: it returns
    // with a request, and the caller must apply a or b before calling again.
    Dense a;       // the operator OP
    Dense b;       // B, for problems with BMAT "G"
    Iteration it;
    // Serves the request the iteration made.
    void serve() {
        // Codes 1 and -1 both ask for y = OP x and code 2 asks for y = B x. Any other code, such
        // as the final 99, leaves x and y untouched.
        if (it.ido == 1 || it.ido == -1) a.apply(it.x(), it.y());
        if (it.ido == 2) b.apply(it.x(), it.y());
    }
    // An empty function tells the runner there is no B. Otherwise the lambda holds this, so the
    // Problem must neither move nor be destroyed while the returned function is in use.
    std::function<void(const double*, double*)> bop() {
        if (it.bmat != "G") return {};
        return [this](const double* x, double* y) { b.apply(x, y); };
    }
};

// Ids 0 and 2 are matched explicitly and any other id gives the complex problem. Nothing here
// depends on time or process, which lets a child rebuild the same matrices from the id alone.
Problem make_problem(int id) {
    Problem p;
    if (id == 0) {
        p.a = tridiagonal(50, -1.1, 2.0, -0.9);
        p.it.setup(50, 3, 10, "LM", 1e-12, 300);
    } else if (id == 2) {
        // Generalized problem: OP = B^-1 A with B = diag(1 + i/n); requests
        // for B products come in between.
        const int n = 40;
        const Dense a = tridiagonal(n, -1.1, 2.0, -0.9);
        p.b = Dense{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0)};
        // This copy only gives p.a its size; the loop then overwrites it from the untouched a. As
        // B is diagonal, B^-1 A is a row scaling: for n = 40, row 20 is divided by 1.5 and row 40
        // by 2.
        p.a = a;
        for (int i = 1; i <= n; ++i) {
            p.b(i, i) = 1.0 + static_cast<double>(i) / n;
            for (int j = 1; j <= n; ++j) p.a(i, j) = a(i, j) / p.b(i, i);
        }
        p.it.setup(n, 3, 10, "LM", 1e-12, 300);
        p.it.bmat = "G";
        // Index 6 is IPARAM(7) in ARPACK's numbering, the mode. Mode 2 goes with BMAT "G" and
        // makes the iteration issue the ido 2 requests that serve and bop answer.
        p.it.iparam[6] = 2;
    } else {
        // Complex Ritz values: double-shift restarts and conjugate pairs at
        // the boundary.
        const std::vector<double> reals = {9.0, 6.5, 0.05, 0.12};
        // With "LI" and four wanted values, the largest imaginary parts are 5.5 and 3.5, so two
        // whole pairs are wanted and 1.5 +- 2.5i is the next one outside.
        const std::vector<cplx> pairs = {{0.5, 5.5}, {2.0, 3.5}, {7.0, 1.2},  {3.0, 2.0}, {1.5, 2.5},
                                         {5.2, 0.8}, {1.2, 1.5}, {0.25, 0.1}, {1.0, 0.6}, {0.7, 0.9}};
        p.a = schur_matrix(reals, pairs, 1.0, 7);
        p.it.setup(p.a.n, 4, 12, "LI", 1e-10, 300);
    }
    return p;
}

// The matrix is captured by reference, so it must outlive the returned operator.
auto op_of(const Dense& a) {
    return [&a](const double* x, double* y) { a.apply(x, y); };
}

// Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while a NaN equals an identical NaN.
// The size test comes first so that memcmp stays inside both vectors.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Comparing the request sequence as well as the results catches a run that took another path to
// the same values. No tolerance is allowed, because a resumed run must repeat the arithmetic
// exactly.
void expect_same_run(const RunResult& a, const RunResult& b) {
    EXPECT_EQ(a.requests, b.requests);
    EXPECT_EQ(a.info, b.info);
    EXPECT_EQ(a.nconv, b.nconv);
    EXPECT_TRUE(same_bits(a.ritzr, b.ritzr));
    EXPECT_TRUE(same_bits(a.ritzi, b.ritzi));
    EXPECT_TRUE(same_bits(a.bounds, b.bounds));
}

// The function between gets the iteration after each return except the last, before the run goes
// on. Googletest allows one stdout capture at a time, so a caller must not hold one already.
RunResult quiet_run(Problem& p, const std::function<void(Iteration&)>& between = {}) {
    testing::internal::CaptureStdout();
    RunResult r = run_to_end(p.it, op_of(p.a), between, p.bop());
    testing::internal::GetCapturedStdout();
    return r;
}

// Overwrites the records and every argument with junk.
void clobber(Iteration& it) {
    // The shared records and the arguments are both ruined, so a later load has to bring back
    // both. Whatever it missed would show up as a wrong size, a NaN or an impossible ido in the
    // continued run.
    const auto junk = garbage_records();
    arpack::restore_records(junk.data());
    Iteration scrap;
    scrap.setup(7, 2, 5, "SR", 0.5, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::fill(scrap.resid.begin(), scrap.resid.end(), nan);
    std::fill(scrap.workl.begin(), scrap.workl.end(), nan);
    scrap.ido = -77;
    scrap.info = 1234;
    it = scrap;
}

// The process id keeps test processes running side by side apart. A child would compute another
// name, which is why the parent hands it the finished paths through the environment.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
}

// Layout: request count, four ints per request, info, nconv, the length m, then three arrays of m
// doubles in native byte order. Two requests and m = 3 give 4 + 32 + 12 + 72 = 120 bytes. Only the
// length of ritzr is stored, so ritzi and bounds must have the same length.
std::vector<unsigned char> encode_run(const RunResult& r) {
    std::vector<unsigned char> b;
    auto put_int = [&](int v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        b.insert(b.end(), p, p + sizeof v);
    };
    put_int(static_cast<int>(r.requests.size()));
    for (const auto& q : r.requests) {
        put_int(q.ido);
        put_int(q.p1);
        put_int(q.p2);
        put_int(q.p3);
    }
    put_int(r.info);
    put_int(r.nconv);
    put_int(static_cast<int>(r.ritzr.size()));
    for (const auto* v : {&r.ritzr, &r.ritzi, &r.bounds}) {
        const auto* p = reinterpret_cast<const unsigned char*>(v->data());
        b.insert(b.end(), p, p + v->size() * sizeof(double));
    }
    return b;
}

// Reads the fields in exactly the order encode_run wrote them, with pos moving past each one. The
// image must be complete, and a change of layout has to be made in both functions.
RunResult decode_run(const std::vector<unsigned char>& b) {
    RunResult r;
    size_t pos = 0;
    auto get_int = [&]() {
        int v;
        std::memcpy(&v, b.data() + pos, sizeof v);
        pos += sizeof v;
        return v;
    };
    const int nreq = get_int();
    for (int k = 0; k < nreq; ++k) {
        Request q{};
        q.ido = get_int();
        q.p1 = get_int();
        q.p2 = get_int();
        q.p3 = get_int();
        r.requests.push_back(q);
    }
    r.info = get_int();
    r.nconv = get_int();
    const int m = get_int();
    for (auto* v : {&r.ritzr, &r.ritzi, &r.bounds}) {
        // The vector must have its full length before memcpy writes into its storage.
        v->resize(static_cast<size_t>(m));
        std::memcpy(v->data(), b.data() + pos, static_cast<size_t>(m) * sizeof(double));
        pos += static_cast<size_t>(m) * sizeof(double);
    }
    return r;
}

} // namespace

TEST(ArpackRecords, ByteImageLayout) {
    const auto init = initial_records();
    arpack::restore_records(init.data());
    // Four different bytes, so a swapped byte order would show as well as a wrong offset.
    arpack::ARPACK_VARS_GETV0.ISEED[0] = 0x01020304;
    arpack::ARPACK_VARS_GETV0.RNORM0 = 1.5;
    arpack::ARPACK_VARS_NAITR.STEP4 = arpack::L_TRUE;
    arpack::ARPACK_VARS_NAITR.WNORM = -2.0;
    arpack::ARPACK_VARS_NAPPS.UNFL = 3.0;
    arpack::ARPACK_VARS_NAUPD.BOUNDS = 77;
    arpack::ARPACK_VARS_NAUPD.RITZ = 88;
    arpack::ARPACK_VARS_NAUP2.WPRIME[0] = 'S';
    arpack::ARPACK_VARS_NAUP2.WPRIME[1] = 'M';
    arpack::ARPACK_VARS_NAUP2.CNORM = arpack::L_TRUE;
    arpack::ARPACK_VARS_NAUP2.EPS23 = 4.0;
    arpack::ARPACK_VARS_STATN.NRSTRT = 99;

    // The eight extra bytes hold a marker, so a save that runs past the image changes the byte at
    // index 374.
    std::vector<unsigned char> b(arpack::RECORD_BYTES + 8, 0xee);
    arpack::save_records(b.data());
    EXPECT_EQ(arpack::RECORD_BYTES, 374);
    EXPECT_EQ(b[374], 0xee); // nothing written beyond the image
    // Offsets such as 258 for an int or 140 for a double are not multiples of the type's size, so
    // the values are copied out instead of being read through a cast pointer.
    auto i32 = [&](int off) {
        std::int32_t v;
        std::memcpy(&v, b.data() + off, 4);
        return v;
    };
    auto f64 = [&](int off) {
        double v;
        std::memcpy(&v, b.data() + off, 8);
        return v;
    };
    EXPECT_EQ(i32(0), 0);           // FIRST
    EXPECT_EQ(i32(4), -1);          // GETV0_FIRST_CALL, true as -1
    EXPECT_EQ(i32(12), 0x01020304); // ISEED(1)
    EXPECT_EQ(f64(32), 1.5);        // RNORM0
    EXPECT_EQ(i32(40), -1);         // NAITR_FIRST_CALL
    EXPECT_EQ(i32(56), 0);          // STEP3
    EXPECT_EQ(i32(60), -1);         // STEP4
    EXPECT_EQ(f64(140), -2.0);      // WNORM, last of the NAITR record
    EXPECT_EQ(i32(148), -1);        // NAPPS_FIRST_CALL
    EXPECT_EQ(f64(176), 3.0);       // UNFL of NAPPS
    EXPECT_EQ(i32(184), 77);        // BOUNDS, first of the NAUPD record
    // From 184 to 252 in steps of four there are 18 ints, so the next record starts at 256.
    EXPECT_EQ(i32(252), 88);        // RITZ, last of the NAUPD record
    EXPECT_EQ(b[256], 'S');         // WPRIME
    EXPECT_EQ(b[257], 'M');
    // The image is packed: 256 plus two characters is 258, where an aligned struct would have
    // moved on to 260.
    EXPECT_EQ(i32(258), -1); // CNORM right after the two characters
    EXPECT_EQ(f64(350), 4.0); // EPS23, last of the NAUP2 record
    EXPECT_EQ(i32(370), 99);  // NRSTRT, last field

    // A flag read back keeps its representation; true is its lowest bit.
    std::int32_t odd = 3;
    std::memcpy(b.data() + 258, &odd, 4);
    arpack::restore_records(b.data());
    EXPECT_TRUE(arpack::truth(arpack::ARPACK_VARS_NAUP2.CNORM));
    // The value 3 is neither 0 nor -1, so a restore that normalised flags to either would be
    // caught here.
    EXPECT_EQ(arpack::ARPACK_VARS_NAUP2.CNORM, 3);
}

TEST(ArpackRecords, UnusedFieldsSurviveRoundTrip) {
    const auto init = initial_records();
    arpack::restore_records(init.data());
    arpack::ARPACK_VARS_NAUP2.KP[0] = 11;
    arpack::ARPACK_VARS_NAUP2.KP[1] = -22;
    arpack::ARPACK_VARS_NAUP2.KP[2] = 33;
    arpack::ARPACK_VARS_NAUP2.KP[3] = -44;
    arpack::ARPACK_VARS_NAUPD.RITZ = 12345;
    std::vector<unsigned char> saved(arpack::RECORD_BYTES);
    arpack::save_records(saved.data());
    // Without the junk in between, a field that restore_records skipped would still hold its old
    // value and the checks would pass.
    const auto junk = garbage_records();
    arpack::restore_records(junk.data());
    arpack::restore_records(saved.data());
    EXPECT_EQ(arpack::ARPACK_VARS_NAUP2.KP[0], 11);
    EXPECT_EQ(arpack::ARPACK_VARS_NAUP2.KP[1], -22);
    EXPECT_EQ(arpack::ARPACK_VARS_NAUP2.KP[2], 33);
    EXPECT_EQ(arpack::ARPACK_VARS_NAUP2.KP[3], -44);
    EXPECT_EQ(arpack::ARPACK_VARS_NAUPD.RITZ, 12345);
    std::vector<unsigned char> again(arpack::RECORD_BYTES);
    arpack::save_records(again.data());
    // Comparing whole images extends the check to the fields not named above.
    EXPECT_EQ(saved, again);
}

TEST(ArpackResume, RoundTripAfterEveryReturnInMemory) {
    for (int id : {0, 1, 2}) {
        SCOPED_TRACE("problem " + std::to_string(id));
        // Both runs need the same starting records, since these hold the random seed and the
        // first-call flags; otherwise the starting vectors would differ.
        const auto init = initial_records();
        arpack::restore_records(init.data());
        Problem ref = make_problem(id);
        const RunResult plain = quiet_run(ref);
        ASSERT_EQ(plain.info, 0);
        ASSERT_GT(plain.requests.size(), 20u);

        arpack::restore_records(init.data());
        Problem p = make_problem(id);
        int restores = 0;
        const RunResult resumed = quiet_run(p, [&](Iteration& it) {
            const auto bytes = it.save();
            clobber(it);
            it.load(bytes);
            ++restores;
        });
        // The final return is recorded as a request but is not followed by a restore: 30 recorded
        // returns mean 29 restores.
        EXPECT_EQ(restores + 1, static_cast<int>(resumed.requests.size()));
        expect_same_run(plain, resumed);
        EXPECT_TRUE(same_bits(ref.it.v, p.it.v));
        EXPECT_TRUE(same_bits(ref.it.resid, p.it.resid));
    }
}

TEST(ArpackResume, InterleavedIterationsEachEqualTheirOwnRun) {
    const auto init = initial_records();
    arpack::restore_records(init.data());
    Problem ref_a = make_problem(0);
    const RunResult run_a = quiet_run(ref_a);
    arpack::restore_records(init.data());
    Problem ref_b = make_problem(1);
    const RunResult run_b = quiet_run(ref_b);

    Problem a = make_problem(0);
    Problem b = make_problem(1);
    // There is one global set of records, so each iteration keeps its own image, and both begin as
    // a fresh start.
    std::vector<unsigned char> image_a = init, image_b = init;
    std::vector<Request> seq_a, seq_b;
    testing::internal::CaptureStdout();
    bool done_a = false, done_b = false;
    while (!done_a || !done_b) {
        for (int which = 0; which < 2; ++which) {
            Problem& p = which == 0 ? a : b;
            bool& done = which == 0 ? done_a : done_b;
            auto& image = which == 0 ? image_a : image_b;
            auto& seq = which == 0 ? seq_a : seq_b;
            if (done) continue;
            // Restore, call and save must stay together in this order. If the save were left out
            // or came later, the other iteration's restore would wipe out the progress just made.
            arpack::restore_records(image.data());
            p.it.call();
            arpack::save_records(image.data());
            // Recorded before the test for 99, so that the final return is part of the sequence,
            // as it is in the reference run.
            seq.push_back({p.it.ido, p.it.ipntr[0], p.it.ipntr[1], p.it.ipntr[2]});
            if (p.it.ido == 99)
                done = true;
            else
                p.serve();
        }
    }
    testing::internal::GetCapturedStdout();
    expect_same_run(run_a, collect(a.it, seq_a));
    expect_same_run(run_b, collect(b.it, seq_b));
}

namespace {

// Child sides of the cross-process tests.  A process that run_child starts
// with ARPACK_CHILD set does the child's work when the framework sets up
// (which it does only when some test is selected) and ends with its status
// before any test runs.

// Continues an iteration from a file and writes what it saw.
void resume_from_file() {
    const char* in = std::getenv("ARPACK_RESUME_IN");
    const char* out = std::getenv("ARPACK_RESUME_OUT");
    const char* problem = std::getenv("ARPACK_RESUME_PROBLEM");
    // Status 2 marks a badly set up child, apart from status 1 for a failed check.
    if (in == nullptr || out == nullptr || problem == nullptr) std::_Exit(2);
    Problem p = make_problem(std::atoi(problem));
    p.it.load(read_file(in));
    // The image was saved with its last request still unanswered. It has to be served first,
    // because run_to_end begins with a call that expects the product in place.
    p.serve();
    const RunResult r = run_to_end(p.it, op_of(p.a), {}, p.bop());
    write_file(out, encode_run(r));
}

// The first starting vector of a new process.
void fresh_start() {
    const char* out = std::getenv("ARPACK_FRESH_OUT");
    if (out == nullptr) std::_Exit(2);
    Iteration it;
    it.setup(50, 3, 10, "LM", 0.0, 100);
    testing::internal::CaptureStdout();
    // The records are deliberately not restored first, so this call sees them as the process
    // started them. On its return resid holds the starting vector.
    it.call();
    testing::internal::GetCapturedStdout();
    std::vector<unsigned char> b(it.resid.size() * sizeof(double));
    std::memcpy(b.data(), it.resid.data(), b.size());
    write_file(out, b);
}

class ChildSide : public testing::Environment {
public:
    void SetUp() override {
        const char* role = std::getenv("ARPACK_CHILD");
        if (role == nullptr) return;
        const std::string r = role;
        if (r == "resume")
            resume_from_file();
        else if (r == "fresh")
            fresh_start();
        else
            std::_Exit(2);
        // _Exit does not flush the C streams, so buffered messages would be lost without this.
        std::fflush(nullptr);
        std::_Exit(testing::Test::HasFailure() ? 1 : 0);
    }
};
// Registered during static initialisation, before the tests are run. Googletest takes ownership of
// the object, so nothing here may delete it.
testing::Environment* const child_side = testing::AddGlobalTestEnvironment(new ChildSide);

} // namespace

TEST(ArpackResume, InAnotherProcess) {
    for (int id : {0, 1, 2}) {
        SCOPED_TRACE("problem " + std::to_string(id));
        const auto init = initial_records();
        arpack::restore_records(init.data());
        Problem ref = make_problem(id);
        const RunResult plain = quiet_run(ref);
        const int total = static_cast<int>(plain.requests.size());
        ASSERT_GT(total, 10);

        // A run of 41 returns is stopped after 1, 20 and 40; in the last case the child sees only
        // the final return. More than 10 returns keep the three stops distinct.
        for (int stop : {1, total / 2, total - 1}) {
            SCOPED_TRACE("saved after return " + std::to_string(stop));
            arpack::restore_records(init.data());
            Problem p = make_problem(id);
            testing::internal::CaptureStdout();
            for (int k = 1; k <= stop; ++k) {
                p.it.call();
                // The request of the last return is left open for the child to serve.
                if (k < stop) p.serve();
            }
            testing::internal::GetCapturedStdout();
            const std::string in = temp_path("arpack_resume_in");
            const std::string out = temp_path("arpack_resume_out");
            write_file(in, p.it.save());
            // Removing an old result keeps it from being mistaken for the child's output.
            std::filesystem::remove(out);
            const int status = run_child("*", {{"ARPACK_CHILD", "resume"},
                                                          {"ARPACK_RESUME_IN", in},
                                                                        {"ARPACK_RESUME_OUT", out},
                                                                        {"ARPACK_RESUME_PROBLEM", std::to_string(id)}});
            ASSERT_EQ(status, 0);
            RunResult child = decode_run(read_file(out));
            std::filesystem::remove(in);
            std::filesystem::remove(out);
            // The child continues with the requests after the saved one.
            std::vector<Request> tail(plain.requests.begin() + stop, plain.requests.end());
            RunResult expected = plain;
            // Only the request list is shortened; the final values must equal those of the
            // uninterrupted run. With stop = 20, the tail begins at index 20, the 21st return.
            expected.requests = tail;
            expect_same_run(expected, child);
        }
    }
}

TEST(ArpackSeed, FreshProcessStartsFromFixedSeed) {
    std::vector<double> expected(50);
    int seed[4] = {1, 3, 5, 7};
    const int idist = 2, n = 50;
    dlarnv_(&idist, seed, &n, expected.data());

    std::vector<std::vector<unsigned char>> runs;
    // Two separate processes must agree with each other too, which rules out a seed taken from the
    // clock or the process id.
    for (int k = 0; k < 2; ++k) {
        const std::string out = temp_path("arpack_fresh_" + std::to_string(k));
        ASSERT_EQ(run_child("*", {{"ARPACK_CHILD", "fresh"}, {"ARPACK_FRESH_OUT", out}}), 0);
        runs.push_back(read_file(out));
        std::filesystem::remove(out);
    }
    // The size is asserted first because the memcmp below reads that many bytes from expected.
    ASSERT_EQ(runs[0].size(), 50 * sizeof(double));
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(std::memcmp(runs[0].data(), expected.data(), runs[0].size()), 0);
}

TEST(ArpackSeed, SecondIterationContinuesTheSeed) {
    const auto init = initial_records();
    arpack::restore_records(init.data());
    std::vector<double> first(50), second(50);
    int seed[4] = {1, 3, 5, 7};
    const int idist = 2, n = 50;
    dlarnv_(&idist, seed, &n, first.data());
    // dlarnv_ advances seed in place, so this call yields the next 50 numbers of the same stream.
    dlarnv_(&idist, seed, &n, second.data());

    Problem p = make_problem(0);
    testing::internal::CaptureStdout();
    p.it.call();
    // Copied now, because the rest of the run overwrites resid.
    const std::vector<double> start1 = p.it.resid;
    // The first request is answered by hand, since run_to_end starts with a call.
    p.a.apply(p.it.x(), p.it.y());
    run_to_end(p.it, op_of(p.a));
    // A restart inside the run would draw another random vector and move the seed on, so the next
    // iteration would no longer start from the second draw.
    ASSERT_EQ(arpack::ARPACK_VARS_STATN.NRSTRT, 0); // one draw only
    // A new iteration on the same records, no restore.
    Problem q = make_problem(0);
    q.it.call();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same_bits(start1, first));
    EXPECT_TRUE(same_bits(q.it.resid, second));
}

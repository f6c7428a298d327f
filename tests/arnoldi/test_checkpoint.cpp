// The Arnoldi checkpoint file: byte layout and length, exact round trip of
// the whole state, refusal of files that do not fit the run, and the end of
// the program when a save fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "stability/arnoldi_stab.hpp"
#include "stability/arpack.hpp"

namespace {

using namespace arnoldi_stab;
using Bytes = std::vector<unsigned char>;

Bytes file_bytes(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
void write_bytes(const std::string& name, const Bytes& b) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 static_cast<std::streamsize>(b.size()));
}
std::int32_t i32(const Bytes& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put_i32(Bytes& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

template <class A>
Bytes image(const A& a) {
    Bytes b(static_cast<std::size_t>(a.size()) * sizeof(*a.data()));
    if (!b.empty()) std::memcpy(b.data(), a.data(), b.size());
    return b;
}

// Every variable the file carries, as bytes.
Bytes whole_state() {
    Bytes all;
    auto add = [&all](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };
    auto add_raw = [&add](const void* p, std::size_t n) {
        Bytes b(n);
        std::memcpy(b.data(), p, n);
        add(b);
    };
    add_raw(BMAT.data(), 1);
    add_raw(WHICH.data(), 2);
    for (const int* v : {&LDV, &IDO, &N_ARNOLDI, &LWORKL, &INFO, &IERR, &ISHFTS, &MAXITR, &MODE, &NCONV}) add_raw(v, 4);
    add(image(IPARAM));
    add(image(IPNTR));
    for (const double* v : {&TOL, &SIGMAR, &SIGMAI}) add_raw(v, 8);
    add_raw(&EXTRACTION_DONE, 4);
    add_raw(&RVEC, 4);
    for (const Bytes& b : {image(D), image(WORKEV), image(WORKL), image(SELECT), image(RESID), image(WORKD), image(V)})
        add(b);
    Bytes records(arpack::RECORD_BYTES);
    arpack::save_records(records.data());
    add(records);
    return all;
}

// Overwrites every variable of the state with other values.
void clobber_state() {
    BMAT = {'x'};
    WHICH = {'y', 'z'};
    for (int* v : {&IDO, &INFO, &IERR, &ISHFTS, &MAXITR, &MODE, &NCONV}) *v = 12345;
    IPARAM.fill(-7);
    IPNTR.fill(-8);
    TOL = SIGMAR = SIGMAI = 9.5;
    EXTRACTION_DONE = RVEC = 77;
    for (auto* a : {&D, &V}) a->fill(-1.25);
    for (auto* a : {&WORKEV, &WORKL, &RESID, &WORKD}) a->fill(3.5);
    SELECT.fill(5);
    Bytes garbage(arpack::RECORD_BYTES, 0xA5);
    arpack::restore_records(garbage.data());
}

// A state as the driver holds it for N = 1000, NEV = 1, NCV = 6, a few steps
// into an iteration on a diagonal operator, with values in every variable.
class Checkpoint : public testing::Test {
protected:
    static constexpr int N = 1000, NEV = 1, NCV = 6;
    void SetUp() override {
        N_ARNOLDI = LDV = N;
        LWORKL = 3 * NCV * NCV + 6 * NCV;
        SELECT.allocate(NCV);
        RESID.allocate(N);
        V.allocate(N, NCV);
        WORKD.allocate(3 * N);
        D.allocate(NEV + 1, 3);
        WORKEV.allocate(3 * NCV);
        WORKL.allocate(LWORKL);
        BMAT = {'I'};
        WHICH = {'L', 'M'};
        TOL = 1e-7;
        IDO = 0;
        INFO = 1;
        ISHFTS = 1;
        MAXITR = 1000000;
        MODE = 1;
        IPARAM.fill(0);
        IPNTR.fill(0);
        IPARAM(1) = 1;
        IPARAM(3) = MAXITR;
        IPARAM(7) = 1;
        for (int i = 1; i <= N; ++i) RESID(i) = 1.0 + 0.001 * i;
        for (int step = 0; step < 4; ++step) {
            arpack::DNAUPD(IDO, "I", N, "LM", NEV, TOL, RESID.data(), NCV, V.data(), LDV, IPARAM.data(),
                           IPNTR.data(), WORKD.data(), WORKL.data(), LWORKL, INFO);
            ASSERT_EQ(INFO, 0);
            ASSERT_TRUE(IDO == 1 || IDO == -1);
            double* x = &WORKD(IPNTR(1));
            double* y = &WORKD(IPNTR(2));
            for (int i = 0; i < N; ++i) y[i] = x[i] / (1.0 + i);
        }
        // Values in the variables the iteration leaves alone.
        D(1, 1) = 0.125;
        D(2, 3) = -4.0;
        WORKEV(2) = 6.0;
        SELECT(2) = arpack::L_TRUE;
        IERR = -14;
        NCONV = 2;
        EXTRACTION_DONE = arpack::L_TRUE;
        SIGMAR = 0.0;
    }
    cfgtest::WorkDir dir;
};

std::string saved(const std::string& prefix) {
    testing::internal::CaptureStdout();
    SAVE_ARNOLDI(prefix);
    return testing::internal::GetCapturedStdout();
}

LoadResult loaded(const std::string& prefix, std::string& out) {
    testing::internal::CaptureStdout();
    const LoadResult r = LOAD_ARNOLDI(prefix);
    out = testing::internal::GetCapturedStdout();
    return r;
}

TEST_F(Checkpoint, ByteLayoutAndLength) {
    EXPECT_EQ(saved(" lsa_field01_ "), "     Saving state of Arnoldi computation to new file "
                                      "\"lsa_field01_arnoldi_restart.dat\".\n");
    EXPECT_EQ(saved("lsa_field01_"), "");   // replacing says nothing
    const Bytes f = file_bytes("lsa_field01_arnoldi_restart.dat");
    ASSERT_EQ(CHECKPOINT_BYTES(N, NEV, NCV), 81927);
    ASSERT_EQ(f.size(), 81927u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 13), "#!TARNA001ILM");
    EXPECT_EQ(i32(f, 13), N);                   // LDV
    EXPECT_EQ(i32(f, 17), 1);                   // IPARAM(1)
    EXPECT_EQ(i32(f, 17 + 4 * 6), 1);           // IPARAM(7)
    EXPECT_EQ(i32(f, 61), IPNTR(1));
    EXPECT_EQ(i32(f, 117), IDO);
    EXPECT_EQ(i32(f, 121), N);
    EXPECT_EQ(i32(f, 125), 144);
    EXPECT_EQ(i32(f, 133), -14);                // IERR
    EXPECT_EQ(i32(f, 149), 2);                  // NCONV
    double d11;
    std::memcpy(&d11, f.data() + 153, 8);
    EXPECT_EQ(d11, 0.125);
    // SELECT after D (6 doubles), WORKEV (18), WORKL (144), TOL, SIGMAR, SIGMAI.
    const std::size_t select_at = 153 + 8 * (6 + 18 + 144 + 3);
    double tol;
    std::memcpy(&tol, f.data() + select_at - 24, 8);
    EXPECT_EQ(tol, 1e-7);
    EXPECT_EQ(i32(f, select_at + 4), -1);       // SELECT(2): true as -1
    EXPECT_EQ(i32(f, select_at + 4 * NCV), -1); // EXTRACTION_DONE
    Bytes records(arpack::RECORD_BYTES);
    arpack::save_records(records.data());
    EXPECT_TRUE(std::equal(records.begin(), records.end(), f.end() - arpack::RECORD_BYTES));
}

TEST_F(Checkpoint, LoadRestoresEveryVariableBitForBit) {
    saved("a_");
    const Bytes before = whole_state();
    clobber_state();
    ASSERT_NE(whole_state(), before);
    std::string out;
    EXPECT_EQ(loaded("a_", out), LoadResult::Loaded);
    EXPECT_EQ(whole_state(), before);
    const int remaining = arpack::ARPACK_VARS_NAUP2.KPLUSP - arpack::ARPACK_VARS_NAITR.J;
    EXPECT_EQ(out, "     Arnoldi iteration " + std::to_string(arpack::ARPACK_VARS_NAUP2.ITER) + ": " +
                       std::to_string(remaining) +
                       " cycles remaining. [Restart file \"a_arnoldi_restart.dat\"]\n");
}

TEST_F(Checkpoint, ProgressLineCountsCyclesLeft) {
    const struct {
        int j;
        const char* text;
    } cases[] = {{5, "1 cycle remaining"}, {6, "0 cycles remaining"}, {4, "2 cycles remaining"}};
    for (const auto& c : cases) {
        arpack::ARPACK_VARS_NAUP2.ITER = 3;
        arpack::ARPACK_VARS_NAUP2.KPLUSP = 6;
        arpack::ARPACK_VARS_NAITR.J = c.j;
        saved("p_");
        std::string out;
        ASSERT_EQ(loaded("p_", out), LoadResult::Loaded);
        EXPECT_EQ(out, std::string("     Arnoldi iteration 3: ") + c.text +
                           ". [Restart file \"p_arnoldi_restart.dat\"]\n");
    }
}

TEST_F(Checkpoint, MissingFileChangesNothing) {
    const Bytes before = whole_state();
    std::string out;
    EXPECT_EQ(loaded("none_", out), LoadResult::Missing);
    EXPECT_EQ(out, "");
    EXPECT_EQ(whole_state(), before);
}

TEST_F(Checkpoint, FilesThatDoNotFitTheRunAreRefusedUnchanged) {
    saved("b_");
    const Bytes good = file_bytes("b_arnoldi_restart.dat");
    const std::size_t records_at = good.size() - arpack::RECORD_BYTES;
    // Offsets in the records of the update driver's WORKL positions and the
    // factorisation step's WORKD slices.
    const std::size_t naitr_at = records_at + 40;
    const std::size_t naupd_at = naitr_at + 108 + 36;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    auto edited = [&good](auto edit) {
        Bytes b = good;
        edit(b);
        return b;
    };
    Bytes restart = good;
    std::memcpy(restart.data(), "#!TARNO002", 10);
    cases.push_back({"a restart file of the flow", restart});
    cases.push_back({"one byte short", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"one byte more", edited([](Bytes& b) { b.push_back(0); })});
    cases.push_back({"another N", edited([](Bytes& b) { put_i32(b, 121, N + 1); })});
    cases.push_back({"another LDV", edited([](Bytes& b) { put_i32(b, 13, N - 1); })});
    cases.push_back({"another LWORKL", edited([](Bytes& b) { put_i32(b, 125, 143); })});
    cases.push_back({"IPNTR(1) inside a slice", edited([](Bytes& b) { put_i32(b, 61, 5); })});
    cases.push_back({"IPNTR(3) past WORKD", edited([](Bytes& b) { put_i32(b, 69, 3 * N + 1); })});
    cases.push_back({"Ritz values elsewhere", edited([&](Bytes& b) { put_i32(b, naupd_at + 4 * 16, 7); })});
    cases.push_back({"a work slice elsewhere", edited([&](Bytes& b) { put_i32(b, naitr_at + 4 * 8, 2); })});
    cases.push_back({"too short to name itself", Bytes{'#', '!'}});

    const Bytes before = whole_state();
    for (const Case& c : cases) {
        write_bytes("b_arnoldi_restart.dat", c.bytes);
        std::string out;
        EXPECT_EQ(loaded("b_", out), LoadResult::Refused) << c.what;
        EXPECT_EQ(out, "     Error! Arnoldi restart file incompatible with current Tarno version.\n"
                       "            The file format was updated on 25 October 2009 - try a pre-25 Octovber 2009 "
                       "Tarno build.\n")
            << c.what;
        EXPECT_EQ(whole_state(), before) << c.what;
    }
    // The next save replaces a refused file with a current one.
    EXPECT_EQ(saved("b_"), "");
    EXPECT_EQ(file_bytes("b_arnoldi_restart.dat"), good);

    // Positions not yet set (0) are taken, and any version digits.
    Bytes zeros = good;
    put_i32(zeros, naitr_at + 4 * 8, 0);
    std::memcpy(zeros.data() + 7, "999", 3);
    write_bytes("b_arnoldi_restart.dat", zeros);
    std::string out;
    EXPECT_EQ(loaded("b_", out), LoadResult::Loaded);
}

TEST_F(Checkpoint, SaveThatFailsEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SAVE_ARNOLDI("no_such_folder/x_"), testing::ExitedWithCode(1), "");
}

} // namespace

// The Arnoldi checkpoint file: byte layout and length, exact round trip of
// the whole state, the case it records and what differs from another, refusal
// of files of another case, format or size and of damaged ones, files of the
// format before checksums and those of them that store a number that is not
// finite, keeping a file aside, a save that fails keeping the state in
// memory, and the README's name of the magic.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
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
// The closing checksum made to fit the bytes before it again.
void reseal(Bytes& b) {
    const std::uint64_t sum = CHECKPOINT_CHECKSUM(b.data(), b.size() - 8);
    std::memcpy(b.data() + b.size() - 8, &sum, 8);
}
// The same state in the format before checksums (version 002).
Bytes without_checksum(const Bytes& b) {
    Bytes old(b.begin(), b.end() - 8);
    old[9] = '2';
    return old;
}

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
        CASE = the_case();
    }
    // The case the state belongs to.
    static CaseIdentity the_case() {
        CaseIdentity c;
        c.KIND = 1;
        c.FIELD = 1;
        c.FLAGS = CASE_FREEZE;
        c.NSTEPS = 200;
        c.ORDER_VELOCITY = 2;
        c.NEV = NEV;
        c.NCV = NCV;
        c.NELEM = 8;
        c.N = 10;
        c.N_ARNOLDI = N;
        c.WAVENUMBER = 0.5;
        c.RKV = 10.0;
        c.DT = 0.0025;
        c.TOL = 1e-7;
        c.BASE_CHECKSUM = 0x0123456789abcdefULL;
        return c;
    }
    cfgtest::WorkDir dir;
};

// Offsets in the file: the identification, the case, then the driver block.
constexpr std::size_t CASE_AT = 10;
constexpr std::size_t STATE_AT = CASE_AT + CASE_BYTES;

std::string saved(const std::string& prefix) {
    testing::internal::CaptureStdout();
    SAVE_ARNOLDI(prefix);
    return testing::internal::GetCapturedStdout();
}

LoadResult loaded(const std::string& prefix, std::string& out, std::string& why, const CaseIdentity& expected) {
    testing::internal::CaptureStdout();
    const LoadResult r = LOAD_ARNOLDI(prefix, expected, why);
    out = testing::internal::GetCapturedStdout();
    return r;
}
LoadResult loaded(const std::string& prefix, std::string& out) {
    std::string why;
    const CaseIdentity expected = CASE;
    return loaded(prefix, out, why, expected);
}

TEST_F(Checkpoint, ByteLayoutAndLength) {
    EXPECT_EQ(saved(" lsa_field01_ "), "     Saving state of Arnoldi computation to new file "
                                      "\"lsa_field01_arnoldi_restart.dat\".\n");
    EXPECT_EQ(saved("lsa_field01_"), "");   // replacing says nothing
    const Bytes f = file_bytes("lsa_field01_arnoldi_restart.dat");
    ASSERT_EQ(CHECKPOINT_BYTES(N, NEV, NCV), 81927 + CASE_BYTES + 8);
    ASSERT_EQ(f.size(), 81927u + CASE_BYTES + 8);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 10), "#!TARNA003");
    // The case: eleven integers, the finished flag, eight reals, the checksum.
    const int ints[] = {1, 1, CASE_FREEZE, 200, 2, 0, NEV, NCV, 8, 10, N};
    for (std::size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(i32(f, CASE_AT + 4 * i), ints[i]) << i;
    EXPECT_EQ(i32(f, CASE_AT + 44), 0);         // not finished
    const double reals[] = {0.5, 10.0, 0.0025, 1e-7, 0.0, 0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < std::size(reals); ++i) {
        double v;
        std::memcpy(&v, f.data() + CASE_AT + 48 + 8 * i, 8);
        EXPECT_EQ(v, reals[i]) << i;
    }
    std::uint64_t checksum;
    std::memcpy(&checksum, f.data() + CASE_AT + 112, 8);
    EXPECT_EQ(checksum, 0x0123456789abcdefULL);

    EXPECT_EQ(std::string(f.begin() + STATE_AT, f.begin() + STATE_AT + 3), "ILM");
    EXPECT_EQ(i32(f, STATE_AT + 3), N);                   // LDV
    EXPECT_EQ(i32(f, STATE_AT + 7), 1);                   // IPARAM(1)
    EXPECT_EQ(i32(f, STATE_AT + 7 + 4 * 6), 1);           // IPARAM(7)
    EXPECT_EQ(i32(f, STATE_AT + 51), IPNTR(1));
    EXPECT_EQ(i32(f, STATE_AT + 107), IDO);
    EXPECT_EQ(i32(f, STATE_AT + 111), N);
    EXPECT_EQ(i32(f, STATE_AT + 115), 144);
    EXPECT_EQ(i32(f, STATE_AT + 123), -14);                // IERR
    EXPECT_EQ(i32(f, STATE_AT + 139), 2);                  // NCONV
    double d11;
    std::memcpy(&d11, f.data() + STATE_AT + 143, 8);
    EXPECT_EQ(d11, 0.125);
    // SELECT after D (6 doubles), WORKEV (18), WORKL (144), TOL, SIGMAR, SIGMAI.
    const std::size_t select_at = STATE_AT + 143 + 8 * (6 + 18 + 144 + 3);
    double tol;
    std::memcpy(&tol, f.data() + select_at - 24, 8);
    EXPECT_EQ(tol, 1e-7);
    EXPECT_EQ(i32(f, select_at + 4), -1);       // SELECT(2): true as -1
    EXPECT_EQ(i32(f, select_at + 4 * NCV), -1); // EXTRACTION_DONE
    Bytes records(arpack::RECORD_BYTES);
    arpack::save_records(records.data());
    EXPECT_TRUE(std::equal(records.begin(), records.end(), f.end() - 8 - arpack::RECORD_BYTES));
    // The checksum of every byte before it closes the file.
    std::uint64_t sum;
    std::memcpy(&sum, f.data() + f.size() - 8, 8);
    EXPECT_EQ(sum, CHECKPOINT_CHECKSUM(f.data(), f.size() - 8));

    // A converged state is recorded as finished.
    IDO = 99;
    saved("lsa_field01_");
    EXPECT_EQ(i32(file_bytes("lsa_field01_arnoldi_restart.dat"), CASE_AT + 44), -1);
}

TEST_F(Checkpoint, LoadRestoresEveryVariableBitForBit) {
    saved("a_");
    const Bytes before = whole_state();
    clobber_state();
    ASSERT_NE(whole_state(), before);
    std::string out;
    EXPECT_EQ(loaded("a_", out), LoadResult::Loaded);
    EXPECT_EQ(whole_state(), before);
    // Four steps into the first cycle: six applications make it, the fourth
    // is in hand.
    ASSERT_EQ(arpack::ARPACK_VARS_NAUP2.KPLUSP - arpack::ARPACK_VARS_NAITR.J, 2);
    EXPECT_EQ(out, "     Arnoldi iteration 1: 2 operator applications remaining. [Restart file "
                   "\"a_arnoldi_restart.dat\"]\n");
}

// The line names the cycle (from 1, the steps of the first factorisation
// included) and the operator applications still to run before it ends: those
// after the one in hand, and that one as well when its vector goes out again.
TEST_F(Checkpoint, ProgressLineCountsOperatorApplicationsLeft) {
    const struct {
        int iter, j, ido;
        bool rerun;
        const char* text;
    } cases[] = {{3, 5, 1, false, "3: 1 operator application remaining"},
                 {3, 6, 1, false, "3: 0 operator applications remaining"},
                 {3, 6, 1, true, "3: 1 operator application remaining"},
                 {3, 4, -1, false, "3: 2 operator applications remaining"},
                 {3, 7, 1, false, "3: 0 operator applications remaining"},   // never negative
                 {0, 1, -1, false, "1: 5 operator applications remaining"},  // building the first factorisation
                 {0, 1, -1, true, "1: 6 operator applications remaining"},
                 {1, 2, 1, false, "1: 4 operator applications remaining"},
                 {3, 7, 99, true, "3: converged"}};
    for (const auto& c : cases) {
        arpack::ARPACK_VARS_NAUP2.ITER = c.iter;
        arpack::ARPACK_VARS_NAUP2.KPLUSP = 6;
        arpack::ARPACK_VARS_NAITR.J = c.j;
        IDO = c.ido;
        saved("p_");
        std::string out, why;
        testing::internal::CaptureStdout();
        ASSERT_EQ(LOAD_ARNOLDI("p_", CASE, why, true, c.rerun), LoadResult::Loaded);
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("     Arnoldi iteration ") + c.text +
                           ". [Restart file \"p_arnoldi_restart.dat\"]\n");
    }
    // Without the announcement the load prints nothing.
    std::string why;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LOAD_ARNOLDI("p_", CASE, why, false), LoadResult::Loaded);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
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
    const std::size_t records_at = good.size() - 8 - arpack::RECORD_BYTES;
    // Offsets in the records of the update driver's WORKL positions and the
    // factorisation step's WORKD slices.
    const std::size_t naitr_at = records_at + 40;
    const std::size_t naupd_at = naitr_at + 108 + 36;
    struct Case {
        const char* what;
        Bytes bytes;
        LoadResult result;
        std::string why;
    };
    std::vector<Case> cases;
    // An edit with the checksum made to fit: the file of another run, intact.
    auto edited = [&good](auto edit) {
        Bytes b = good;
        edit(b);
        reseal(b);
        return b;
    };
    auto with_rkv = [](Bytes& b, double rkv) { std::memcpy(b.data() + CASE_AT + 56, &rkv, 8); };
    const std::string damaged = "is damaged (its stored sizes or positions do not fit its case)";
    const std::string not_arnoldi = "is not an Arnoldi restart file";
    const std::string checksum = "is damaged (its checksum does not match its contents)";
    const LoadResult REFUSED = LoadResult::Refused, OTHER = LoadResult::OtherCase;
    Bytes restart = good;
    std::memcpy(restart.data(), "#!TARNO002", 10);
    cases.push_back({"a restart file of the flow", restart, REFUSED, not_arnoldi});
    cases.push_back({"too short to name itself", Bytes{'#', '!'}, REFUSED, not_arnoldi});
    cases.push_back({"the older format", edited([](Bytes& b) { b[9] = '1'; }), OTHER,
                     "was written in an older format (version 001) that does not record its case"});
    cases.push_back({"an unknown version", edited([](Bytes& b) { std::memcpy(b.data() + 7, "999", 3); }), OTHER,
                     "has an unknown format version (\"999\")"});
    cases.push_back({"ending in its case", Bytes(good.begin(), good.begin() + 60), REFUSED,
                     "is incomplete (it ends in its header)"});
    cases.push_back({"another RKV", edited([&](Bytes& b) { with_rkv(b, 20.0); }), OTHER,
                     "is of another case (RKV 20 there, 10 here)"});
    cases.push_back({"another RKV, converged", edited([&](Bytes& b) {
                         with_rkv(b, 20.0);
                         put_i32(b, CASE_AT + 44, -1);
                     }),
                     OTHER, "has already converged, but is of another case (RKV 20 there, 10 here)"});
    cases.push_back({"another NCV and base flow", edited([](Bytes& b) {
                         put_i32(b, CASE_AT + 28, NCV + 2);
                         b[CASE_AT + 112] ^= 1;
                     }),
                     OTHER, "is of another case (NCV 8 there, 6 here, another base flow)"});
    cases.push_back({"another RKV, without a checksum", without_checksum(edited([&](Bytes& b) { with_rkv(b, 20.0); })),
                     OTHER, "is of another case (RKV 20 there, 10 here)"});
    const std::string size_text = " bytes where its case takes " + std::to_string(good.size()) + ")";
    cases.push_back({"one byte short", Bytes(good.begin(), good.end() - 1), REFUSED,
                     "is incomplete or damaged (" + std::to_string(good.size() - 1) + size_text});
    cases.push_back({"one byte more", edited([](Bytes& b) { b.push_back(0); }), REFUSED,
                     "is incomplete or damaged (" + std::to_string(good.size() + 1) + size_text});
    cases.push_back({"another N", edited([](Bytes& b) { put_i32(b, STATE_AT + 111, N + 1); }), REFUSED, damaged});
    cases.push_back({"another LDV", edited([](Bytes& b) { put_i32(b, STATE_AT + 3, N - 1); }), REFUSED, damaged});
    cases.push_back(
        {"another LWORKL", edited([](Bytes& b) { put_i32(b, STATE_AT + 115, 143); }), REFUSED, damaged});
    cases.push_back(
        {"IPNTR(1) inside a slice", edited([](Bytes& b) { put_i32(b, STATE_AT + 51, 5); }), REFUSED, damaged});
    cases.push_back({"IPNTR(3) past WORKD", edited([](Bytes& b) { put_i32(b, STATE_AT + 59, 3 * N + 1); }),
                     REFUSED, damaged});
    cases.push_back(
        {"Ritz values elsewhere", edited([&](Bytes& b) { put_i32(b, naupd_at + 4 * 16, 7); }), REFUSED, damaged});
    cases.push_back(
        {"a work slice elsewhere", edited([&](Bytes& b) { put_i32(b, naitr_at + 4 * 8, 2); }), REFUSED, damaged});
    // Damage the checksum finds: a bit of a vector, of the case, of the
    // records, or of the checksum itself; the file's own length.
    auto flipped = [&good](std::size_t at, unsigned char bit) {
        Bytes b = good;
        b[at] ^= bit;
        return b;
    };
    const std::size_t v_at = records_at - 8 * static_cast<std::size_t>(N) * NCV;
    cases.push_back({"a bit of V", flipped(v_at + 8 * 2500 + 3, 0x10), REFUSED, checksum});
    cases.push_back({"the last bit of V", flipped(records_at - 1, 0x80), REFUSED, checksum});
    cases.push_back({"a bit of RESID", flipped(v_at - 8 * 4 * N + 17, 0x01), REFUSED, checksum});
    cases.push_back({"a bit of RKV", flipped(CASE_AT + 56, 0x01), REFUSED, checksum});
    cases.push_back({"a bit of the records", flipped(records_at + 200, 0x04), REFUSED, checksum});
    cases.push_back({"a bit of the checksum", flipped(good.size() - 3, 0x02), REFUSED, checksum});

    const Bytes before = whole_state();
    const CaseIdentity expected = CASE;
    for (const Case& c : cases) {
        write_bytes("b_arnoldi_restart.dat", c.bytes);
        std::string out, why;
        EXPECT_EQ(loaded("b_", out, why, expected), c.result) << c.what;
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(why, c.why) << c.what;
        EXPECT_EQ(whole_state(), before) << c.what;
        // The refused file is left as it was.
        EXPECT_EQ(file_bytes("b_arnoldi_restart.dat"), c.bytes) << c.what;
    }
    // The next save replaces a refused file with a current one.
    EXPECT_EQ(saved("b_"), "");
    EXPECT_EQ(file_bytes("b_arnoldi_restart.dat"), good);

    // Positions not yet set (0) are taken.
    Bytes zeros = good;
    put_i32(zeros, naitr_at + 4 * 8, 0);
    reseal(zeros);
    write_bytes("b_arnoldi_restart.dat", zeros);
    std::string out;
    EXPECT_EQ(loaded("b_", out), LoadResult::Loaded);
}

// A checkpoint written before checkpoints carried a checksum (version 002)
// is resumed as it is, bit for bit.
TEST_F(Checkpoint, FileWithoutChecksumIsStillResumed) {
    saved("o_");
    const Bytes before = whole_state();
    write_bytes("o_arnoldi_restart.dat", without_checksum(file_bytes("o_arnoldi_restart.dat")));
    clobber_state();
    std::string out;
    EXPECT_EQ(loaded("o_", out), LoadResult::Loaded);
    EXPECT_EQ(whole_state(), before);
    // Cut short it is refused by its length.
    const Bytes old = file_bytes("o_arnoldi_restart.dat");
    write_bytes("o_arnoldi_restart.dat", Bytes(old.begin(), old.end() - 8));
    std::string why;
    EXPECT_EQ(loaded("o_", out, why, CASE), LoadResult::Refused);
    EXPECT_EQ(why, "is incomplete or damaged (" + std::to_string(old.size() - 8) + " bytes where its case takes " +
                       std::to_string(old.size()) + ")");
}

// Without a checksum, a number that is not finite anywhere in the file (a
// vector, the work arrays, the tolerance, the records, the case) marks it as
// damaged: it is refused and changes nothing, however the rest fits.
TEST_F(Checkpoint, FileWithoutChecksumThatStoresANonFiniteNumberIsRefused) {
    saved("n_");
    const Bytes old = without_checksum(file_bytes("n_arnoldi_restart.dat"));
    const std::size_t records_at = old.size() - arpack::RECORD_BYTES;
    const std::size_t v_at = records_at - 8 * static_cast<std::size_t>(N) * NCV;
    const std::size_t resid_at = v_at - 8 * 4 * static_cast<std::size_t>(N);
    const std::size_t d_at = STATE_AT + 143;
    const std::size_t workl_at = d_at + 8 * 3 * (NEV + 1) + 8 * 3 * NCV;
    const std::size_t tol_at = workl_at + 8 * static_cast<std::size_t>(LWORKL);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::size_t at;
        double value;
    } cases[] = {
        {"NaN in the first Arnoldi vector", v_at + 8 * 10, nan},
        {"NaN as the last entry of V", records_at - 8, nan},
        {"infinity in RESID", resid_at + 8 * 999, inf},
        {"-infinity in WORKD", resid_at + 8 * N + 8 * 1500, -inf},
        {"NaN in D", d_at, nan},
        {"NaN in WORKL", workl_at + 8 * 20, nan},
        {"NaN as the tolerance", tol_at, nan},
        {"NaN as the norm of the start vector (records)", records_at + 32, nan},
        {"NaN as RKV (case)", CASE_AT + 56, nan},
    };
    const Bytes before = whole_state();
    const CaseIdentity expected = CASE;
    for (const auto& c : cases) {
        Bytes b = old;
        std::memcpy(b.data() + c.at, &c.value, 8);
        write_bytes("n_arnoldi_restart.dat", b);
        std::string out, why;
        EXPECT_EQ(loaded("n_", out, why, expected), LoadResult::Refused) << c.what;
        EXPECT_EQ(why, "is damaged (it stores a number that is not finite)") << c.what;
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(whole_state(), before) << c.what;
    }
    // The largest and the smallest numbers are finite.
    Bytes b = old;
    for (double x : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()})
        std::memcpy(b.data() + v_at + 8 * 10, &x, 8);
    write_bytes("n_arnoldi_restart.dat", b);
    std::string out;
    EXPECT_EQ(loaded("n_", out), LoadResult::Loaded);
}

// A file moved aside takes the first number free after every numbered file
// of its name and replaces none; what it held is kept unchanged.
TEST_F(Checkpoint, KeptFileTakesTheNextFreeNumber) {
    saved("k_");
    const Bytes first = file_bytes("k_arnoldi_restart.dat");
    testing::internal::CaptureStdout();
    EXPECT_EQ(KEEP_ARNOLDI(" k_ "), "k_arnoldi_restart_0001.dat");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists("k_arnoldi_restart.dat"));
    EXPECT_EQ(file_bytes("k_arnoldi_restart_0001.dat"), first);
    write_bytes("k_arnoldi_restart_0003.dat", Bytes{'x'});
    write_bytes("k_arnoldi_restart.dat", Bytes{'y'});
    EXPECT_EQ(KEEP_ARNOLDI("k_"), "k_arnoldi_restart_0004.dat");
    EXPECT_EQ(file_bytes("k_arnoldi_restart_0001.dat"), first);
    EXPECT_EQ(file_bytes("k_arnoldi_restart_0003.dat"), Bytes{'x'});
    EXPECT_EQ(file_bytes("k_arnoldi_restart_0004.dat"), Bytes{'y'});
}

// What CASE_DIFFERENCES names, one difference at a time, and what it lets
// pass: a step count or operator kind of 0 (steps run by the user) on either
// side, and whether the stored iteration has finished.
TEST(CheckpointCase, DifferencesNameWhatDiffers) {
    CaseIdentity here;
    here.KIND = 1;
    here.FIELD = 2;
    here.FLAGS = CASE_FREEZE | CASE_WVEL;
    here.NSTEPS = 200;
    here.ORDER_VELOCITY = 3;
    here.NEV = 4;
    here.NCV = 16;
    here.NELEM = 8;
    here.N = 10;
    here.N_ARNOLDI = 1234;
    here.WAVENUMBER = 1.5;
    here.RKV = 20.0;
    here.DT = 0.0025;
    here.TOL = 1e-9;
    here.BASE_CHECKSUM = 7;
    const struct {
        const char* what;
        void (*edit)(CaseIdentity&);
        std::string text;
    } cases[] = {
        {"same case", [](CaseIdentity&) {}, ""},
        {"finished", [](CaseIdentity& c) { c.FINISHED = true; }, ""},
        {"steps run by the user", [](CaseIdentity& c) { c.KIND = 0; c.NSTEPS = 0; }, ""},
        {"TG", [](CaseIdentity& c) { c.KIND = 2; },
         "operator of forward and adjoint steps (TG) there, of forward steps (LSA, SVD) here"},
        {"field", [](CaseIdentity& c) { c.FIELD = 1; }, "perturbation field 1 there, 2 here"},
        {"wavenumber", [](CaseIdentity& c) { c.WAVENUMBER = 0.1; }, "wavenumber 0.1 there, 1.5 here"},
        {"-0 against 0", [](CaseIdentity& c) { c.WAVENUMBER = -0.0; }, "wavenumber -0 there, 1.5 here"},
        {"WVEL", [](CaseIdentity& c) { c.FLAGS &= ~CASE_WVEL; }, "WVEL off there, on here"},
        {"AXI", [](CaseIdentity& c) { c.FLAGS |= CASE_AXISYMMETRIC; }, "AXI on there, off here"},
        {"RKV", [](CaseIdentity& c) { c.RKV = 10.0; }, "RKV 10 there, 20 here"},
        {"DT", [](CaseIdentity& c) { c.DT = 0.0025000000000000005; },
         "DT 0.0025000000000000005 there, 0.0025 here"},
        {"ORDER", [](CaseIdentity& c) { c.ORDER_VELOCITY = 1; }, "ORDER (velocity) 1 there, 3 here"},
        {"Nsteps", [](CaseIdentity& c) { c.NSTEPS = 100; }, "Nsteps 100 there, 200 here"},
        {"NEV", [](CaseIdentity& c) { c.NEV = 2; }, "NEV 2 there, 4 here"},
        {"tolerance", [](CaseIdentity& c) { c.TOL = 1e-7; }, "tolerance 1e-07 there, 1e-09 here"},
        {"mesh", [](CaseIdentity& c) { c.NELEM = 9; c.N = 8; }, "elements 9 there, 8 here, N 8 there, 10 here"},
        {"vector length", [](CaseIdentity& c) { c.N_ARNOLDI = 1; }, "Arnoldi vector length 1 there, 1234 here"},
        {"base flow", [](CaseIdentity& c) { c.BASE_CHECKSUM = 8; }, "another base flow"},
    };
    for (const auto& c : cases) {
        CaseIdentity stored = here;
        c.edit(stored);
        EXPECT_EQ(CASE_DIFFERENCES(stored, here), c.text) << c.what;
    }
    // Steps run by the user here match any stored count and kind.
    CaseIdentity user = here;
    user.KIND = 0;
    user.NSTEPS = 0;
    CaseIdentity tg = here;
    tg.KIND = 2;
    tg.NSTEPS = 50;
    EXPECT_EQ(CASE_DIFFERENCES(tg, user), "");
}

// A save that fails (a folder of the file's name, a missing folder, a file
// size limit below the file's size) prints its error lines and keeps the
// state in memory: the previous file stays as it was, no temporary file is
// left, and the loads give the state back bit for bit, also after another
// field's state has been saved and loaded.  A save that succeeds again
// writes the file and lets the state in memory go.
TEST_F(Checkpoint, SaveThatFailsKeepsTheStateInMemory) {
    const std::string goes_on = "            Unable to save state of Arnoldi computation.\n"
                                "            The iteration goes on from the state kept in memory; the next "
                                "checkpoint tries the file again.\n";
    const struct {
        const char* what;
        std::string prefix;
        bool folder;
        bool limit;
        std::string error;
    } cases[] = {
        {"a folder of its name", "d_", true, false, "     Error! Error opening file d_arnoldi_restart.dat.\n"},
        {"a missing folder", "no_such_folder/x_", false, false,
         "     Saving state of Arnoldi computation to new file \"no_such_folder/x_arnoldi_restart.dat\".\n"
         "     Error! Error opening file no_such_folder/x_arnoldi_restart.dat.\n"},
        {"a file size limit", "f_", false, true, "     Error! Error writing file f_arnoldi_restart.dat.\n"},
    };
    const Bytes first = whole_state();
    const CaseIdentity expected = CASE;
    for (const auto& c : cases) {
        const std::string name = c.prefix + "arnoldi_restart.dat";
        // An earlier state in the file, then the state to keep.
        Bytes earlier_file;
        if (!c.folder && c.prefix.find('/') == std::string::npos) {
            saved(c.prefix);
            earlier_file = file_bytes(name);
        }
        RESID(3) += 1.0;
        V(7, 2) = -0.5;
        const Bytes state = whole_state();
        if (c.folder) std::filesystem::create_directory(name);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limits{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limits), 0);
        if (c.limit) {
            rlimit small = limits;
            small.rlim_cur = 20000;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const std::string out = saved(c.prefix);
        ::setrlimit(RLIMIT_FSIZE, &limits);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(out, c.error + goes_on) << c.what;
        if (!earlier_file.empty()) { EXPECT_EQ(file_bytes(name), earlier_file) << c.what; }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
        EXPECT_EQ(names.size(), earlier_file.empty() && !c.folder ? 0u : 1u) << c.what;

        // Another field's state, saved and loaded in between.
        RESID(4) = 9.0;
        const Bytes other = whole_state();
        saved("other_");
        clobber_state();
        std::string text, why;
        EXPECT_EQ(loaded(c.prefix, text, why, expected), LoadResult::Loaded) << c.what;
        EXPECT_EQ(whole_state(), state) << c.what;
        // The line says where the state came from; a file's line is unchanged.
        EXPECT_EQ(text, PROGRESS_LINE(name, false, true) + "\n") << c.what;
        EXPECT_NE(text.find(". [State kept in memory for restart file \"" + name + "\"]\n"), std::string::npos)
            << c.what;
        clobber_state();
        EXPECT_EQ(loaded("other_", text, why, expected), LoadResult::Loaded) << c.what;
        EXPECT_EQ(whole_state(), other) << c.what;
        EXPECT_EQ(loaded(c.prefix, text, why, expected), LoadResult::Loaded) << c.what;
        EXPECT_EQ(whole_state(), state) << c.what;

        // The name free again: the file is written, and it is what loads.
        if (c.folder) std::filesystem::remove(name);
        if (c.prefix.find('/') == std::string::npos) {
            EXPECT_EQ(saved(c.prefix), c.folder ? "     Saving state of Arnoldi computation to new file \"" + name +
                                                       "\".\n"
                                                 : "")
                << c.what;
            std::filesystem::remove(name);
            EXPECT_EQ(loaded(c.prefix, text, why, expected), LoadResult::Missing) << c.what;
        }
        for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    }
    (void)first;
}

// A state kept in memory that another case's load does not take is dropped
// with a warning line, and the file at its name is looked at instead.
TEST_F(Checkpoint, StateInMemoryOfAnotherCaseIsDropped) {
    std::filesystem::create_directory("h_arnoldi_restart.dat");
    saved("h_");
    std::filesystem::remove("h_arnoldi_restart.dat");
    CaseIdentity other = CASE;
    other.RKV = 20.0;
    const Bytes before = whole_state();
    std::string out, why;
    EXPECT_EQ(loaded("h_", out, why, other), LoadResult::Missing);
    EXPECT_EQ(out, "     Warning: The state of Arnoldi computation kept in memory for file "
                   "\"h_arnoldi_restart.dat\" is of another case (RKV 10 there, 20 here) - it is dropped.\n");
    EXPECT_EQ(whole_state(), before);
    const CaseIdentity same = CASE;
    EXPECT_EQ(loaded("h_", out, why, same), LoadResult::Missing);
    EXPECT_EQ(out, "");
}

// Every place the README names the checkpoint's magic gives the one the
// files are written with.
TEST_F(Checkpoint, ReadmeNamesTheMagicWritten) {
    saved("m_");
    const Bytes b = file_bytes("m_arnoldi_restart.dat");
    const std::string magic(b.begin(), b.begin() + 10);
    std::ifstream in(std::string(TARNO_SOURCE_DIR) + "/README.md");
    int named = 0;
    bool table_row = false;
    for (std::string line; std::getline(in, line);) {
        const bool row = line.rfind("| `<prefix>fieldNN_arnoldi_restart.dat`", 0) == 0;
        table_row = table_row || row;
        for (auto at = line.find("magic `#!TARNA"); at != std::string::npos; at = line.find("magic `#!TARNA", at + 1)) {
            ++named;
            EXPECT_EQ(line.substr(at + 7, 10), magic) << line;
        }
        if (row) { EXPECT_NE(line.find("magic `" + magic + "`"), std::string::npos) << line; }
    }
    EXPECT_TRUE(table_row);
    EXPECT_GE(named, 2);
}

} // namespace

// The tagged restart reader: round trip, console, refusals that change
// nothing, truncated and corrupted files, field-number rules and scaling.
#include <gtest/gtest.h>

#include <algorithm>

#include "restart/restart_support.hpp"
#include "core/console.hpp"

using namespace restart_test;

namespace {

// These tests read every progress line of a stage; through a pipe the
// console would write at most one a second.
const bool every_progress_line = (core::set_progress_interval(0.0), true);

// Every base level but the oldest, and the pressure, set to other values.
void disturb_base() {
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int v = 0; v < 5; ++v)
        for (int l = 1; l < 4; ++l)
            if (A.BASE[v][l] && A.BASE[v][l]->is_allocated()) A.BASE[v][l]->fill(-7.0 - l);
}

TaggedFile saved_file() {
    captured([] { saveload::SAVE_NEW("valid.dat", false, 0, false); });
    return parse(read_file("valid.dat"));
}

} // namespace

// SAVE, disturb, LOAD: every stored level and the pressure come back bit for
// bit, with time, time step and RKV, and the reader's lines in order.
TEST(Reader, RoundTripRestoresEveryLevelBitForBit) {
    Case c(rectangle_mesh(2, 2), rectangle_cfg(4, "gvar_scalar_diff 0.01\n"));
    parameters::TIME = 0.25;
    parameters::DT = 0.01;
    parameters::RKV = 100.0;
    fill_distinct_base();
    ti_vect::V_G2(1) = -0.0;
    FlowState saved = flow_state();
    saved.scalar_loaded = true;
    captured([] { saveload::SAVE_NEW("ff_in.dat", false, 0, false); });

    disturb_base();
    parameters::TIME = 9.0;
    parameters::DT = 0.5;
    parameters::RKV = 1.0;
    const LoadResult r = load("ff_in.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.loaded);
    EXPECT_EQ(flow_state(), saved);

    Lines expect = {"     Loading saved flow field data file...",
                    "       Tarno restart file version 2 detected. Reading contents...",
                    "     File contains 16 data fields.", ""};
    const Lines p1 = pass_lines(1, 16), p2 = pass_lines(2, 16);
    expect.insert(expect.end(), p1.begin(), p1.end());
    expect.push_back("");
    const char* params[3] = {"       Field 1 (parameter): Setting time t = 0.25",
                             "       Field 2 (parameter): Setting time step dt = 0.01",
                             "       Field 3 (parameter): Setting RKV = 100"};
    for (int i = 0; i < 16; ++i) expect.push_back(p2[static_cast<size_t>(i)]);
    expect.push_back("");
    // The parameters the run took, named once the file is accepted.
    for (const char* l : params) {
        expect.push_back(l);
        expect.push_back("");
    }
    EXPECT_EQ(r.lines, expect);
    EXPECT_EQ(r.lines[4], "+    Pass 1 - Checking data fields: 6.25% complete     ");
}

// A load into a perturbation field reads the parameters but keeps the run's
// time, time step and RKV, and prints no parameter line.
TEST(Reader, PerturbationLoadKeepsTheRunsParameters) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    PertFields pert(2, false);
    parameters::TIME = 1.5;
    captured([] { saveload::SAVE_NEW("p.dat", false, 1, false); });
    parameters::TIME = 2.5;
    const std::vector<double> u2(pert.re[0][2].col(1).data(), pert.re[0][2].col(1).data() + mesh::NUMBER_U);
    const LoadResult r = load("p.dat", 2);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(parameters::TIME, 2.5);
    for (const std::string& l : r.lines) EXPECT_EQ(l.find("(parameter)"), std::string::npos) << l;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) EXPECT_EQ(pert.re[0][2](d, 2), u2[static_cast<size_t>(d - 1)]);
    EXPECT_TRUE(parameters::ISFLOQLOADED(2));
    EXPECT_FALSE(parameters::ISFLOQLOADED(1));
}

// Every refusal: its lines and status, and nothing of the run changed.
TEST(Reader, RefusalsChangeNothing) {
    Case c(rectangle_mesh(6, 6), rectangle_cfg(2));
    fill_distinct_base();
    parameters::TIME = 3.0;
    const TaggedFile valid = saved_file();
    ASSERT_EQ(valid.records.size(), 13u);

    struct Refusal {
        const char* name;
        std::function<void(TaggedFile&)> change;
        int status;
        Lines tail;  // the last lines of the output
    };
    const std::vector<Refusal> refusals = {
        {"other magic", [](TaggedFile& f) { f.magic = "#!TARNA001"; }, saveload::STATUS_NOT_TAGGED,
         {"     Warning: File is not in the tagged restart format; reading it as a legacy restart file."}},
        {"negative count", [](TaggedFile& f) { f.num_fields = -1; }, -2,
         {"     Error! File contains an illegal number of fields (-1)."}},
        {"no records", [](TaggedFile& f) { f.records.clear(); }, 0,
         {"     Warning: File contains no data fields - no restart information input."}},
        {"record kind", [](TaggedFile& f) { f.records[3].FIELD_ID = 2; }, -3,
         {pass_lines(1, 13)[2], "     Error! Field ID number 2 is invalid.", ""}},
        {"parameter 6", [](TaggedFile& f) { f.records[1].WHICHPARAM = 6; }, -4,
         {pass_lines(1, 13)[0], "     Error! Parameter identifier number 6 is invalid.", ""}},
        {"history levels 4",
         [](TaggedFile& f) {
             Record levels = f.records[6];
             levels.WHICHVAR = 0;
             levels.VARTIME = saveload::LEVEL_COUNT_VARTIME;
             levels.VARPLANE = 4;
             f.records.insert(f.records.begin() + 6, levels);
         },
         saveload::STATUS_MALFORMED,
         {pass_lines(1, 14)[5], "     Error! Field 7 gives 4 real history levels (1 to 3). Load routine aborting.",
          ""}},
        {"records of a 3D mesh",
         [](TaggedFile& f) {
             for (Record& r : f.records)
                 if (r.FIELD_ID == 1) r.values.resize(r.values.size() * 2, 1.0);
         },
         saveload::STATUS_MALFORMED,
         {"     Error! File holds a 3D solution and this run is 2D. File load aborted.", ""}},
        {"long record", [](TaggedFile& f) { f.records[10].values.push_back(1.0); }, saveload::STATUS_MALFORMED,
         {"     Error! File holds fields of 145 values where its mesh of 36 elements has 144 nodes. File load "
          "aborted.",
          ""}},
        {"parameter -1", [](TaggedFile& f) { f.records[5].WHICHPARAM = -1; }, -4,
         {"     Error! Parameter identifier number -1 is invalid.", ""}},
        {"value type", [](TaggedFile& f) { f.records[7].VARTYPE = 3; }, -6,
         {"     Error! File contains an illegal \"VarType\" parameter 3 in field 8. Load routine aborting.", ""}},
        {"variable code", [](TaggedFile& f) { f.records[8].WHICHVAR = 9; }, -7,
         {"     Error! Invalid \"WhichVar\" parameter = 9 in REAL64 data field 3.", ""}},
        {"complex coordinate",
         [](TaggedFile& f) {
             Record& r = f.records[12];
             r.WHICHVAR = 5;
             r.VARTYPE = 2;
             r.values.insert(r.values.end(), r.values.begin(), r.values.end());
         },
         -7, {"     Error! Invalid \"WhichVar\" parameter = 5 in CMPLX64 data field 1.", ""}},
        {"version not a number", [](TaggedFile& f) { f.magic = "#!TARNO0x2"; }, saveload::STATUS_MALFORMED,
         {"     Error reading file header! File version \"0x2\" is not a number."}},
        {"plane 0", [](TaggedFile& f) { f.records[9].VARPLANE = 0; }, saveload::STATUS_MALFORMED,
         {"     Error! Field 10 has an invalid Fourier mode or length. Load routine aborting.", ""}},
        {"no degree", [](TaggedFile& f) { f.records.erase(f.records.begin() + 4); }, saveload::STATUS_MALFORMED,
         {"     Error! File does not give a valid number of elements and element degree. Load routine aborting.",
          ""}},
        {"one node per side", [](TaggedFile& f) { f.records[4].int_value = 1; }, saveload::STATUS_MALFORMED,
         {"     Error! File does not give a valid number of elements and element degree. Load routine aborting.",
          ""}},
        {"short record", [](TaggedFile& f) { f.records[10].values.pop_back(); }, saveload::STATUS_MALFORMED,
         {"     Error! File holds fields shorter than its mesh needs. Load routine aborting.", ""}},
        {"count beyond the records", [](TaggedFile& f) { f.num_fields = 14; }, saveload::STATUS_MALFORMED,
         {pass_lines(1, 14)[12], "     Error! File ends before its last field. Load routine aborting.", ""}},
        {"element count",
         [](TaggedFile& f) {
             f.records[3].int_value = 40;
             for (Record& r : f.records)
                 if (r.FIELD_ID == 1) r.values.resize(160, 1.0);
         },
         -5,
         {pass_lines(2, 13)[1], pass_lines(2, 13)[2],
          "       Error! Mismatch in number of elements (saved solution has 40, current mesh has 36). File load "
          "aborted.",
          ""}},
    };
    for (const Refusal& x : refusals) {
        SCOPED_TRACE(x.name);
        TaggedFile f = valid;
        f.records[0].real_value = 77.0;  // a time the run must not take
        x.change(f);
        write_file("bad.dat", encode(f));
        const FlowState before = flow_state();
        const LoadResult r = load("bad.dat");
        EXPECT_EQ(r.status, x.status);
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(flow_state(), before);
        ASSERT_GE(r.lines.size(), x.tail.size());
        EXPECT_EQ(Lines(r.lines.end() - static_cast<long>(x.tail.size()), r.lines.end()), x.tail);
        EXPECT_EQ(r.lines[0], "     Loading saved flow field data file...");
        // A refused file names no parameter as taken.
        for (const std::string& l : r.lines) EXPECT_EQ(l.find("(parameter)"), std::string::npos) << l;
        // Through the command: no fields marked as loaded, and a file with
        // the tagged magic gets the tagged reader's reason and nothing else
        // (never the legacy reader).
        const Lines through = split_lines(command("load -f bad.dat"));
        if (x.status != saveload::STATUS_NOT_TAGGED) { EXPECT_EQ(through, r.lines); }
        // A file handed on to the legacy reader is announced once.
        EXPECT_EQ(std::count(through.begin(), through.end(), "     Loading saved flow field data file..."), 1);
        EXPECT_FALSE(parameters::FIELDS_LOADED);
        EXPECT_EQ(flow_state(), before);
    }
    // A missing file: the open error, status 0, nothing marked.
    EXPECT_EQ(command("load"), "     Loading saved flow field data file...\n"
                               "     Error! Error opening file ff_in.dat. \"LOAD\" routine terminating.\n");
    EXPECT_FALSE(parameters::FIELDS_LOADED);
    // The valid file loads, and marks the base flow loaded.
    write_file("good.dat", encode(valid));
    command("LOAD -F good.dat");
    EXPECT_TRUE(parameters::FIELDS_LOADED);
}

// Every truncation of a valid file, and single-byte corruptions of its
// structure, are refused with a non-zero status and change nothing.
TEST(Reader, TruncatedAndCorruptedFilesAreRefused) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    fill_distinct_base();
    saved_file();
    const Bytes valid = read_file("valid.dat");
    ASSERT_EQ(valid.size(), 490u);
    disturb_base();
    const FlowState before = flow_state();
    for (size_t n = 0; n < valid.size(); ++n) {
        write_file("cut.dat", Bytes(valid.begin(), valid.begin() + static_cast<long>(n)));
        const LoadResult r = load("cut.dat");
        EXPECT_NE(r.status, 0) << n << " bytes";
        ASSERT_EQ(flow_state(), before) << n << " bytes";
    }
    // Structure items: magic, version, count, record kinds, parameter codes,
    // the element count and degree, and the data headers (variable, value
    // type, plane, length).  The level and the plane of a real record are
    // left out: any value there is a valid file (passed over, or not read).
    std::vector<std::pair<size_t, std::vector<unsigned char>>> changes = {
        {0, {0x7F}}, {3, {0x09}}, {7, {'x'}}, {8, {0x7F}}, {9, {'/'}}, {11, {0x09}}, {12, {0xFF}},
        {13, {0x80, 0x7F}}, {14, {0x02, 0xFF}}, {18, {0x09, 0xFF}}, {30, {0x09}}, {46, {0x7F}},
        {62, {0x03}}, {70, {0x02, 0x00, 0x7F}}, {74, {0xFF}}, {78, {0x03}}, {82, {0x01, 0x03, 0x7F}}};
    for (size_t rec = 98; rec < valid.size(); rec += 56) {
        changes.push_back({rec, {0x00, 0x02}});
        changes.push_back({rec + 4, {0x08, 0xFF}});
        changes.push_back({rec + 8, {0x03, 0xFF}});
        changes.push_back({rec + 16, {0x00}});
        changes.push_back({rec + 20, {0x03, 0x05}});
        changes.push_back({rec + 21, {0x7F}});
    }
    for (const auto& [at, values] : changes)
        for (unsigned char value : values) {
            Bytes b = valid;
            ASSERT_NE(b[at], value) << at;
            b[at] = value;
            write_file("bad.dat", b);
            const LoadResult r = load("bad.dat");
            EXPECT_NE(r.status, 0) << "byte " << at << " = " << int(value);
            EXPECT_FALSE(r.loaded);
            ASSERT_EQ(flow_state(), before) << "byte " << at;
        }
}

// The field-number checks: a number above both counts refused before the
// file is opened, the two clamps with their warnings, and numbers the run
// has no field for.
TEST(Reader, FieldNumberRules) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    const std::vector<std::string> refusal = {
        "     Error! Neither perturbation fields nor an SE/Fourier 3D computation are active. User must call FLOQ",
        "            or FOURIER to map fields onto non-zero field/mode numbers. \"LOAD\" routine terminating."};
    {
        PertFields pert(3, false);
        const LoadResult r = load("absent.dat", 5);
        EXPECT_EQ(r.lines, refusal);
        EXPECT_EQ(r.status, 0);
    }
    {
        PertFields pert(2, false);
        captured([] { saveload::SAVE_NEW("p.dat", false, 1, false); });
        std::vector<double> u3(pert.re[0][3].col(1).data(), pert.re[0][3].col(1).data() + mesh::NUMBER_U);
        pert.re[0][3].fill(0.0);
        parameters::NPLANES = 8;
        const LoadResult r = load("p.dat", 3);
        parameters::NPLANES = 1;
        ASSERT_GE(r.lines.size(), 3u);
        EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + 3),
                  (Lines{"     Warning! Perturbation field number 3 greater than number of active fields (2).",
                         "              Field being loaded will be mapped onto perturbation field number 2 instead.",
                         "     Loading saved flow field data file..."}));
        EXPECT_EQ(r.status, 0);
        for (int d = 1; d <= mesh::NUMBER_U; ++d) {
            EXPECT_EQ(pert.re[0][3](d, 2), u3[static_cast<size_t>(d - 1)]);
            EXPECT_EQ(pert.re[0][3](d, 1), 0.0);
        }
        EXPECT_TRUE(parameters::ISFLOQLOADED(2));
        EXPECT_FALSE(parameters::ISFLOQLOADED(1));
    }
    {
        // Without perturbation fields, a field number below NPLANES/2 still
        // names no field of a run without Fourier modes.
        parameters::NPLANES = 4;
        const LoadResult r = load("p.dat", 1);
        EXPECT_EQ(r.lines, refusal);
        EXPECT_EQ(load("p.dat", -2).lines, refusal);
        parameters::NPLANES = 1;
        EXPECT_EQ(command("load -k -1"),
                  "     Error! Invalid field number -1 (field numbers start at 0). \"LOAD\" command ignored.\n");
        EXPECT_EQ(command("load -o"), "     Loading saved flow field data file...\n"
                                      "     Error! Error opening file ff_in.dat. \"LOAD\" routine terminating.\n");
        EXPECT_EQ(command("load -m"), "     Loading saved flow field data file...\n"
                                      "     Error! Error opening file ff_in.dat. \"LOAD\" routine terminating.\n");
    }
    {
        FourierFields four(4);
        parameters::NPERT = 5;
        captured([] { saveload::SAVE_NEW("f.dat", false, 0, false); });
        const LoadResult r = load("f.dat", 4);
        parameters::NPERT = 0;
        ASSERT_GE(r.lines.size(), 2u);
        EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + 2),
                  (Lines{"     Warning! Fourier mode field number 4 greater than number of Fourier modes (2).",
                         "              Field being loaded will be mapped onto mode number 2 instead."}));
        EXPECT_EQ(r.status, 0);
    }
}

// -a scales every staged value (both parts of complex ones); -r adds.
TEST(Reader, ScaleAndAdd) {
    Case c(rectangle_mesh(2, 2), rectangle_cfg(3));
    fill_distinct_base();
    captured([] { saveload::SAVE_NEW("ff_in.dat", false, 0, false); });
    std::vector<double> stored(ti_vect::U_G2.begin(), ti_vect::U_G2.end());
    std::vector<double> p(ti_vect::P_G.begin(), ti_vect::P_G.end());
    ti_vect::U_G2.fill(0.5);
    ti_vect::P_G.fill(-1.0);
    command("load -r -a 2.0");
    command("load -r -a 2.0");
    EXPECT_TRUE(parameters::FIELDS_LOADED);
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const double s = stored[static_cast<size_t>(d - 1)];
        EXPECT_EQ(ti_vect::U_G2(d), (0.5 + 2.0 * s) + 2.0 * s);
    }
    for (int d = 1; d <= mesh::NUMBER_P; ++d)
        EXPECT_EQ(ti_vect::P_G(d), (-1.0 + 2.0 * p[static_cast<size_t>(d - 1)]) + 2.0 * p[static_cast<size_t>(d - 1)]);

    // Complex values: a perturbation field with the third component.
    parameters::WVEL_ACTIVE = true;
    ti_vect::ALLOC_FLOW_VECTORS();
    PertFields pert(1, true);
    captured([] { saveload::SAVE_NEW("c.dat", false, 1, false); });
    PertFields copy(1, true);  // the same values, now the run's arrays
    const LoadResult r = load("c.dat", 1, 0.5);
    EXPECT_EQ(r.status, 0);
    for (int v : {0, 2, 3})
        for (int l : {3, 2, 1}) {
            if (v == 3 && l != 3) continue;
            for (long k = 1; k <= copy.re[v][l].extent(1); ++k) {
                EXPECT_EQ(copy.re[v][l](k, 1), 0.5 * pert.re[v][l](k, 1));
                EXPECT_EQ(copy.im[v][l](k, 1), 0.5 * pert.im[v][l](k, 1));
            }
        }
}

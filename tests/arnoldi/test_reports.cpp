// Status reports of the Arnoldi routines: every code's text, real and
// complex, with the framing of the fatal iteration reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stability/arnoldi_stab.hpp"

namespace {

using Lines = std::vector<std::string>;
using namespace arnoldi_stab;

// Closing line of a fatal iteration report. framed() puts it between two empty lines, so the two
// constants differ just in the routine name, and a change to the printed wording has to be made in
// both.
const std::string FRAME_D = "     ==========   Tarno terminating due to error from ARPACK routine \"dnaupd()\"   ==========";
const std::string FRAME_Z = "     ==========   Tarno terminating due to error from ARPACK routine \"znaupd()\"   ==========";
// Starts with the colon because it is glued straight onto the code: the header text plus "4" plus
// this gives "... info = 4: ***** Unknown error code! ...".
const std::string UNKNOWN = ": ***** Unknown error code! Contact Tarno developers. *****";

// One status code with the text expected for it. The code is also streamed into the assertion
// message, because the comparison loops would otherwise not tell which entry failed.
struct Case {
    int code;
    Lines lines;   // without the framing of the iteration reports
};

// Takes the lines by value, so the caller's table stays unframed. The frame always ends up second
// from last, with an empty line after it; the complex test relies on that position when it swaps
// the frame.
Lines framed(Lines l, const std::string& frame) {
    l.push_back("");
    l.push_back(frame);
    l.push_back("");
    return l;
}

// Compares whole line vectors, so a missing, extra or reordered line fails as well as a changed
// word. The second argument of the report, 3 here, shows up in the text of codes 1 and -9999 and
// must leave the other texts untouched.
TEST(StatusReports, IterationStepRealArithmetic) {
    const std::string h = "     ARPACK dnaupd() info = ";
    // The last two entries, 4 and -13, lie just outside the runs 1 to 3 and -1 to -12 and must
    // give the unknown-code text. That text is framed too, since an unknown code is just as fatal.
    const std::vector<Case> cases = {
        {1,
         {h + "1: Maximum number of iterations taken.",
          "         All possible eigenvalues of OP has been found. IPARAM(5)",
          "         returns the number of wanted converged Ritz values = 3."}},
        {2, {h + "2: No longer an informational error.", "         Deprecated starting with release 2 of ARPACK."}},
        {3,
         {h + "3: No shifts could be applied during a cycle of the",
          "         Implicitly restarted Arnoldi iteration. One possibility is to increase the",
          "         size of NCV (number of Arnoldi vectors) relative to NEV (number of eigenvalues sought)."}},
        {-1, {h + "-1: N (size of perturbation field velocity vector) must be positive."}},
        {-2, {h + "-2: NEV (number of eigenvalues being sought) must be positive."}},
        {-3, {h + "-3: NCV-NEV >= 2 and less than or equal to N."}},
        {-4, {h + "-4: The maximum number of Arnoldi update iterations must be greater than zero."}},
        {-5, {h + "-5: WHICH must be one of 'LM', 'SM', 'LR', 'SR', 'LI', 'SI'."}},
        {-6, {h + "-6: BMAT must be one of 'I' or 'G'."}},
        {-7, {h + "-7: Length of private work array is not sufficient."}},
        {-8, {h + "-8: Error return from LAPACK eigenvalue calculation."}},
        {-9, {h + "-9: Starting vector is zero."}},
        {-10, {h + "-10: IPARAM(7) must be 1,2,3,4."}},
        {-11, {h + "-11: IPARAM(7) = 1 and BMAT = 'G' are incompatable."}},
        {-12, {h + "-12: IPARAM(1) must be equal to 0 or 1."}},
        {-9999,
         {h + "-9999: Could not build an Arnoldi factorization.",
          "         IPARAM(5) returns the size of the current Arnoldi factorization = 3."}},
        {4, {h + "4" + UNKNOWN}},
        {-13, {h + "-13" + UNKNOWN}},
    };
    // Success gives no lines at all, not even the frame, so a caller can print the result without
    // testing the code first.
    EXPECT_TRUE(DNAUPD_REPORT_LINES(0, 3).empty());
    for (const Case& c : cases) EXPECT_EQ(DNAUPD_REPORT_LINES(c.code, 3), framed(c.lines, FRAME_D)) << c.code;
    // The parameter is written at its minimal width, 0 as one digit.
    EXPECT_EQ(DNAUPD_REPORT_LINES(-9999, 0)[1],
              "         IPARAM(5) returns the size of the current Arnoldi factorization = 0.");
}

// Builds the complex expectation from the real report, so wording shared by both is checked
// against the real table above and is not typed twice. This test therefore means little while the
// real one fails.
TEST(StatusReports, IterationStepComplexDiffersOnlyWhereSpecified) {
    // Codes -3, -10 and -9999 are left out on purpose: their complex text differs beyond the
    // routine name, so they are spelled out in full below.
    for (int code : {1, 2, 3, -1, -2, -4, -5, -6, -7, -8, -9, -11, -12, 4, -13}) {
        Lines want = DNAUPD_REPORT_LINES(code, 7);
        // Just the header line names the routine, and both names have six characters. If the
        // header ever lost the name, find() would return npos and replace() would throw, so the
        // test fails instead of passing quietly.
        want[0].replace(want[0].find("dnaupd"), 6, "znaupd");
        // Second from last is the frame. For code 2 there are two text lines plus three framing
        // lines, five in all, so index 3 is replaced.
        want[want.size() - 2] = FRAME_Z;
        EXPECT_EQ(ZNAUPD_REPORT_LINES(code, 7), want) << code;
    }
    const std::string h = "     ARPACK znaupd() info = ";
    // The real routine needs NCV-NEV of at least 2 because a conjugate pair must not be split;
    // complex arithmetic has no such pairs, so 1 is enough.
    EXPECT_EQ(ZNAUPD_REPORT_LINES(-3, 0), framed({h + "-3: NCV-NEV >= 1 and less than or equal to N."}, FRAME_Z));
    EXPECT_EQ(ZNAUPD_REPORT_LINES(-10, 0), framed({h + "-10: IPARAM(7) must be 1,2,3."}, FRAME_Z));
    // The complex text has one line more than the real one, about user input, placed before the
    // line with the size. Replacing names in the real report could not produce it.
    EXPECT_EQ(ZNAUPD_REPORT_LINES(-9999, 5),
              framed({h + "-9999: Could not build an Arnoldi factorization.",
                      "         User input error highly likely. Please check actual array dimensions and layout.",
                      "         IPARAM(5) returns the size of the current Arnoldi factorization = 5."},
                     FRAME_Z));
}

// Extraction reports are compared without framed(): they do not announce the end of the program,
// which matches the last test, where the reporting call returns.
TEST(StatusReports, ExtractionRealAndComplex) {
    const std::string d = "     ARPACK dneupd() ierr = ";
    const std::string z = "     ARPACK zneupd() ierr = ";
    // Code -4 has a text of its own in the iteration step but none here, so it must fall through
    // to the unknown text. Copying the iteration table into the extraction one would break this
    // entry. Codes 2 and -16 lie just beyond the known ends 1 and -15.
    const std::vector<Case> real_cases = {
        {1,
         {d + "1:", "         The Schur form computed by LAPACK routine dlahqr",
          "         could not be reordered by LAPACK routine dtrsen.",
          "         Re-enter subroutine dneupd  with IPARAM(5)=NCV and",
          "         increase the size of the arrays DR and DI to have",
          "         dimension at least dimension NCV and allocate at least",
          "         columns for Z. NOTE: Not necessary if Z and V share",
          "         the same space. Please notify the authors if this error", "         occurs."}},
        {-1, {d + "-1: N (size of perturbation field velocity vector) must be positive."}},
        {-2, {d + "-2: NEV (number of eigenvalues being sought) must be positive."}},
        {-3, {d + "-3: NCV-NEV >= 2 and less than or equal to N."}},
        {-5, {d + "-5: WHICH must be one of 'LM', 'SM', 'LR', 'SR', 'LI', 'SI'."}},
        {-6, {d + "-6: BMAT must be one of 'I' or 'G'."}},
        {-7, {d + "-7: Length of private work WORKL array is not sufficient."}},
        {-8,
         {d + "-8: Error return from calculation of a real Schur form.",
          "         Informational error from LAPACK routine dlahqr."}},
        {-9,
         {d + "-9: Error return from calculation of eigenvectors.",
          "         Informational error from LAPACK routine dtrevc."}},
        {-10, {d + "-10: IPARAM(7) must be 1,2,3,4."}},
        {-11, {d + "-11: IPARAM(7) = 1 and BMAT = 'G' are incompatable."}},
        {-12, {d + "-12: HOWMNY = 'S' not yet implemented."}},
        {-13, {d + "-13: HOWMNY must be one of 'A' or 'P' if RVEC = .true."}},
        {-14, {d + "-14: DNAUPD  did not find any eigenvalues to sufficient accuracy."}},
        {-15,
         {d + "-15:", "         DNEUPD got a different count of the number of converged",
          "         Ritz values than DNAUPD got.  This indicates the user",
          "         probably made an error in passing data from DNAUPD to",
          "         DNEUPD or that the data was modified before entering DNEUPD."}},
        {-4, {d + "-4" + UNKNOWN}},
        {2, {d + "2" + UNKNOWN}},
        {-16, {d + "-16" + UNKNOWN}},
    };
    EXPECT_TRUE(DNEUPD_REPORT_LINES(0).empty());
    EXPECT_TRUE(ZNEUPD_REPORT_LINES(0).empty());
    for (const Case& c : real_cases) EXPECT_EQ(DNEUPD_REPORT_LINES(c.code), c.lines) << c.code;

    // Mostly codes whose wording differs from the real table, such as the LAPACK routine names in
    // 1 and -9. Codes -7 and -4 differ in the header alone and show that the shared texts and the
    // unknown text carry the complex routine name.
    const std::vector<Case> complex_cases = {
        {1,
         {z + "1:", "         The Schur form computed by LAPACK routine csheqr",
          "         could not be reordered by LAPACK routine ztrsen.",
          "         Re-enter subroutine zneupd  with IPARAM(5)=NCV and",
          "         increase the size of the array D to have",
          "         dimension at least dimension NCV and allocate at least",
          "         columns for Z. NOTE: Not necessary if Z and V share",
          "         the same space. Please notify the authors if this error", "         occurs."}},
        {-3, {z + "-3: NCV-NEV >= 1 and less than or equal to N."}},
        {-8, {z + "-8: Error return from LAPACK eigenvalue calculation.", "         This should never happen."}},
        {-9,
         {z + "-9: Error return from calculation of eigenvectors.",
          "         Informational error from LAPACK routine ztrevc."}},
        {-10, {z + "-10: IPARAM(7) must be 1,2,3."}},
        {-14, {z + "-14: ZNAUPD  did not find any eigenvalues to sufficient accuracy."}},
        {-15,
         {z + "-15:", "         ZNEUPD got a different count of the number of converged",
          "         Ritz values than ZNAUPD got.  This indicates the user",
          "         probably made an error in passing data from ZNAUPD to",
          "         ZNEUPD or that the data was modified before entering ZNEUPD."}},
        {-7, {z + "-7: Length of private work WORKL array is not sufficient."}},
        {-4, {z + "-4" + UNKNOWN}},
    };
    for (const Case& c : complex_cases) EXPECT_EQ(ZNEUPD_REPORT_LINES(c.code), c.lines) << c.code;
}

// Checks the printing side: the extraction report must hand control back to its caller, while a
// nonzero iteration report ends the process with status 1.
TEST(StatusReports, ExtractionReportReturnsAndIterationReportStops) {
    // In this style the death test starts the test binary afresh for its child instead of carrying
    // on from a bare fork, which matters when the process already has threads. The child runs this
    // test from the top, so the lines before EXPECT_EXIT are executed there again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The capture has to be closed by GetCapturedStdout() before the death tests begin. Holding
    // both calls in one capture proves two things at once: the first returned, and code 0 printed
    // nothing after it.
    testing::internal::CaptureStdout();
    ERRORREPORT_DNEUPD(-4);
    ERRORREPORT_DNAUPD(0, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "     ARPACK dneupd() ierr = -4" + UNKNOWN + "\n");
    // Code 2 stops the program although its text calls it no longer an informational error; the
    // sign of the code makes no difference. The empty pattern matches whatever is on stderr, so
    // the exit status alone decides.
    EXPECT_EXIT(ERRORREPORT_DNAUPD(2, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ERRORREPORT_ZNAUPD(-9, 0), testing::ExitedWithCode(1), "");
}

} // namespace

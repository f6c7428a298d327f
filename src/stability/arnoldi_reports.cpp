// Console reports of the status codes of the Arnoldi routines, real and
// complex arithmetic.
#include <string>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "stability/arnoldi_stab.hpp"

namespace arnoldi_stab {

namespace {

// Begins with a colon like the table tails, because report_lines appends it directly to the
// number: status 7 from dnaupd gives "info = 7: ***** Unknown error code! ...".
constexpr std::string_view UNKNOWN = ": ***** Unknown error code! Contact Tarno developers. *****";

// One code's text: the tail of the first line and the further lines.  A
// further line given as ending in "=" is completed by " <IPARAM(5)>.".
struct CodeText {
    // Distinct within a table: the search in report_lines does not stop at the first hit, so of
    // two equal codes the later one would win.
    int code;
    std::string_view tail;
    // Printed in order after the first line, with the indentation taken from the text itself.
    // Empty when the first line says everything.
    std::vector<std::string_view> more;
};

// The texts of one report kind: the head of the first line, its codes and
// whether it ends the program, with the routine named in the framing line.
struct ReportKind {
    std::string_view head;
    std::vector<CodeText> codes;
    // Only selects the framing lines in report_lines. The program is actually ended by the
    // ERRORREPORT function, so the two have to be kept in agreement.
    std::string_view stop_routine;   // empty: the report returns
};

// Both tables are function-local statics, built once on the first call whichever kind is asked
// for. The returned reference therefore stays valid for later use.
const ReportKind& naupd_kind(bool complex_kind) {
    static const ReportKind real_kind = {
        "     ARPACK dnaupd() info = ",
        {
            {1, ": Maximum number of iterations taken.",
             {"         All possible eigenvalues of OP has been found. IPARAM(5)",
              "         returns the number of wanted converged Ritz values ="}},
            {2, ": No longer an informational error.", {"         Deprecated starting with release 2 of ARPACK."}},
            {3, ": No shifts could be applied during a cycle of the",
             {"         Implicitly restarted Arnoldi iteration. One possibility is to increase the",
              "         size of NCV (number of Arnoldi vectors) relative to NEV (number of eigenvalues sought)."}},
            {-1, ": N (size of perturbation field velocity vector) must be positive.", {}},
            {-2, ": NEV (number of eigenvalues being sought) must be positive.", {}},
            {-3, ": NCV-NEV >= 2 and less than or equal to N.", {}},
            {-4, ": The maximum number of Arnoldi update iterations must be greater than zero.", {}},
            {-5, ": WHICH must be one of 'LM', 'SM', 'LR', 'SR', 'LI', 'SI'.", {}},
            {-6, ": BMAT must be one of 'I' or 'G'.", {}},
            {-7, ": Length of private work array is not sufficient.", {}},
            {-8, ": Error return from LAPACK eigenvalue calculation.", {}},
            {-9, ": Starting vector is zero.", {}},
            {-10, ": IPARAM(7) must be 1,2,3,4.", {}},
            {-11, ": IPARAM(7) = 1 and BMAT = 'G' are incompatable.", {}},
            {-12, ": IPARAM(1) must be equal to 0 or 1.", {}},
            {-9999, ": Could not build an Arnoldi factorization.",
             {"         IPARAM(5) returns the size of the current Arnoldi factorization ="}},
        },
        "dnaupd()"};
    // Starts as a copy of the real table and overrides only what differs, so a text changed or
    // added above also changes the complex report unless it is replaced here. The real table must
    // be declared first, as the copy reads it.
    static const ReportKind complex_kind_texts = [] {
        ReportKind k = real_kind;
        k.head = "     ARPACK znaupd() info = ";
        k.stop_routine = "znaupd()";
        // By reference, since the edits must land in the copied table and not in a loop temporary.
        for (CodeText& c : k.codes) {
            if (c.code == -3) c.tail = ": NCV-NEV >= 1 and less than or equal to N.";
            if (c.code == -10) c.tail = ": IPARAM(7) must be 1,2,3.";
            if (c.code == -9999)
                c.more.insert(c.more.begin(),
                              "         User input error highly likely. Please check actual array dimensions and "
                              "layout.");
        }
        return k;
    }();
    return complex_kind ? complex_kind_texts : real_kind;
}

// Same scheme as naupd_kind, but with an empty stop_routine, so these reports carry no termination
// framing. No further line here ends in "=", which is why the callers can pass 0 for IPARAM(5).
const ReportKind& neupd_kind(bool complex_kind) {
    static const ReportKind real_kind = {
        "     ARPACK dneupd() ierr = ",
        {
            {1, ":",
             {"         The Schur form computed by LAPACK routine dlahqr",
              "         could not be reordered by LAPACK routine dtrsen.",
              "         Re-enter subroutine dneupd  with IPARAM(5)=NCV and",
              "         increase the size of the arrays DR and DI to have",
              "         dimension at least dimension NCV and allocate at least",
              "         columns for Z. NOTE: Not necessary if Z and V share",
              "         the same space. Please notify the authors if this error",
              "         occurs."}},
            {-1, ": N (size of perturbation field velocity vector) must be positive.", {}},
            {-2, ": NEV (number of eigenvalues being sought) must be positive.", {}},
            {-3, ": NCV-NEV >= 2 and less than or equal to N.", {}},
            {-5, ": WHICH must be one of 'LM', 'SM', 'LR', 'SR', 'LI', 'SI'.", {}},
            {-6, ": BMAT must be one of 'I' or 'G'.", {}},
            {-7, ": Length of private work WORKL array is not sufficient.", {}},
            {-8, ": Error return from calculation of a real Schur form.",
             {"         Informational error from LAPACK routine dlahqr."}},
            {-9, ": Error return from calculation of eigenvectors.",
             {"         Informational error from LAPACK routine dtrevc."}},
            {-10, ": IPARAM(7) must be 1,2,3,4.", {}},
            {-11, ": IPARAM(7) = 1 and BMAT = 'G' are incompatable.", {}},
            {-12, ": HOWMNY = 'S' not yet implemented.", {}},
            {-13, ": HOWMNY must be one of 'A' or 'P' if RVEC = .true.", {}},
            {-14, ": DNAUPD  did not find any eigenvalues to sufficient accuracy.", {}},
            {-15, ":",
             {"         DNEUPD got a different count of the number of converged",
              "         Ritz values than DNAUPD got.  This indicates the user",
              "         probably made an error in passing data from DNAUPD to",
              "         DNEUPD or that the data was modified before entering DNEUPD."}},
        },
        ""};
    static const ReportKind complex_kind_texts = [] {
        ReportKind k = real_kind;
        k.head = "     ARPACK zneupd() ierr = ";
        for (CodeText& c : k.codes) {
            switch (c.code) {
            case 1:
                // Overwrites the first four further lines by position and keeps the remaining ones
                // of the real text. The real entry for code 1 must keep at least four lines in
                // this order, or these indices hit the wrong line or run past the end.
                c.more[0] = "         The Schur form computed by LAPACK routine csheqr";
                c.more[1] = "         could not be reordered by LAPACK routine ztrsen.";
                c.more[2] = "         Re-enter subroutine zneupd  with IPARAM(5)=NCV and";
                c.more[3] = "         increase the size of the array D to have";
                break;
            case -3: c.tail = ": NCV-NEV >= 1 and less than or equal to N."; break;
            case -8:
                c.tail = ": Error return from LAPACK eigenvalue calculation.";
                // Replaces the whole list, so the dlahqr line of the real text disappears.
                c.more = {"         This should never happen."};
                break;
            case -9: c.more = {"         Informational error from LAPACK routine ztrevc."}; break;
            case -10: c.tail = ": IPARAM(7) must be 1,2,3."; break;
            case -14: c.tail = ": ZNAUPD  did not find any eigenvalues to sufficient accuracy."; break;
            case -15:
                c.more = {"         ZNEUPD got a different count of the number of converged",
                          "         Ritz values than ZNAUPD got.  This indicates the user",
                          "         probably made an error in passing data from ZNAUPD to",
                          "         ZNEUPD or that the data was modified before entering ZNEUPD."};
                break;
            // Codes without a case, such as -1 or -13, keep the real wording.
            default: break;
            }
        }
        return k;
    }();
    return complex_kind ? complex_kind_texts : real_kind;
}

// Builds the report without printing. For dnaupd, status 1 with iparam5 = 4 gives the first line,
// two further lines of which the last ends in "values = 4.", then the three framing lines: six in
// all.
std::vector<std::string> report_lines(const ReportKind& kind, int status, int iparam5) {
    std::vector<std::string> lines;
    // Success yields no lines at all, not even the framing; the DNEUPD and ZNEUPD reports rely on
    // this to stay silent.
    if (status == 0) return lines;
    // Stays null for a code that is not in the table, which selects the UNKNOWN text below.
    const CodeText* text = nullptr;
    for (const CodeText& c : kind.codes)
        if (c.code == status) text = &c;
    const std::string head = std::string(kind.head) + std::to_string(status);
    if (text == nullptr) {
        lines.push_back(head + std::string(UNKNOWN));
    } else {
        lines.push_back(head + std::string(text->tail));
        for (std::string_view more : text->more) {
            if (more.ends_with("="))
                lines.push_back(std::string(more) + " " + std::to_string(iparam5) + ".");
            else
                lines.emplace_back(more);
        }
    }
    // Outside the branch above, so an unknown code gets the framing as well.
    if (!kind.stop_routine.empty()) {
        lines.emplace_back();
        lines.push_back("     ==========   Tarno terminating due to error from ARPACK routine \"" +
                        std::string(kind.stop_routine) + "\"   ==========");
        lines.emplace_back();
    }
    return lines;
}

void print(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) core::out_line(l);
}

} // namespace

// The four functions ending in REPORT_LINES give the text alone, so it can be obtained without
// output or program end.
std::vector<std::string> DNAUPD_REPORT_LINES(int INFO, int IPARAM5) {
    return report_lines(naupd_kind(false), INFO, IPARAM5);
}
std::vector<std::string> ZNAUPD_REPORT_LINES(int INFO, int IPARAM5) {
    return report_lines(naupd_kind(true), INFO, IPARAM5);
}
// The 0 stands in for IPARAM(5) and never shows with the present texts; a neupd line ending in "="
// would print " 0.".
std::vector<std::string> DNEUPD_REPORT_LINES(int IERR) { return report_lines(neupd_kind(false), IERR, 0); }
std::vector<std::string> ZNEUPD_REPORT_LINES(int IERR) { return report_lines(neupd_kind(true), IERR, 0); }

void ERRORREPORT_DNAUPD(int INFO, int IPARAM5) {
    // Needed although an empty report prints nothing: without it a successful step would still
    // reach fatal_stop.
    if (INFO == 0) return;
    print(DNAUPD_REPORT_LINES(INFO, IPARAM5));
    // Reached for every nonzero INFO, positive codes such as 1 included. process_field calls this
    // before SAVE_ARNOLDI, so the failed step is not written to the checkpoint.
    core::fatal_stop();
}

void ERRORREPORT_ZNAUPD(int INFO, int IPARAM5) {
    if (INFO == 0) return;
    print(ZNAUPD_REPORT_LINES(INFO, IPARAM5));
    core::fatal_stop();
}

// Returns whatever the code; converged_field tests IERR itself afterwards, adds its warning and
// carries on with the output.
void ERRORREPORT_DNEUPD(int IERR) { print(DNEUPD_REPORT_LINES(IERR)); }
void ERRORREPORT_ZNEUPD(int IERR) { print(ZNEUPD_REPORT_LINES(IERR)); }

} // namespace arnoldi_stab

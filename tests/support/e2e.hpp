// End-to-end harness: runs the real tarno binary in a fresh temporary folder
// with given case files and standard input.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

struct RunResult {
    std::string out;   // everything written to standard output
    std::string err;   // standard error
    int status = -1;   // exit status (-1: killed by a signal)
    std::vector<std::string> lines() const;  // standard output split at line ends
};

class CaseDir {
public:
    CaseDir();
    ~CaseDir();
    CaseDir(const CaseDir&) = delete;
    CaseDir& operator=(const CaseDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    // Writes a file (relative to the case folder).
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Writes a small valid case: "tarno.cfg" naming "channel.msh", a 2x2
    // quadrilateral channel [0,2]x[0,1] with an inflow (boundary 1), walls (2)
    // and an outflow (3), and the run settings left at their defaults.
    void write_default_case() const;
    // Runs tarno there with OMP_NUM_THREADS=2 (or the given count), with the
    // given command-line arguments, and with its address space limited to
    // address_space_mb megabytes when that is positive (set in the child
    // before the program starts).
    RunResult run(const std::string& stdin_text, int threads = 2, double timeout_s = 300,
                  const std::vector<std::string>& arguments = {}, long address_space_mb = 0) const;
    // The lines that tell of a team cut by the machine's load ("     Team cut
    // to ...", "     Team grown to ...", "     Team back to ...", or of a team
    // kept on busy cores, "     Team kept at ...") come and go with the
    // other tests running beside this one: run() leaves them out of the
    // output unless they are asked for.
    void keep_team_lines(bool keep) { keep_team_lines_ = keep; }

private:
    std::filesystem::path dir_;
    bool keep_team_lines_ = false;
};

// The lines from the welcome box on (start-up lines before it vary by case).
std::vector<std::string> after_welcome(const RunResult& r);

// The banner of a run that ended in a divergence.
inline const std::string DIVERGENCE_LINE =
    "   ***** Divergence detected - Tarno terminating (try a smaller time step). *****";
// The banner of a spectral-element/Fourier run without dealiasing across the
// span, which names that too.
inline const std::string FOURIER_DIVERGENCE_LINE =
    "   ***** Divergence detected - Tarno terminating (try a smaller time step, or dealiasing across the span: "
    "FOURIER ... -a). *****";
// Where that banner (or the Fourier one) stands in lines, checked to stand between the progress
// line of the step that broke the flow and an empty line, with an empty line
// after it and room for the lines that follow; lines.size(), and a failure,
// when it is missing or stands otherwise.
size_t expect_divergence_banner(const std::vector<std::string>& lines);
// The line that names the restart file a divergence left, with the time of
// the flow it holds as printed.
std::string diverged_file_line(const std::string& time);

// The lines of a file of the case folder, without their line ends.
std::vector<std::string> file_lines(const CaseDir& dir, const std::string& name);

// The whole text of a file (empty when it cannot be read).
std::string file_text(const std::string& path);

// The value of the last line of an INT file of the case folder (its second
// number, after the time); NaN when the file holds no data line.
double integral_in(const CaseDir& dir, const std::string& name);

// Group `group` of the first match of `pattern` in text, as a number; a
// failure of the test (and 0) when text holds no match.
double number_in(const std::string& text, const std::string& pattern, int group = 1);

// The numbers of a line of blank-separated values.
std::vector<double> numbers(const std::string& line);

// The values of a line of 25-character fields, as the result files write
// them (a trailing part shorter than a field is left).
std::vector<double> fields(const std::string& line);

} // namespace e2e

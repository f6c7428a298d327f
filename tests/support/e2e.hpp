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
    // Runs tarno there with OMP_NUM_THREADS=2 (or the given count).
    RunResult run(const std::string& stdin_text, int threads = 2, double timeout_s = 300) const;

private:
    std::filesystem::path dir_;
};

// The lines from the welcome box on (start-up lines before it vary by case).
std::vector<std::string> after_welcome(const RunResult& r);

} // namespace e2e

// Helpers of the reader tests: a clean reader state, input files in a
// temporary folder, and a forked child for the paths that stop the program.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "support/e2e.hpp"

namespace iotest {

// Puts the whole reader back to its start-up state.
inline void reset_reader() {
    for (int k = io::INCLUDE_LEVEL; k >= 1; --k) core::unit_close(io::UNIT(k));
    io::INCLUDE_LEVEL = 0;
    io::INPUT_OPTIONS({.DEFAULTS = true});
    io::WIDTH = 1000;
    io::DEBUG_ITEMS = false;
    io::READ_UNIT = core::CONSOLE_IN;
    io::UNIT.fill(0);
    io::LINE.fill(0);
    for (auto& f : io::FILE) f.clear();
    io::LOC.fill(0);
    io::END.fill(0);
    io::NUM_ITEMS = 0;
    io::CURRENT_ITEM = 0;
    io::CHAR.assign(io::MAX_COLUMNS, ' ');
    io::LINE_LENGTH = 0;
}

struct ChildResult {
    int status = -1;  // exit status, -1 when killed by a signal
    std::string out;  // standard output
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::string cur;
        for (char c : out) {
            if (c == '\n') { v.push_back(cur); cur.clear(); }
            else cur.push_back(c);
        }
        if (!cur.empty()) v.push_back(cur);
        return v;
    }
};

// Runs body in a forked child whose standard output is captured; a body that
// returns ends the child with status 99.
inline ChildResult run_child(const std::function<void()>& body) {
    core::out_flush();
    std::fflush(nullptr);
    char path[] = "/tmp/tarno_io_child_XXXXXX";
    int fd = mkstemp(path);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd, 1);
        body();
        core::out_flush();
        _exit(99);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ChildResult r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    r.out = ss.str();
    close(fd);
    unlink(path);
    return r;
}

// Captures what body writes to standard output.
inline std::string capture_stdout(const std::function<void()>& body) {
    core::out_flush();
    testing::internal::CaptureStdout();
    body();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

// A test with a clean reader, working in a fresh temporary folder.
class ReaderTest : public testing::Test {
protected:
    void SetUp() override {
        reset_reader();
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        for (int u : opened_) core::unit_close(u);
        reset_reader();
        std::filesystem::current_path(old_cwd_);
    }
    void write(const std::string& name, const std::string& content) { dir_.write(name, content); }
    // Writes content to a file and opens it on a free unit.
    int open_input(const std::string& content, const std::string& name = "input.txt") {
        write(name, content);
        int unit = 0;
        io::FIND_IO(unit);
        EXPECT_TRUE(core::unit_open_read(unit, name));
        opened_.push_back(unit);
        return unit;
    }
    // Reads the next line, expecting one.
    void next(int unit) {
        bool eof = true;
        io::READ_LINE(unit, eof);
        ASSERT_FALSE(eof);
    }
    // Columns 1 .. LINE_LENGTH of the line buffer.
    static std::string line() { return io::CHAR.substr(0, static_cast<size_t>(io::LINE_LENGTH)); }
    // Every item value of the current line (null items give "").
    static std::vector<std::string> items() {
        std::vector<std::string> v;
        io::REREAD(1);
        for (int k = 1; k <= io::NUM_ITEMS; ++k) {
            std::string t;
            io::READA(t, 2000);
            v.push_back(t);
        }
        io::REREAD(1);
        return v;
    }

    e2e::CaseDir dir_;
    std::filesystem::path old_cwd_;
    std::vector<int> opened_;
};

} // namespace iotest

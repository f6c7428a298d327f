// A running tarno process that a test talks to while it runs: input written
// line by line, output read as it arrives, signals sent to the process.
// Standard input and output are a pipe each, or one pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/e2e.hpp"

namespace console_test {

struct SessionOptions {
    bool terminal = false;       // standard input and output on a pseudo-terminal
    long file_size_limit = 0;    // RLIMIT_FSIZE in bytes (0: none); SIGXFSZ at its default
    int threads = 2;
};

class Session {
public:
    Session(const e2e::CaseDir& dir, const SessionOptions& options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void send(const std::string& text);
    void close_input();
    // Reads output until the output from position 'from' on contains text;
    // false when the time runs out or the output ends first.
    bool wait_for(const std::string& text, size_t from = 0, double timeout_s = 120);
    // Counts the occurrences of text in the output read so far.
    size_t count(const std::string& text) const;
    void signal(int sig) const;
    // Waits for the end: the exit status, minus the signal's number for a
    // process killed by a signal, TIMED_OUT when the time ran out (the
    // process is then killed).
    static constexpr int TIMED_OUT = -1000;
    int wait_exit(double timeout_s = 120);
    const std::string& output() const { return out_; }

private:
    enum class Read { DATA, NOTHING, ENDED };
    Read read_some(double timeout_s);
    // Collects the exit status once the process has ended; true then.
    bool reap(bool block);
    pid_t pid_ = -1;
    int status_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    bool terminal_ = false;
    bool ended_ = false;
    std::string out_;
};

} // namespace console_test

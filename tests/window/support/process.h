#pragma once
// A program started for a test: its standard output read line by line while
// it runs, its standard error kept, its exit status collected. A process the
// test no longer waits for is killed and reaped when its object goes.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wintest {

using namespace std::chrono_literals;

// The caller's environment, in which each "NAME=value" of `extra` replaces or
// adds that variable and each bare "NAME" removes it.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra);

// The first of `names`, tried in order, that is an executable file in a
// directory of PATH or, after those, of `extra_dirs`: its full path, or empty
// when there is none.
std::string find_program(const std::vector<std::string>& names, const std::vector<std::string>& extra_dirs = {});

// Where a started program's standard streams go: descriptors of the caller,
// which the child gets as its own. Standard input is /dev/null when `in` is
// -1. `keep`, when not -1, stays open in the child under its own number.
struct ChildFds {
    int in = -1, out = -1, err = -1;
    int keep = -1;
};

// Forks and execs argv[0] (a path) with the caller's environment changed by
// `env` as merged_environment says. The child dies with the caller. Throws
// when it cannot fork.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const ChildFds& fds);

class ChildProcess {
public:
    // Starts argv[0] (a path) with the caller's environment changed by `env`
    // as merged_environment says. Its standard input is /dev/null, or with
    // `stdin_pipe` a pipe that write_stdin writes to.
    static ChildProcess start(const std::vector<std::string>& argv,
                              const std::vector<std::string>& env = {}, bool stdin_pipe = false);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running();

    // The exit code, or -signal for a process ended by a signal; nothing if
    // it is still running when `timeout` has passed.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);

    // The next line of standard output that `match` accepts, consuming every
    // line up to and including it; nothing if none came within `timeout`.
    std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                             std::chrono::milliseconds timeout);
    std::optional<std::string> wait_for_line(const std::string& exact, std::chrono::milliseconds timeout);

    // Every complete line of standard output not consumed yet, after reading
    // for `settle` more.
    std::vector<std::string> take_lines(std::chrono::milliseconds settle = 0ms);

    // Standard error so far.
    const std::string& stderr_text();

    // Writes `text` to the standard input pipe (see start); false when the
    // child has none or no longer reads it. close_stdin closes it: the child
    // reads the end of its input.
    bool write_stdin(const std::string& text);
    void close_stdin();

    // SIGKILL and reap; no-op when it has already ended.
    void kill_now();

    // Holds the child with SIGSTOP: true once it has stopped, within
    // `timeout`. resume() lets it go on (SIGCONT).
    bool stop(std::chrono::milliseconds timeout = 5s);
    void resume();

private:
    ChildProcess() = default;
    // Reads whatever the pipes hold, waiting at most `timeout` for something.
    void pump(std::chrono::milliseconds timeout);
    void reap(bool block);

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::optional<int> status_;
    std::string out_partial_;
    std::deque<std::string> lines_;
    std::string err_;
};

}  // namespace wintest

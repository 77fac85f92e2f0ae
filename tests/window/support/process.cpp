/*
 * Starts child programs with a merged environment and pipes, and follows them. spawn forks and
 * execs. ChildProcess::start wires stdout and stderr to non-blocking pipes and, on request, stdin
 * to a writable one. pump is the one reader: it splits stdout into complete lines queued in lines_
 * and appends stderr to err_, and every waiting method calls it. reap records the exit status
 * once, and running, kill_now and the destructor rely on it.
 */
#include "tests/window/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace wintest {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& kv : extra) {
        const std::size_t eq = kv.find('=');
        // Matches on the name with '=' appended, so FOO never removes FOOBAR; {"DISPLAY"} unsets
        // DISPLAY, while {"A=1"} replaces any A.
        const std::string name = (eq == std::string::npos ? kv : kv.substr(0, eq)) + "=";
        std::erase_if(env, [&](const std::string& s) { return s.starts_with(name); });
        if (eq != std::string::npos) env.push_back(kv);
    }
    return env;
}

std::string find_program(const std::vector<std::string>& names, const std::vector<std::string>& extra_dirs) {
    const char* path = getenv("PATH");
    // Default search list when PATH is unset.
    const std::string p = path ? path : "/usr/bin:/bin";
    std::vector<std::string> dirs;
    for (std::size_t start = 0;;) {
        const std::size_t end = p.find(':', start);
        const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        dirs.push_back(dir.empty() ? "." : dir);  // an empty entry is the current directory
        if (end == std::string::npos) break;
        start = end + 1;
    }
    dirs.insert(dirs.end(), extra_dirs.begin(), extra_dirs.end());
    // Names are tried in the order given, each across all directories, so the first name wins even
    // if it lies in a later directory.
    for (const std::string& name : names) {
        for (const std::string& dir : dirs) {
            const std::string full = dir + "/" + name;
            if (access(full.c_str(), X_OK) == 0) return full;
        }
    }
    // An empty string when nothing executable is found.
    return "";
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const ChildFds& fds) {
    if (argv.empty()) throw std::invalid_argument("no program to start");
    // Everything the child needs is built before fork: only async-signal-safe
    // calls may follow it.
    const std::vector<std::string> env_strings = merged_environment(env);
    std::vector<char*> envp, args;
    for (const std::string& s : env_strings) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    // Taken before fork so the child can tell whether its parent died before prctl took effect.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Die with the test binary, whatever way it goes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent has already gone, the death signal will never come, so the child quits
        // with 127.
        if (getppid() != parent) _exit(127);
        // Without an input fd, stdin comes from /dev/null rather than the test's own stdin.
        const int in = fds.in >= 0 ? fds.in : open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, STDIN_FILENO);
        if (fds.out >= 0) dup2(fds.out, STDOUT_FILENO);
        if (fds.err >= 0) dup2(fds.err, STDERR_FILENO);
        // Clears close-on-exec on fds.keep so that descriptor survives execve.
        if (fds.keep >= 0) fcntl(fds.keep, F_SETFD, 0);
        // execve does no PATH search, so argv[0] must be a path, e.g. from find_program; on
        // failure the child exits 127.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

ChildProcess ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 bool stdin_pipe) {
    int in[2] = {-1, -1}, out[2], err[2];
    // All pipes are close-on-exec, so the child keeps only the ends dup2 puts on 0, 1 and 2.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || (stdin_pipe && pipe2(in, O_CLOEXEC) != 0)) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // A child that has stopped reading must not end the test binary with
    // SIGPIPE; write_stdin reports it instead.
    if (stdin_pipe) signal(SIGPIPE, SIG_IGN);
    const pid_t pid = spawn(argv, env, ChildFds{.in = in[0], .out = out[1], .err = err[1]});
    // The parent must drop the child's write ends, or its reads would never see end of file when
    // the child exits.
    close(out[1]);
    close(err[1]);
    if (stdin_pipe) close(in[0]);
    // Non-blocking, so pump's read loop ends on an empty pipe instead of stalling.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    ChildProcess child;
    child.pid_ = pid;
    child.in_fd_ = in[1];
    child.out_fd_ = out[0];
    child.err_fd_ = err[0];
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_fd_(std::exchange(o.in_fd_, -1)),
      out_fd_(std::exchange(o.out_fd_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      status_(o.status_),
      out_partial_(std::move(o.out_partial_)),
      lines_(std::move(o.lines_)),
      err_(std::move(o.err_)) {}

ChildProcess::~ChildProcess() {
    // Kills and reaps before closing, so no zombie is left; a moved-from object has pid and fds of
    // -1 and does nothing here.
    kill_now();
    close_stdin();
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::reap(bool block) {
    // Once a status is recorded, waitpid is not called again.
    if (pid_ < 0 || status_) return;
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (r == pid_) {
        // e.g. exit(3) gives 3, death by SIGKILL gives -9, anything else -1000.
        if (WIFEXITED(raw)) status_ = WEXITSTATUS(raw);
        else if (WIFSIGNALED(raw)) status_ = -WTERMSIG(raw);
        else status_ = -1000;
    }
}

bool ChildProcess::running() {
    reap(false);
    return pid_ >= 0 && !status_;
}

void ChildProcess::kill_now() {
    if (running()) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

bool ChildProcess::stop(std::chrono::milliseconds timeout) {
    // SIGSTOP takes effect asynchronously, so the loop below polls until the process reports
    // stopped or timeout passes.
    if (!running() || kill(pid_, SIGSTOP) != 0) return false;
    // The state letter after the command's closing parenthesis in
    // /proc/PID/stat is T once the stop has taken effect.
    const auto stopped = [&] {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t close = stat.rfind(')');
        // rfind copes with a command name containing ')'; the state follows the ") " separator.
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
    };
    const auto deadline = Clock::now() + timeout;
    while (!stopped()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void ChildProcess::resume() {
    if (pid_ >= 0 && !status_) kill(pid_, SIGCONT);
}

void ChildProcess::pump(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // With both pipes closed there is nothing to wait on, so it returns at once.
    const int n = out_fd_ >= 0 || err_fd_ >= 0 ? poll(fds, 2, static_cast<int>(timeout.count())) : 0;
    if (n <= 0) return;
    char buf[4096];
    for (pollfd& p : fds) {
        // POLLHUP alone still leads to a read, which returns 0 and closes that pipe.
        if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (;;) {
            const ssize_t got = read(p.fd, buf, sizeof buf);
            // A negative result, such as an empty non-blocking pipe, just ends this pipe's loop; 0
            // is end of file.
            if (got <= 0) {
                if (got == 0) {  // the child closed it: stop polling this pipe
                    close(p.fd);
                    (p.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
                }
                break;
            }
            if (p.fd == err_fd_) {
                err_.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            out_partial_.append(buf, static_cast<std::size_t>(got));
            std::size_t nl;
            // Only complete lines are queued; a tail without '\n' waits in out_partial_ until its
            // newline arrives.
            while ((nl = out_partial_.find('\n')) != std::string::npos) {
                // The '\n' is dropped but a preceding '\r' stays; parse_report removes it.
                lines_.push_back(out_partial_.substr(0, nl));
                out_partial_.erase(0, nl + 1);
            }
        }
    }
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Keep the pipes drained, so that a child that writes a lot on its
        // way out never blocks on a full pipe.
        pump(2ms);
        if (!running()) {
            // One last non-waiting drain picks up output written just before exit.
            pump(0ms);
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        // With both pipes closed pump returns immediately, so this sleep keeps the loop from
        // spinning.
        if (out_fd_ < 0 && err_fd_ < 0) std::this_thread::sleep_for(2ms);
    }
}

std::optional<std::string> ChildProcess::wait_for_line(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines that don't match are discarded, not kept for later calls.
        while (!lines_.empty()) {
            std::string line = std::move(lines_.front());
            lines_.pop_front();
            if (match(line)) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return std::nullopt;
        // With stdout closed and the queue empty no line can arrive, so it returns before the
        // timeout.
        if (out_fd_ < 0) {
            return std::nullopt;  // nothing more will come
        }
        // Waits at most 20 ms at a time so the deadline is rechecked often.
        pump(std::min(left, std::chrono::milliseconds(20)));
    }
}

std::optional<std::string> ChildProcess::wait_for_line(const std::string& exact,
                                                       std::chrono::milliseconds timeout) {
    return wait_for_line([&](const std::string& l) { return l == exact; }, timeout);
}

std::vector<std::string> ChildProcess::take_lines(std::chrono::milliseconds settle) {
    const auto deadline = Clock::now() + settle;
    // Keeps pumping until settle passes even after lines arrive, to collect output still in
    // flight; with settle 0 it still pumps once.
    do {
        pump(std::max(0ms, std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                                    std::chrono::milliseconds(20))));
    } while (Clock::now() < deadline);
    pump(0ms);
    std::vector<std::string> out(lines_.begin(), lines_.end());
    lines_.clear();
    return out;
}

const std::string& ChildProcess::stderr_text() {
    pump(0ms);
    return err_;
}

bool ChildProcess::write_stdin(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        // Also false after close_stdin or when started without a stdin pipe.
        if (in_fd_ < 0) return false;
        const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        // An interrupted write is retried; partial writes continue from done.
        if (n < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored, writing to a child that closed its stdin fails here instead of
        // killing the test binary.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::close_stdin() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

}  // namespace wintest

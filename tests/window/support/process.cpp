#include "tests/window/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
        const std::string name = (eq == std::string::npos ? kv : kv.substr(0, eq)) + "=";
        std::erase_if(env, [&](const std::string& s) { return s.starts_with(name); });
        if (eq != std::string::npos) env.push_back(kv);
    }
    return env;
}

ChildProcess ChildProcess::start(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& env) {
    if (argv.empty()) throw std::invalid_argument("no program to start");
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // Everything the child needs is built before fork: only async-signal-safe
    // calls may follow it.
    const std::vector<std::string> env_strings = merged_environment(env);
    std::vector<char*> envp, args;
    for (const std::string& s : env_strings) envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    for (const std::string& s : argv) args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Die with the test binary, whatever way it goes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    ChildProcess child;
    child.pid_ = pid;
    child.out_fd_ = out[0];
    child.err_fd_ = err[0];
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_fd_(std::exchange(o.out_fd_, -1)),
      err_fd_(std::exchange(o.err_fd_, -1)),
      status_(o.status_),
      out_partial_(std::move(o.out_partial_)),
      lines_(std::move(o.lines_)),
      err_(std::move(o.err_)) {}

ChildProcess::~ChildProcess() {
    kill_now();
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

void ChildProcess::reap(bool block) {
    if (pid_ < 0 || status_) return;
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (r == pid_) {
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

void ChildProcess::pump(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    const int n = out_fd_ >= 0 || err_fd_ >= 0 ? poll(fds, 2, static_cast<int>(timeout.count())) : 0;
    if (n <= 0) return;
    char buf[4096];
    for (pollfd& p : fds) {
        if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        for (;;) {
            const ssize_t got = read(p.fd, buf, sizeof buf);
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
            while ((nl = out_partial_.find('\n')) != std::string::npos) {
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
            pump(0ms);
            return status_;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        if (out_fd_ < 0 && err_fd_ < 0) std::this_thread::sleep_for(2ms);
    }
}

std::optional<std::string> ChildProcess::wait_for_line(
    const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        while (!lines_.empty()) {
            std::string line = std::move(lines_.front());
            lines_.pop_front();
            if (match(line)) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return std::nullopt;
        if (out_fd_ < 0) {
            return std::nullopt;  // nothing more will come
        }
        pump(std::min(left, std::chrono::milliseconds(20)));
    }
}

std::optional<std::string> ChildProcess::wait_for_line(const std::string& exact,
                                                       std::chrono::milliseconds timeout) {
    return wait_for_line([&](const std::string& l) { return l == exact; }, timeout);
}

std::vector<std::string> ChildProcess::take_lines(std::chrono::milliseconds settle) {
    const auto deadline = Clock::now() + settle;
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

}  // namespace wintest

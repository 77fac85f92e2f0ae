#pragma once
// The build-time tools run as processes, as the build and the scripts run
// them: their status, everything they print, and what they leave in a
// directory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velq_test {

struct ToolRun {
    int status = -1;     // the exit status, or 128 + the signal that ended it, as a shell reports it
    std::string output;  // standard output and error together
};

struct ToolLimits {
    // RLIMIT_FSIZE for the tool: a write past it fails part way through.
    std::optional<rlim_t> file_size;
    // SIGXFSZ as the tool inherits it: default (a write past the limit kills
    // a process that does not ignore it) or ignored.
    bool ignore_file_size_signal = false;
};

// Runs `args` (the program first). A guard against a hang, not a measure of
// speed: a tool still running after two minutes is killed, and the run
// reports it.
inline ToolRun RunTool(const std::vector<std::string>& args, const ToolLimits& limits = {}) {
    ToolRun run;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        run.output = "pipe failed";
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        run.output = "fork failed";
        return run;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (limits.file_size) {
            const rlimit limit{*limits.file_size, *limits.file_size};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::signal(SIGXFSZ, limits.ignore_file_size_signal ? SIG_IGN : SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (killed) run.output += "\n[killed: still running after two minutes]";
    return run;
}

// A fresh directory for the running test, unique to this process and test:
// under the system's temporary directory, named `prefix`, the process id
// and the test's name (with the '/' of parameterised names made '-', so
// that it stays one directory that the test can remove whole).
inline std::filesystem::path ScratchDirectory(const std::string& prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::vector<char> ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<char>& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file and directory below `dir`, by its path relative to `dir`, with
// its bytes ("<directory>" for a directory). Equal snapshots before and after
// a run show that the run left no temporary file and changed no file.
using DirectorySnapshot = std::map<std::string, std::string>;

inline DirectorySnapshot Snapshot(const std::filesystem::path& dir) {
    DirectorySnapshot snapshot;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_directory()) {
            snapshot[name] = "<directory>";
        } else {
            const std::vector<char> bytes = ReadBytes(entry.path());
            snapshot[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return snapshot;
}

// The names in which two snapshots differ, for a readable failure.
inline std::string SnapshotDifference(const DirectorySnapshot& before, const DirectorySnapshot& after) {
    std::string out;
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        if (it == after.end()) {
            out += " removed: " + name;
        } else if (it->second != bytes) {
            out += " changed: " + name;
        }
    }
    for (const auto& [name, bytes] : after) {
        if (!before.contains(name)) out += " added: " + name;
    }
    return out;
}

}  // namespace velq_test

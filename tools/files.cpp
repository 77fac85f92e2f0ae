#include "tools/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace velq_tools {
namespace {

// "FILE: WHAT: the system's reason". Call it straight after the failed
// call, with arguments that need no work to make, while errno holds.
[[noreturn]] void system_failure(const std::string& file, const char* what) {
    const int error = errno;
    throw Failure(file + ": " + what + ": " + std::strerror(error));
}

// "is a directory, not a regular file", for a path that must be a file.
std::string not_a_file(mode_t mode) {
    const char* kind = S_ISDIR(mode)    ? "a directory"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISFIFO(mode) ? "a pipe"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something other";
    return std::string("is ") + kind + ", not a regular file";
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

private:
    int fd_;
};

}  // namespace

std::vector<std::uint8_t> read_whole_file(const fs::path& path, std::size_t limit, std::string_view what) {
    const std::string name = path.string();
    // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused
    // below, like every other kind of file that is not a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) system_failure(name, "cannot open");
    const Descriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) system_failure(name, "cannot read");
    if (!S_ISREG(st.st_mode)) throw Failure(name + ": " + not_a_file(st.st_mode));
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) system_failure(name, "cannot read");

    const std::string over_limit = "over the limit of " + std::to_string(limit) + " bytes for " + std::string(what);
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > limit) throw Failure(name + ": too large: " + std::to_string(size) + " bytes, " + over_limit);

    // The size may change while the file is read: read to its end, but never
    // more than one byte past the limit.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) throw Failure(name + ": too large: " + over_limit);
            bytes.resize(std::min(limit + 1, std::max<std::size_t>(used * 2, 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) system_failure(name, "cannot read");
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

StagedFile::StagedFile(fs::path target, std::string_view bytes) : target_(std::move(target)), name_(target_.string()) {
    // Refused before anything is written: a rename could not replace a
    // directory, and must never replace a device or a pipe.
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw Failure(name_ + ": " + not_a_file(st.st_mode));
    }

    // O_EXCL makes the name ours alone; another run's temporary is never
    // touched. Mode 0666 less the umask, as any newly made output gets.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        fs::path name = target_;
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporary_ = std::move(name);
        } else if (errno != EEXIST || attempt == 100) {
            const int error = errno;
            throw Failure(name_ + ": cannot create " + name.string() + ": " + std::strerror(error));
        }
    }

    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // On the disk before the rename: a crash must not leave an empty or
    // partial file under the target's name. Some file systems report a
    // failed write only here or at close.
    if (::fsync(fd_) != 0) fail("cannot write");
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) fail("cannot write");
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

StagedFile::~StagedFile() { discard(); }

void StagedFile::commit() {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace it");
    temporary_.clear();
}

void StagedFile::fail(const char* step) {
    const int error = errno;
    discard();
    errno = error;
    system_failure(name_, step);
}

void StagedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void replace_file(const fs::path& target, std::string_view bytes) { StagedFile(target, bytes).commit(); }

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace velq_tools

#pragma once
// Whole-file reading and writing for the build-time tools. Whatever a path
// names (a directory, a device, a huge file, a full disk), the tools stop
// with a message that names the file and says what is wrong, and an output
// is either replaced whole or left exactly as it was.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velq_tools {

// A fault that ends the tool; the message names the file.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole of the regular file at `path`. Anything else (a directory, a
// device, a pipe) is refused before a byte is read, and so is a file of more
// than `limit` bytes, naming the limit as the limit for `what` ("a frame
// PPM"). System errors carry the system's reason.
std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path, std::size_t limit,
                                          std::string_view what);

// New contents for `target`, written in full to a temporary file of a unique
// name beside it (so that the rename stays on one file system), flushed to
// the disk and closed, each step checked. commit() then renames it over the
// target. Until then the target is untouched; a failure at any step, or
// destruction without commit(), removes the temporary file.
class StagedFile {
public:
    StagedFile(std::filesystem::path target, std::string_view bytes);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void commit();

private:
    // Removes the temporary file and throws, naming the step and errno's reason.
    [[noreturn]] void fail(const char* step);
    void discard();

    std::filesystem::path target_;
    std::string name_;  // the target, for messages
    std::filesystem::path temporary_;
    int fd_ = -1;
};

// Stages and commits one file.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// Makes a write past the file size limit (ulimit -f) fail with EFBIG instead
// of killing the process with SIGXFSZ, so that the tool can remove its
// temporary file and say what happened.
void ignore_file_size_signal();

}  // namespace velq_tools

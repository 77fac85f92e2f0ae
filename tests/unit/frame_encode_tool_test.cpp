// The frame encoder as tools/render_frames.sh runs it, writing straight over
// a committed frame: a rendered frame becomes its frame file, and any fault
// (a wrong input path, a malformed or oversized input, a write that fails
// part way) ends it with status 1 and a message naming the file and what is
// wrong, leaving the previous frame file exactly as it was and no temporary
// file behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "forms/bitmap.h"
#include "tests/unit/tool_run.h"

namespace fs = std::filesystem;
using velq_test::ReadBytes;
using velq_test::ToolLimits;
using velq_test::ToolRun;
using velq_test::WriteBytes;

namespace {

const fs::path kFrames = fs::path(VELQ_SOURCE_DIR) / "assets/frames";

// A committed frame as the renderer would hand it over: a binary PPM of its
// palette colours, with samples of one byte (maxval 255) or two (65535).
std::vector<char> FrameAsPpm(const fs::path& frame, unsigned maxval) {
    const std::vector<char> file = ReadBytes(frame);
    const auto decoded =
        forms::decode_rle8_bitmap(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    if (!decoded) return {};
    const forms::IndexedImage& image = decoded.value().image;
    const std::string header = "P6\n# rendered\n" + std::to_string(image.width) + " " +
                               std::to_string(image.height) + "\n" + std::to_string(maxval) + "\n";
    std::vector<char> ppm(header.begin(), header.end());
    for (std::uint8_t index : image.pixels) {
        const forms::Rgb c = image.palette[index];
        for (unsigned sample : {c.r, c.g, c.b}) {
            const unsigned v = sample * maxval / 255;
            if (maxval > 255) ppm.push_back(static_cast<char>(v >> 8));
            ppm.push_back(static_cast<char>(v & 0xFF));
        }
    }
    return ppm;
}

ToolRun Encode(const fs::path& in, const fs::path& out, const ToolLimits& limits = {}) {
    return velq_test::RunTool({VELQ_FRAME_ENCODE_TOOL, in.string(), out.string()}, limits);
}

class FrameEncodeTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = velq_test::ScratchDirectory("velq-frame-encode-test");
        WriteBytes(in(), FrameAsPpm(kFrames / "00.bmp", 255));
        ASSERT_GT(fs::file_size(in()), 600000u);
        // The previous output: another frame, which a failed run must keep.
        fs::copy_file(kFrames / "05.bmp", out());
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path in() const { return dir_ / "in.ppm"; }
    fs::path out() const { return dir_ / "out.bmp"; }

    fs::path dir_;
};

}  // namespace

// The committed frames are this encoder's output, so a frame's own picture
// encodes back to its file byte for byte, from 8-bit and from 16-bit
// samples. The new file replaces the old one with the mode any newly made
// file gets.
TEST_F(FrameEncodeTool, EncodesAFrameBackToItsFile) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (unsigned maxval : {255u, 65535u}) {
        SCOPED_TRACE("maxval " + std::to_string(maxval));
        WriteBytes(in(), FrameAsPpm(kFrames / "00.bmp", maxval));
        fs::copy_file(kFrames / "05.bmp", out(), fs::copy_options::overwrite_existing);
        const ToolRun run = Encode(in(), out());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(ReadBytes(out()) == ReadBytes(kFrames / "00.bmp"));
        struct stat st {};
        ASSERT_EQ(::stat(out().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
        EXPECT_EQ(velq_test::Snapshot(dir_).size(), 2u) << "only in.ppm and out.bmp";
    }
}

struct EncodeFault {
    const char* name;
    // Breaks something in the test's directory; returns the input and output
    // paths to run on.
    std::function<std::pair<fs::path, fs::path>(const fs::path& in, const fs::path& out)> apply;
    ToolLimits limits;
    const char* message;  // what the message must say, after the file's name
};
void PrintTo(const EncodeFault& c, std::ostream* os) { *os << c.name; }

class FrameEncodeToolFault : public FrameEncodeTool, public ::testing::WithParamInterface<EncodeFault> {};

TEST_P(FrameEncodeToolFault, EndsWithStatus1AndLeavesTheOutputAsItWas) {
    const auto [in, out] = GetParam().apply(this->in(), this->out());
    const velq_test::DirectorySnapshot before = velq_test::Snapshot(dir_);
    const ToolRun run = Encode(in, out, GetParam().limits);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
    EXPECT_EQ(velq_test::SnapshotDifference(before, velq_test::Snapshot(dir_)), "");
}

namespace {

std::pair<fs::path, fs::path> MakeDirectory(const fs::path& path, const fs::path& in, const fs::path& out) {
    fs::remove(path);
    fs::create_directory(path);
    return {in, out};
}

// A file size limit that the frame file (34 KB) cannot fit under.
constexpr rlim_t kSmallFileSize = 10 * 1024;

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameEncodeToolFault,
    ::testing::Values(
        EncodeFault{"InputIsADirectory",
                    [](const fs::path& in, const fs::path& out) { return MakeDirectory(in, in, out); },
                    {},
                    "in.ppm: is a directory, not a regular file"},
        EncodeFault{"InputIsDevZero",
                    [](const fs::path&, const fs::path& out) { return std::pair<fs::path, fs::path>{"/dev/zero", out}; },
                    {},
                    "/dev/zero: is a character device, not a regular file"},
        EncodeFault{"InputMissing",
                    [](const fs::path& in, const fs::path& out) {
                        fs::remove(in);
                        return std::pair{in, out};
                    },
                    {},
                    "in.ppm: cannot open: No such file or directory"},
        EncodeFault{"InputOverTheLimit",
                    [](const fs::path& in, const fs::path& out) {
                        std::vector<char> ppm = ReadBytes(in);
                        ppm.resize(2 * 1024 * 1024 + 1, '\n');
                        WriteBytes(in, ppm);
                        return std::pair{in, out};
                    },
                    {},
                    "in.ppm: too large: 2097153 bytes, over the limit of 2097152 bytes for a frame PPM"},
        // A second picture, or a stray newline: one frame to a file.
        EncodeFault{"BytesAfterTheRaster",
                    [](const fs::path& in, const fs::path& out) {
                        std::vector<char> ppm = ReadBytes(in);
                        ppm.push_back('\n');
                        WriteBytes(in, ppm);
                        return std::pair{in, out};
                    },
                    {},
                    "in.ppm: 1 byte after the end of the raster at byte 600026"},
        EncodeFault{"OutputIsADirectory",
                    [](const fs::path& in, const fs::path& out) { return MakeDirectory(out, in, out); },
                    {},
                    "out.bmp: is a directory, not a regular file"},
        // The write fails part way, with SIGXFSZ as the shell leaves it (the
        // tool must not die of it) and ignored.
        EncodeFault{"WriteFailsPartWay",
                    [](const fs::path& in, const fs::path& out) { return std::pair{in, out}; },
                    {kSmallFileSize, false},
                    "out.bmp: cannot write: File too large"},
        EncodeFault{"WriteFailsPartWaySignalIgnored",
                    [](const fs::path& in, const fs::path& out) { return std::pair{in, out}; },
                    {kSmallFileSize, true},
                    "out.bmp: cannot write: File too large"}),
    [](const ::testing::TestParamInfo<EncodeFault>& info) { return std::string(info.param.name); });

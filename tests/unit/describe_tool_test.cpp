// The description compiler as the build runs it: it stops with a message
// naming the file (and line) at fault and a non-zero status, and leaves no
// output behind, when a frame file or the source is malformed.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error together
};

ToolRun Describe(const fs::path& source, const fs::path& frames, const fs::path& out) {
    const std::string command = std::string("'") + VELQ_DESCRIBE_TOOL + "' '" + source.string() + "' '" +
                                frames.string() + "' -o '" + out.string() + "' 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    run.status = pclose(pipe);
    return run;
}

std::vector<char> Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& p, const std::vector<char>& bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A private copy of the readable source and the frames, to break one thing in.
class DescribeTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velq-describe-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "frames");
        fs::copy(VELQ_SOURCE_DIR "/player/Ostrivel.form", source());
        for (const auto& entry : fs::directory_iterator(VELQ_SOURCE_DIR "/assets/frames")) {
            fs::copy(entry.path(), frames() / entry.path().filename());
        }
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path source() const { return dir_ / "Ostrivel.form"; }
    fs::path frames() const { return dir_ / "frames"; }
    fs::path out() const { return dir_ / "out.bin"; }

    fs::path dir_;
};

}  // namespace

TEST_F(DescribeTool, CompilesTheCommittedSourceAndFrames) {
    const ToolRun run = Describe(source(), frames(), out());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Read(out()), Read(VELQ_DESCRIPTION_BIN));
}

struct Breakage {
    const char* name;
    std::function<void(const fs::path& source, const fs::path& frames)> apply;
    const char* named;  // what the message must name
};

class DescribeToolBreakage : public DescribeTool, public ::testing::WithParamInterface<Breakage> {};

TEST_P(DescribeToolBreakage, StopsNamingTheCulpritAndWritesNothing) {
    GetParam().apply(source(), frames());
    const ToolRun run = Describe(source(), frames(), out());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(GetParam().named), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(out()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeToolBreakage,
    ::testing::Values(
        Breakage{"TruncatedFrame",
                 [](const fs::path&, const fs::path& f) {
                     std::vector<char> b = Read(f / "05.bmp");
                     b.resize(b.size() / 2);
                     Write(f / "05.bmp", b);
                 },
                 "05.bmp"},
        Breakage{"FrameWithBadHeader",
                 [](const fs::path&, const fs::path& f) {
                     std::vector<char> b = Read(f / "12.bmp");
                     b[28] = 24;  // bits per pixel
                     Write(f / "12.bmp", b);
                 },
                 "12.bmp"},
        Breakage{"MissingFrame", [](const fs::path&, const fs::path& f) { fs::remove(f / "21.bmp"); },
                 "21.bmp"},
        Breakage{"MalformedSourceLine",
                 [](const fs::path& s, const fs::path&) {
                     std::vector<char> b = Read(s);
                     const std::string bad = "    place 0 0 many\n";
                     const std::string text(b.begin(), b.end());
                     const std::size_t at = text.find("    place 0 0 6045 11520");
                     std::string changed = text.substr(0, at) + bad + text.substr(text.find('\n', at) + 1);
                     Write(s, {changed.begin(), changed.end()});
                 },
                 "Ostrivel.form:"}),
    [](const ::testing::TestParamInfo<Breakage>& info) { return std::string(info.param.name); });

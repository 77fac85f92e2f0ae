// Every input under fuzz/regressions/ once found a fault; with the fuzz
// targets' seeds, each goes through the same checks as under libFuzzer, so
// that a fault found once stays fixed in the ordinary (and sanitizer) build.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks.h"
#include "tests/unit/description_fixture.h"

namespace {

namespace fs = std::filesystem;

struct FuzzInput {
    std::string target;  // "description" or "rle8"
    fs::path path;
};

// Its file below the source tree, e.g. fuzz/seeds/rle8/delta.bin.
void PrintTo(const FuzzInput& input, std::ostream* os) {
    *os << input.path.lexically_relative(VELQ_SOURCE_DIR).string();
}

std::vector<FuzzInput> fuzz_inputs() {
    std::vector<FuzzInput> inputs;
    for (const char* target : {"description", "rle8"}) {
        for (const char* kind : {"seeds", "regressions"}) {
            const fs::path dir = fs::path(VELQ_SOURCE_DIR) / "fuzz" / kind / target;
            if (!fs::is_directory(dir)) continue;
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) inputs.push_back({target, f});
        }
    }
    return inputs;
}

class FuzzInputTest : public ::testing::TestWithParam<FuzzInput> {};

TEST_P(FuzzInputTest, PassesTheFuzzTargetsChecks) {
    const FuzzInput& input = GetParam();
    const auto bytes = velq_test::read_whole_file(input.path);
    ASSERT_TRUE(bytes) << input.path;
    const auto broken = input.target == "description" ? velq_fuzz::check_description(*bytes)
                                                      : velq_fuzz::check_rle8(*bytes);
    EXPECT_FALSE(broken) << input.path << ": " << *broken;
}

std::string input_name(const ::testing::TestParamInfo<FuzzInput>& info) {
    std::string name = info.param.target + "_" + info.param.path.parent_path().parent_path().filename().string() +
                       "_" + info.param.path.stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Committed, FuzzInputTest, ::testing::ValuesIn(fuzz_inputs()), input_name);

// 200 image controls whose 60-byte bitmaps each claim 4096 x 4096 pixels:
// building the window once asked for over 3 GB. It must stop at a bound
// and say which picture went over it.
TEST(FuzzRegression, ManyHugePicturesStopAtTheWindowsPixelBound) {
    const auto bytes = velq_test::read_whole_file(fs::path(VELQ_SOURCE_DIR) /
                                                  "fuzz/regressions/description/many_huge_pictures.bin");
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(forms::read_description(*bytes));
    const auto built = forms::build_window(*bytes);
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().message.find("too large together"), std::string::npos) << built.error().describe();
    EXPECT_LT(built.error().offset, bytes->size());
}

}  // namespace

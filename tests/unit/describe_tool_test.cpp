// The description compiler as the build runs it: it stops with a message
// naming the file (and line) at fault and a non-zero status, and leaves no
// output behind, when a frame file or the source is malformed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "forms/description.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs the tool; with `cpp` it also writes the C++ source there.
ToolRun Describe(const fs::path& source, const fs::path& frames, const fs::path& out, const fs::path& cpp = {}) {
    std::string command = std::string("'") + VELQ_DESCRIBE_TOOL + "' '" + source.string() + "' '" +
                          frames.string() + "' -o '" + out.string() + "'";
    if (!cpp.empty()) command += " --cpp '" + cpp.string() + "'";
    command += " 2>&1";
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

// Replaces the source line that reads `line` (indent included) with
// `replacement`; returns its line number, counted from 1, or 0 if not found.
int ReplaceLine(const fs::path& source, const std::string& line, const std::string& replacement) {
    const std::vector<char> bytes = Read(source);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string text, current;
    int number = 0, found = 0;
    while (std::getline(in, current)) {
        ++number;
        if (current == line && !found) {
            found = number;
            current = replacement;
        }
        text += current + "\n";
    }
    Write(source, {text.begin(), text.end()});
    return found;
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
    fs::path cpp() const { return dir_ / "out.cpp"; }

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

void PrintTo(const Breakage& b, std::ostream* os) { *os << b.name; }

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
        // Decodes whole, but bytes follow its end of bitmap.
        Breakage{"FrameWithTrailingBytes",
                 [](const fs::path&, const fs::path& f) {
                     std::vector<char> b = Read(f / "07.bmp");
                     b.insert(b.end(), {0, 1, 0});
                     Write(f / "07.bmp", b);
                 },
                 "07.bmp: 3 bytes after the end of the bitmap"},
        Breakage{"MalformedSourceLine",
                 [](const fs::path& s, const fs::path&) {
                     EXPECT_NE(ReplaceLine(s, "        place 0 0 6045 11520", "    place 0 0 many"), 0);
                 },
                 "Ostrivel.form:"}),
    [](const ::testing::TestParamInfo<Breakage>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Malformed source lines: each stops the tool with a message naming the
// file and the line at fault.

struct SourceCase {
    const char* name;
    const char* line;         // a line of the committed source, indent included
    const char* replacement;  // what it becomes
    const char* message;      // what the message must say after "FILE:LINE: "
};
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class DescribeToolSource : public DescribeTool, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(DescribeToolSource, StopsNamingFileAndLine) {
    const SourceCase& c = GetParam();
    const int line = ReplaceLine(source(), c.line, c.replacement);
    ASSERT_NE(line, 0) << "no line '" << c.line << "' in the source";
    const ToolRun run = Describe(source(), frames(), out());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("Ostrivel.form:" + std::to_string(line) + ": " + c.message), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(out()));
}

constexpr const char* kWindowId = "window-id {4D34926B-9F0E-45B5-ACDD-D0D1DF35BEFC}";

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeToolSource,
    ::testing::Values(
        // Unsigned fields: nothing below 0 or above the field's range.
        SourceCase{"ByteNegative", "    border 1", "    border -1", "'-1' is not a number from 0 to 255"},
        SourceCase{"ByteTooLarge", "    border 1", "    border 256", "'256' is not a number from 0 to 255"},
        SourceCase{"WordNegative", "        tab-index 0", "        tab-index -1", "'-1' is not a number from 0 to 65535"},
        SourceCase{"WordTooLarge", "        tab-index 0", "        tab-index 0x10000",
                   "'0x10000' is not a number from 0 to 65535"},
        SourceCase{"DwordNegative", "    0x23 0xFFFFFFFF", "    0x23 -0x1", "'-0x1' is not a number from 0 to 4294967295"},
        SourceCase{"DwordTooLarge", "    0x23 0xFFFFFFFF", "    0x23 4294967296",
                   "'4294967296' is not a number from 0 to 4294967295"},
        SourceCase{"ScaleModeNegative", "    scale 3", "    scale -3", "'-3' is not a number from 0 to 255"},
        // A property stored twice, by its name or by its code.
        SourceCase{"DuplicateByName", "    border 1", "    scale 1", "property scale given twice"},
        SourceCase{"DuplicateByCode", "    border 1", "    0x19 3", "property 0x19 given twice"},
        // Texts.
        SourceCase{"TextUnquoted", "    link-topic \"Form1\"", "    link-topic Form1", "text expected in double quotes"},
        SourceCase{"TextUnclosed", "    link-topic \"Form1\"", "    link-topic \"Form1", "text expected in double quotes"},
        SourceCase{"TextFollowed", "    link-topic \"Form1\"", "    link-topic \"Form1\" x",
                   "nothing may follow the closing quote"},
        // GUIDs: a digit short, a non-hex digit, a digit where a dash
        // belongs, no braces, a second word.
        SourceCase{"GuidShort", kWindowId, "window-id {4D34926B-9F0E-45B5-ACDD-D0D1DF35BEF}",
                   "'{4D34926B-9F0E-45B5-ACDD-D0D1DF35BEF}' is not a GUID"},
        SourceCase{"GuidNotHex", kWindowId, "window-id {4D34926B-9F0E-45B5-ACDD-D0D1DF35BEFG}",
                   "'{4D34926B-9F0E-45B5-ACDD-D0D1DF35BEFG}' is not a GUID"},
        SourceCase{"GuidDigitForDash", kWindowId, "window-id {4D34926B09F0E-45B5-ACDD-D0D1DF35BEFC}",
                   "'{4D34926B09F0E-45B5-ACDD-D0D1DF35BEFC}' is not a GUID"},
        SourceCase{"GuidNoBraces", kWindowId, "window-id 04D34926B-9F0E-45B5-ACDD-D0D1DF35BEFC0",
                   "'04D34926B-9F0E-45B5-ACDD-D0D1DF35BEFC0' is not a GUID"},
        SourceCase{"GuidTwoWords", kWindowId, "window-id {4D34926B-9F0E-45B5-ACDD-D0D1DF35BEFC} x",
                   "window-id takes one GUID"}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// Everything between the first and the last double quote is the text, quotes
// included.
TEST_F(DescribeTool, KeepsDoubleQuotesInsideAText) {
    ASSERT_NE(ReplaceLine(source(), "    link-topic \"Form1\"", "    link-topic \"say \"hi\" \"\" now\""), 0);
    const ToolRun run = Describe(source(), frames(), out());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<char> bytes = Read(out());
    const auto read = forms::read_description(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(read) << read.error().describe();
    const auto& properties = read.value().window.properties;
    const auto topic = std::find_if(properties.begin(), properties.end(), [](const auto& p) { return p.code == 0x24; });
    ASSERT_NE(topic, properties.end());
    EXPECT_EQ(std::get<forms::Text>(topic->value).value, "say \"hi\" \"\" now");
}

// ---------------------------------------------------------------------------
// The C++ source: its array holds the binary's bytes and its span all of them.

// What a C++ source of the generated form links in: the string literal
// after "kDescription[SIZE] =" decoded as the compiler would, SIZE, and the
// length of the span embedded_description() returns.
struct EmbeddedArray {
    std::vector<char> literal;
    std::size_t array_size = 0;
    std::size_t span_size = 0;
};

std::size_t NumberAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) throw std::runtime_error("no '" + marker + "' in the C++ source");
    return std::stoul(text.substr(at + marker.size()));
}

EmbeddedArray ParseEmbedded(const std::string& text) {
    EmbeddedArray e;
    e.array_size = NumberAfter(text, "kDescription[");
    e.span_size = NumberAfter(text, "return {kDescription, ");
    std::size_t i = text.find("] =", text.find("kDescription[")) + 3;
    for (;;) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size() || text[i] != '"') break;  // the ';' after the last piece
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] != '\\') {
                e.literal.push_back(text[i]);
                continue;
            }
            ++i;  // text[size()] is '\0', so the escape's byte can be looked at
            if (text[i] >= '0' && text[i] <= '7') {
                int value = 0;
                for (int digits = 0; digits < 3 && text[i] >= '0' && text[i] <= '7'; ++digits) {
                    value = value * 8 + (text[i++] - '0');
                }
                e.literal.push_back(static_cast<char>(value));
                --i;  // the loop's step passes the last digit
            } else if (std::string_view("\\\"'?").find(text[i]) != std::string_view::npos) {
                e.literal.push_back(text[i]);
            } else {
                throw std::runtime_error(std::string("escape \\") + text[i] + " in the C++ source");
            }
        }
        ++i;  // the closing quote
    }
    return e;
}

TEST_F(DescribeTool, CppSourceHoldsExactlyTheBinarysBytes) {
    const ToolRun run = Describe(source(), frames(), out(), cpp());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<char> binary = Read(out());
    const std::vector<char> source_text = Read(cpp());
    const EmbeddedArray embedded = ParseEmbedded(std::string(source_text.begin(), source_text.end()));
    EXPECT_EQ(embedded.span_size, binary.size()) << "length of the span";
    EXPECT_EQ(embedded.array_size, embedded.literal.size() + 1) << "the array holds the literal and its final 0";
    ASSERT_EQ(embedded.literal.size(), binary.size()) << "bytes in the literal";
    EXPECT_TRUE(embedded.literal == binary) << "the literal's bytes differ from the binary's";
}

// The description compiler as the build runs it: it stops with a message
// naming the file (and line) at fault and a non-zero status, and leaves no
// output behind, when a frame file or the source is malformed, too large or
// not a file at all, or when an output cannot be written.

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

#include "forms/bitmap.h"
#include "forms/description.h"
#include "tests/unit/description_fixture.h"
#include "tests/unit/tool_run.h"

namespace fs = std::filesystem;

namespace {

using velq_test::ReadBytes;
using velq_test::ToolLimits;
using velq_test::ToolRun;
using velq_test::WriteBytes;

ToolRun Describe(const std::vector<std::string>& args, const ToolLimits& limits = {}) {
    std::vector<std::string> command{VELQ_DESCRIBE_TOOL};
    command.insert(command.end(), args.begin(), args.end());
    return velq_test::RunTool(command, limits);
}

// Runs the tool; with `cpp` it also writes the C++ source there.
ToolRun Describe(const fs::path& source, const fs::path& frames, const fs::path& out, const fs::path& cpp = {}) {
    std::vector<std::string> args{source.string(), frames.string(), "-o", out.string()};
    if (!cpp.empty()) args.insert(args.end(), {"--cpp", cpp.string()});
    return Describe(args);
}

// Replaces the source line that reads `line` (indent included) with
// `replacement`; returns its line number, counted from 1, or 0 if not found.
int ReplaceLine(const fs::path& source, const std::string& line, const std::string& replacement) {
    const std::vector<char> bytes = ReadBytes(source);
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
    WriteBytes(source, {text.begin(), text.end()});
    return found;
}

// A private copy of the readable source and the frames, to break one thing in.
class DescribeTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = velq_test::ScratchDirectory("velq-describe-test");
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
    EXPECT_EQ(ReadBytes(out()), ReadBytes(VELQ_DESCRIPTION_BIN));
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
                     std::vector<char> b = ReadBytes(f / "05.bmp");
                     b.resize(b.size() / 2);
                     WriteBytes(f / "05.bmp", b);
                 },
                 "05.bmp"},
        Breakage{"FrameWithBadHeader",
                 [](const fs::path&, const fs::path& f) {
                     std::vector<char> b = ReadBytes(f / "12.bmp");
                     b[28] = 24;  // bits per pixel
                     WriteBytes(f / "12.bmp", b);
                 },
                 "12.bmp"},
        Breakage{"MissingFrame", [](const fs::path&, const fs::path& f) { fs::remove(f / "21.bmp"); },
                 "21.bmp"},
        // Decodes whole, but bytes follow its end of bitmap.
        Breakage{"FrameWithTrailingBytes",
                 [](const fs::path&, const fs::path& f) {
                     std::vector<char> b = ReadBytes(f / "07.bmp");
                     b.insert(b.end(), {0, 1, 0});
                     WriteBytes(f / "07.bmp", b);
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

// ---------------------------------------------------------------------------
// Hostile input and failed writes, as a user's mistake or a broken checkout
// makes them: each ends the tool with status 1 (2 for the command line) and a
// message naming the file (and the source line) and what is wrong, leaves
// no temporary file, and leaves the previous outputs exactly as they were.

struct Paths {
    fs::path dir, source, frames, out, cpp;
};

// What a case hands the run: the tool's arguments and the message it must print.
struct HostileRun {
    std::vector<std::string> args;
    std::string message;
};

struct HostileCase {
    const char* name;
    std::function<HostileRun(const Paths&)> apply;  // breaks something; says how to run
    ToolLimits limits = {};
    int status = 1;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class DescribeToolHostile : public DescribeTool, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(DescribeToolHostile, FailsCleanly) {
    WriteBytes(out(), {'o', 'l', 'd', '\n'});
    WriteBytes(cpp(), {'/', '/', ' ', 'o', 'l', 'd', '\n'});
    const HostileRun how = GetParam().apply(Paths{dir_, source(), frames(), out(), cpp()});
    const velq_test::DirectorySnapshot before = velq_test::Snapshot(dir_);
    const ToolRun run = Describe(how.args, GetParam().limits);
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_NE(run.output.find(how.message), std::string::npos) << "expected: " << how.message << "\n" << run.output;
    EXPECT_EQ(velq_test::SnapshotDifference(before, velq_test::Snapshot(dir_)), "");
}

namespace {

HostileRun Usual(const Paths& p, std::string message) {
    return {{p.source, p.frames, "-o", p.out, "--cpp", p.cpp}, std::move(message)};
}

HostileRun WithSource(const Paths& p, const fs::path& source, std::string message) {
    return {{source, p.frames, "-o", p.out, "--cpp", p.cpp}, std::move(message)};
}

std::string AtLine(int line, const std::string& what) { return "Ostrivel.form:" + std::to_string(line) + ": " + what; }

// The picture of Image22 taken from `name` instead; returns that line.
int PictureFrom(const Paths& p, const std::string& name) {
    return ReplaceLine(p.source, "            picture 21.bmp", "            picture " + name);
}

constexpr const char* kBoxLine = "    picture-box Picture1 {";
constexpr const char* kTitleLine = "    title \"ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit\"";

// Writes `lines` into Picture1 before everything else in it; returns the
// line number of Picture1's first line.
int IntoTheBox(const Paths& p, const std::string& lines) {
    return ReplaceLine(p.source, kBoxLine, std::string(kBoxLine) + "\n" + lines);
}

std::string Repeated(int count, const std::function<std::string(int)>& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line(i) + (i + 1 < count ? "\n" : "");
    return text;
}

// Larger than any one output, smaller than the binary description (486 KB),
// and between the binary and the C++ source (1.7 MB).
constexpr rlim_t kBelowBoth = 64 * 1024;
constexpr rlim_t kBelowTheSource = 1024 * 1024;

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribeToolHostile,
    ::testing::Values(
        // The source is no file, or too large to be one.
        HostileCase{"SourceIsADirectory",
                    [](const Paths& p) {
                        fs::create_directory(p.dir / "source");
                        return WithSource(p, p.dir / "source", "source: is a directory, not a regular file");
                    }},
        HostileCase{"SourceIsDevZero",
                    [](const Paths& p) {
                        return WithSource(p, "/dev/zero", "/dev/zero: is a character device, not a regular file");
                    }},
        HostileCase{"SourceOverTheLimit",
                    [](const Paths& p) {
                        std::vector<char> text = ReadBytes(p.source);
                        const std::string comment = "# " + std::string(1024 * 1024, '-') + "\n";
                        text.insert(text.end(), comment.begin(), comment.end());
                        WriteBytes(p.source, text);
                        return Usual(p, "Ostrivel.form: too large: " + std::to_string(text.size()) +
                                            " bytes, over the limit of 1048576 bytes for a description source");
                    }},
        // A picture is no file, or too large to be one.
        HostileCase{"PictureIsADirectory",
                    [](const Paths& p) {
                        fs::create_directory(p.frames / "dir.bmp");
                        const int line = PictureFrom(p, "dir.bmp");
                        return Usual(p, AtLine(line, "picture " + (p.frames / "dir.bmp").string() +
                                                         ": is a directory, not a regular file"));
                    }},
        HostileCase{"PictureIsDevZero",
                    [](const Paths& p) {
                        const int line = PictureFrom(p, "/dev/zero");
                        return Usual(p, AtLine(line, "picture /dev/zero: is a character device, not a regular file"));
                    }},
        HostileCase{"PictureOverTheLimit",
                    [](const Paths& p) {
                        std::vector<char> big = ReadBytes(p.frames / "05.bmp");
                        big.resize(1024 * 1024 + 1);
                        WriteBytes(p.frames / "big.bmp", big);
                        const int line = PictureFrom(p, "big.bmp");
                        return Usual(p, AtLine(line, "picture " + (p.frames / "big.bmp").string() +
                                                         ": too large: 1048577 bytes, over the limit of 1048576 "
                                                         "bytes for a frame file"));
                    }},
        // Each picture is a valid frame, but together they pass the limit
        // for a description at the picture that brings the sum over it.
        HostileCase{"PicturesOverTheLimit",
                    [](const Paths& p) {
                        const auto file = forms::encode_rle8_bitmap(velq_test::small_image(400, 500, 1));
                        WriteBytes(p.frames / "busy.bmp", {file.begin(), file.end()});
                        const int box = IntoTheBox(p, Repeated(100, [](int i) {
                            return "        image Busy" + std::to_string(i) +
                                   " {\n            picture busy.bmp\n        }";
                        }));
                        const std::size_t over = 16 * 1024 * 1024 / file.size();  // 0-based: the picture that passes
                        return Usual(p, AtLine(box + 2 + 3 * static_cast<int>(over),
                                               "the pictures add up to " + std::to_string((over + 1) * file.size()) +
                                                   " bytes, over the limit of 16777216 for a description"));
                    }},
        // Outputs that cannot be written.
        HostileCase{"OutputIsADirectory",
                    [](const Paths& p) {
                        fs::create_directory(p.dir / "outdir");
                        return HostileRun{{p.source, p.frames, "-o", p.dir / "outdir"},
                                          "outdir: is a directory, not a regular file"};
                    }},
        // With SIGXFSZ as the shell leaves it (the tool must not die of it),
        // and ignored.
        HostileCase{"WriteFailsPartWay",
                    [](const Paths& p) { return Usual(p, "out.bin: cannot write: File too large"); },
                    {kBelowBoth, false}},
        HostileCase{"WriteFailsPartWaySignalIgnored",
                    [](const Paths& p) { return Usual(p, "out.bin: cannot write: File too large"); },
                    {kBelowBoth, true}},
        // The binary is written whole, the C++ source is not: neither is replaced.
        HostileCase{"SecondOutputFailsPartWay",
                    [](const Paths& p) { return Usual(p, "out.cpp: cannot write: File too large"); },
                    {kBelowTheSource, false}},
        // The stored widths: 16-bit text and name lengths, one byte for the
        // control count, and a bound on nesting.
        HostileCase{"TitleTooLong",
                    [](const Paths& p) {
                        const int line = ReplaceLine(p.source, kTitleLine, "    title \"" + std::string(100000, 'x') + "\"");
                        return Usual(p, AtLine(line, "text of 100000 bytes: a text holds at most 65535"));
                    }},
        HostileCase{"NameTooLong",
                    [](const Paths& p) {
                        const int line = ReplaceLine(p.source, "window Ostrivel {", "window " + std::string(70000, 'O') + " {");
                        return Usual(p, AtLine(line, "name of 70000 bytes: a name holds at most 65535"));
                    }},
        HostileCase{"TooManyControls",
                    [](const Paths& p) {
                        const int box = IntoTheBox(p, Repeated(300, [](int i) {
                            return "        image Extra" + std::to_string(i) + " {\n        }";
                        }));
                        // Picture1 is control 1, so Extra254 is the 256th.
                        return Usual(p, AtLine(box + 1 + 2 * 254, "control Extra254 would be the 256th below the "
                                                                  "window: a description holds at most 255"));
                    }},
        HostileCase{"NestedTooDeep",
                    [](const Paths& p) {
                        const int box = IntoTheBox(
                            p, Repeated(2000, [](int i) { return "picture-box Deep" + std::to_string(i) + " {"; }) + "\n" +
                                   Repeated(2000, [](int) { return "}"; }));
                        // Picture1 sits 1 level below the window, Deep7 9.
                        return Usual(p, AtLine(box + 1 + 7, "control Deep7 would sit 9 levels below the window: a "
                                                            "description allows at most 8"));
                    }},
        // A stored text would end at it.
        HostileCase{"ZeroByteInATitle",
                    [](const Paths& p) {
                        const int line = ReplaceLine(p.source, kTitleLine, std::string("    title \"ZENTRAVO\0 Velquoran\"", 30));
                        return Usual(p, AtLine(line, "a 0 byte in the line, at column 20"));
                    }},
        HostileCase{"OutputGivenTwice",
                    [](const Paths& p) {
                        return HostileRun{{p.source, p.frames, "-o", p.out, "-o", p.dir / "other.bin"},
                                          "velq-describe: -o given twice"};
                    },
                    {},
                    2}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Some editors start a file with a UTF-8 byte order mark; it changes nothing.
TEST_F(DescribeTool, AcceptsAByteOrderMark) {
    std::vector<char> text = ReadBytes(source());
    text.insert(text.begin(), {'\xEF', '\xBB', '\xBF'});
    WriteBytes(source(), text);
    const ToolRun run = Describe(source(), frames(), out());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadBytes(out()), ReadBytes(VELQ_DESCRIPTION_BIN));
}

// Everything between the first and the last double quote is the text, quotes
// included.
TEST_F(DescribeTool, KeepsDoubleQuotesInsideAText) {
    ASSERT_NE(ReplaceLine(source(), "    link-topic \"Form1\"", "    link-topic \"say \"hi\" \"\" now\""), 0);
    const ToolRun run = Describe(source(), frames(), out());
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<char> bytes = ReadBytes(out());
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
    const std::vector<char> binary = ReadBytes(out());
    const std::vector<char> source_text = ReadBytes(cpp());
    const EmbeddedArray embedded = ParseEmbedded(std::string(source_text.begin(), source_text.end()));
    EXPECT_EQ(embedded.span_size, binary.size()) << "length of the span";
    EXPECT_EQ(embedded.array_size, embedded.literal.size() + 1) << "the array holds the literal and its final 0";
    ASSERT_EQ(embedded.literal.size(), binary.size()) << "bytes in the literal";
    EXPECT_TRUE(embedded.literal == binary) << "the literal's bytes differ from the binary's";
}

// velq-describe: compiles the readable source of a window description and
// its frame files into the binary description, and into a C++ source that
// links those bytes into the program.
//
//   velq-describe SOURCE FRAMES_DIR [-o OUT.bin] [--cpp OUT.cpp]
//
// The source format is documented at the top of player/Ostrivel.form. Any
// fault (a malformed line, a missing or malformed frame file, a failed
// write) stops the tool with a message naming the file, and the status 1
// (2 for a wrong command line); outputs are only replaced once everything
// has been checked and written.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "forms/bitmap.h"
#include "forms/description.h"
#include "forms/description_format.h"
#include "tools/files.h"

namespace fs = std::filesystem;
using forms::ControlKind;
using forms::ValueEncoding;
// Every fault ends the tool; main prints the message.
using velq_tools::Failure;

namespace {

// Limits far above any real input, so that a wrong path or a hostile file is
// refused before it fills the memory. The source is a few kilobytes; a frame
// file is at most 1078 + 400 x 500 x 2 + 500 x 2 bytes (402,078: every pixel
// a run of its own, an end of line after every row); the real description
// is under 0.5 MB.
constexpr std::size_t kMaxSourceSize = 1024 * 1024;
constexpr std::size_t kMaxFrameFileSize = 1024 * 1024;
constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;  // all pictures of one description
// With these, no record and no description can outgrow its 32-bit length:
// names and texts come from the source, pictures count against
// kMaxPictureBytes, and each of at most 256 records holds at most 256 other
// properties (no code twice) of at most 24 bytes each.
static_assert(forms::kDescriptionHeaderSize + kMaxSourceSize + kMaxPictureBytes +
                  (forms::kMaxControls + 1) * (16 + 256 * 24) <
              0xFFFFFFFFu);
static_assert(kMaxFrameFileSize <= forms::kMaxPictureFileSize);

// A UTF-8 byte order mark, which some editors put at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct NamedCode {
    ControlKind kind;
    std::string_view name;
    std::uint8_t code;
};

// Readable names for the codes whose meaning is known; the others are
// written by their code.
constexpr NamedCode kNamedCodes[] = {
    {ControlKind::Window, "title", 0x01},
    {ControlKind::Window, "scale", 0x19},
    {ControlKind::Window, "border", 0x22},
    {ControlKind::Window, "link-topic", 0x24},
    {ControlKind::Window, "max-button", 0x26},
    {ControlKind::Window, "min-button", 0x27},
    {ControlKind::Window, "control-box", 0x28},
    {ControlKind::Window, "client-place", 0x35},
    {ControlKind::Window, "start-position", 0x46},
    {ControlKind::PictureBox, "place", 0x05},
    {ControlKind::PictureBox, "tab-index", 0x12},
    {ControlKind::PictureBox, "scale", 0x1a},
    {ControlKind::PictureBox, "align", 0x32},
    {ControlKind::Image, "picture", 0x02},
    {ControlKind::Image, "place", 0x03},
    {ControlKind::Image, "enabled", 0x07},
    {ControlKind::Image, "visible", 0x08},
    {ControlKind::Image, "drag-mode", 0x0c},
};

std::optional<ControlKind> kind_from_keyword(std::string_view word) {
    if (word == "window") return ControlKind::Window;
    if (word == "picture-box") return ControlKind::PictureBox;
    if (word == "image") return ControlKind::Image;
    return std::nullopt;
}

// Stages an output, making its directory first; nothing is replaced until
// every output has been staged.
velq_tools::StagedFile stage_output(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) {
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) throw Failure(path.parent_path().string() + ": cannot create the directory: " + error.message());
    }
    return velq_tools::StagedFile(path, bytes);
}

// ---------------------------------------------------------------------------
// The readable source

class SourceParser {
public:
    SourceParser(fs::path source, fs::path frames) : source_(std::move(source)), frames_(std::move(frames)) {}

    forms::WindowDescription parse() {
        const std::vector<std::uint8_t> bytes =
            velq_tools::read_whole_file(source_, kMaxSourceSize, "a description source");
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
        while (!text.empty()) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            ++line_no_;
            parse_line(text.substr(0, end));
            text.remove_prefix(std::min(end + 1, text.size()));
        }
        if (!open_.empty()) fail("control " + open_.back().name + " is not closed with }");
        for (std::size_t i = 0; i < 3; ++i) {
            if (!have_id_[i]) fail(std::string("no ") + kIdKeywords[i] + " line");
        }
        if (!have_window_) fail("no window record");
        std::uint8_t number = 0;
        assign_numbers(description_.window, number);
        return description_;
    }

private:
    static constexpr const char* kIdKeywords[3] = {"window-id", "class-id", "kind-id"};

    [[noreturn]] void fail(const std::string& message) const {
        throw Failure(source_.string() + ":" + std::to_string(line_no_) + ": " + message);
    }

    // Control numbers follow stored order: the window 0, then depth first.
    void assign_numbers(forms::ControlRecord& r, std::uint8_t& next) {
        r.number = next++;
        for (auto& child : r.children) assign_numbers(child, next);
    }

    static std::vector<std::string_view> split(std::string_view s) {
        std::vector<std::string_view> words;
        std::size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
            const std::size_t start = i;
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
            if (i > start) words.push_back(s.substr(start, i - start));
        }
        return words;
    }

    void parse_line(std::string_view line) {
        // Nothing in a source holds one, and in a name or a text it would
        // end the string for whatever takes it as a C string (the title does).
        if (const std::size_t at = line.find('\0'); at != std::string_view::npos) {
            fail("a 0 byte in the line, at column " + std::to_string(at + 1));
        }
        const auto words = split(line);
        if (words.empty() || words[0].front() == '#') return;
        const std::string_view head = words[0];

        for (std::size_t i = 0; i < 3; ++i) {
            if (head == kIdKeywords[i]) {
                if (words.size() != 2) fail(std::string(head) + " takes one GUID");
                if (have_id_[i]) fail(std::string(head) + " given twice");
                description_.ids[i] = parse_guid(words[1]);
                have_id_[i] = true;
                return;
            }
        }
        if (head == "}") {
            if (words.size() != 1) fail("} stands alone on its line");
            if (open_.empty()) fail("} with no open control");
            forms::ControlRecord done = std::move(open_.back());
            open_.pop_back();
            if (open_.empty()) {
                description_.window = std::move(done);
            } else {
                open_.back().children.push_back(std::move(done));
            }
            return;
        }
        if (auto kind = kind_from_keyword(head)) {
            if (words.size() != 3 || words[2] != "{") fail(std::string(head) + " NAME { expected");
            const std::string name(words[1]);
            if (name.size() > forms::kMaxNameLength) {
                fail("name of " + std::to_string(name.size()) + " bytes: a name holds at most " +
                     std::to_string(forms::kMaxNameLength));
            }
            if (*kind == ControlKind::Window) {
                if (!open_.empty() || have_window_) fail("the window must be the one outermost control");
                have_window_ = true;
            } else if (open_.empty()) {
                fail(std::string(head) + " outside the window");
            } else if (controls_ == forms::kMaxControls) {
                fail("control " + name + " would be the " + std::to_string(controls_ + 1) +
                     "th below the window: a description holds at most " + std::to_string(forms::kMaxControls));
            } else if (open_.size() > forms::kMaxControlDepth) {
                fail("control " + name + " would sit " + std::to_string(open_.size()) +
                     " levels below the window: a description allows at most " +
                     std::to_string(forms::kMaxControlDepth));
            } else {
                ++controls_;
            }
            forms::ControlRecord r;
            r.kind = *kind;
            r.name = name;
            open_.push_back(std::move(r));
            return;
        }
        if (open_.empty()) fail("unknown statement '" + std::string(head) + "'");
        parse_property(line, words);
    }

    void parse_property(std::string_view line, const std::vector<std::string_view>& words) {
        forms::ControlRecord& r = open_.back();
        const std::string_view head = words[0];
        std::optional<std::uint8_t> code;
        if (head.starts_with("0x")) {
            code = static_cast<std::uint8_t>(parse_number(head, 0, 0xFF));
        } else {
            for (const auto& named : kNamedCodes) {
                if (named.kind == r.kind && named.name == head) code = named.code;
            }
        }
        const std::string kind = std::string(forms::kind_name(r.kind));
        if (!code) fail("unknown property '" + std::string(head) + "' for a " + kind);
        const auto encoding = forms::property_encoding(r.kind, *code);
        if (!encoding) fail("property code " + std::string(head) + " is not stored for a " + kind);
        for (const auto& p : r.properties) {
            if (p.code == *code) fail("property " + std::string(head) + " given twice");
        }
        const std::vector<std::string_view> args(words.begin() + 1, words.end());
        r.properties.push_back(forms::Property{*code, parse_value(*encoding, line, args)});
    }

    void expect_args(const std::vector<std::string_view>& args, std::size_t n, const char* what) {
        if (args.size() != n) fail(std::string(what) + " takes " + std::to_string(n) + " value(s)");
    }

    forms::PropertyValue parse_value(ValueEncoding encoding, std::string_view line,
                                     const std::vector<std::string_view>& args) {
        switch (encoding) {
        case ValueEncoding::Byte:
            expect_args(args, 1, "a byte");
            return static_cast<std::uint8_t>(parse_number(args[0], 0, 0xFF));
        case ValueEncoding::Word:
            expect_args(args, 1, "a word");
            return static_cast<std::uint16_t>(parse_number(args[0], 0, 0xFFFF));
        case ValueEncoding::Dword:
            expect_args(args, 1, "a dword");
            return static_cast<std::uint32_t>(parse_number(args[0], 0, 0xFFFFFFFF));
        case ValueEncoding::Text:
            return forms::Text{parse_text(line)};
        case ValueEncoding::Place: {
            expect_args(args, 4, "a place");
            forms::Place p;
            std::int16_t* fields[] = {&p.left, &p.top, &p.width, &p.height};
            for (std::size_t i = 0; i < 4; ++i) {
                *fields[i] = static_cast<std::int16_t>(parse_number(args[i], INT16_MIN, INT16_MAX));
            }
            return p;
        }
        case ValueEncoding::ClientPlace: {
            expect_args(args, 4, "a client place");
            forms::ClientPlace p;
            std::int32_t* fields[] = {&p.left, &p.top, &p.width, &p.height};
            for (std::size_t i = 0; i < 4; ++i) {
                *fields[i] = static_cast<std::int32_t>(parse_number(args[i], INT32_MIN, INT32_MAX));
            }
            return p;
        }
        case ValueEncoding::Scale: {
            if (args.empty()) fail("a scale takes its mode");
            forms::Scale s;
            s.mode = static_cast<std::uint8_t>(parse_number(args[0], 0, 0xFF));
            if (s.mode != 0) {
                expect_args(args, 1, "a scale of mode other than 0");
                return s;
            }
            expect_args(args, 5, "a user scale (mode 0, left, top, width, height)");
            float* fields[] = {&s.left, &s.top, &s.width, &s.height};
            for (std::size_t i = 0; i < 4; ++i) *fields[i] = parse_float(args[i + 1]);
            return s;
        }
        case ValueEncoding::Picture:
            expect_args(args, 1, "a picture");
            return picture_record(args[0]);
        }
        fail("property with no known encoding");
    }

    long long parse_number(std::string_view s, long long min, long long max) {
        int base = 10;
        std::string_view digits = s;
        bool negative = false;
        if (digits.starts_with("-")) {
            negative = true;
            digits.remove_prefix(1);
        }
        if (digits.starts_with("0x") || digits.starts_with("0X")) {
            base = 16;
            digits.remove_prefix(2);
        }
        unsigned long long magnitude = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            magnitude > static_cast<unsigned long long>(max) + (negative ? 1 : 0)) {
            fail("'" + std::string(s) + "' is not a number from " + std::to_string(min) + " to " +
                 std::to_string(max));
        }
        const long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
        if (v < min || v > max) {
            fail("'" + std::string(s) + "' is not a number from " + std::to_string(min) + " to " +
                 std::to_string(max));
        }
        return v;
    }

    // Rounded once, to the nearest single-precision value.
    float parse_float(std::string_view s) {
        float v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
            fail("'" + std::string(s) + "' is not a number");
        }
        return v;
    }

    // Everything between the first and the last double quote of the line,
    // which must close it; the text itself may hold quotes and blanks.
    std::string parse_text(std::string_view line) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (open == std::string_view::npos || close == open) fail("text expected in double quotes");
        for (char c : line.substr(close + 1)) {
            if (c != ' ' && c != '\t' && c != '\r') fail("nothing may follow the closing quote");
        }
        const std::string_view text = line.substr(open + 1, close - open - 1);
        if (text.size() > forms::kMaxTextLength) {
            fail("text of " + std::to_string(text.size()) + " bytes: a text holds at most " +
                 std::to_string(forms::kMaxTextLength));
        }
        return std::string(text);
    }

    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: the first three fields are
    // stored little-endian, the last eight bytes as written.
    forms::Guid parse_guid(std::string_view s) {
        static constexpr std::size_t kDashes[] = {9, 14, 19, 24};
        auto bad = [&] { fail("'" + std::string(s) + "' is not a GUID like {4D34926B-9F0E-45B5-ACDD-D0D1DF35BEFC}"); };
        if (s.size() != 38 || s.front() != '{' || s.back() != '}') bad();
        std::string hex;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            const bool dash_here = std::find(std::begin(kDashes), std::end(kDashes), i) != std::end(kDashes);
            if (dash_here != (s[i] == '-')) bad();
            if (!dash_here) {
                if (!std::isxdigit(static_cast<unsigned char>(s[i]))) bad();
                hex += s[i];
            }
        }
        std::uint8_t raw[16];
        for (std::size_t i = 0; i < 16; ++i) {
            std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, raw[i], 16);
        }
        forms::Guid g{};
        const std::size_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (std::size_t i = 0; i < 16; ++i) g[i] = raw[order[i]];
        return g;
    }

    // The picture record of a frame file: tag, byte count, the file itself.
    // The file must decode in full, with nothing after its end of bitmap.
    forms::PictureRecord picture_record(std::string_view name) {
        const fs::path path = frames_ / std::string(name);
        std::vector<std::uint8_t> file;
        try {
            file = velq_tools::read_whole_file(path, kMaxFrameFileSize, "a frame file");
        } catch (const Failure& f) {
            fail(std::string("picture ") + f.what());
        }
        picture_bytes_ += file.size();
        if (picture_bytes_ > kMaxPictureBytes) {
            fail("the pictures add up to " + std::to_string(picture_bytes_) + " bytes, over the limit of " +
                 std::to_string(kMaxPictureBytes) + " for a description");
        }
        auto decoded = forms::decode_rle8_bitmap(file);
        if (!decoded) throw Failure(path.string() + ": " + decoded.error().describe());
        if (decoded.value().stream_end != file.size()) {
            throw Failure(path.string() + ": " + std::to_string(file.size() - decoded.value().stream_end) +
                          " bytes after the end of the bitmap at byte " +
                          std::to_string(decoded.value().stream_end));
        }
        return forms::make_picture_record(file);
    }

    fs::path source_;
    fs::path frames_;
    int line_no_ = 0;
    forms::WindowDescription description_;
    bool have_id_[3] = {false, false, false};
    bool have_window_ = false;
    std::size_t controls_ = 0;       // below the window, so far
    std::size_t picture_bytes_ = 0;  // of every picture so far
    std::vector<forms::ControlRecord> open_;  // controls whose } is still to come
};

// ---------------------------------------------------------------------------
// The C++ source

// One string literal, 64 bytes to a line: far quicker to compile than a
// million-element initialiser list. Bytes other than plain printable ASCII
// are 3-digit octal escapes, which can never swallow the character after.
std::string cpp_source(const std::vector<std::uint8_t>& bytes, const std::string& from) {
    std::string out;
    out.reserve(bytes.size() * 4 + 1024);
    out += "// Generated by velq-describe from " + from + " and its frame files; do not edit.\n";
    out += "#include \"app/embedded_description.h\"\n\n";
    out += "namespace {\n";
    out += "// The literal's own final 0 is not part of the description.\n";
    out += "const unsigned char kDescription[" + std::to_string(bytes.size() + 1) + "] =\n";
    if (bytes.empty()) out += "    \"\"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 64 == 0) out += (i == 0 ? "    \"" : "\"\n    \"");
        const std::uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F && b != '\\' && b != '"' && b != '?') {
            out += static_cast<char>(b);
        } else {
            out += '\\';
            out += static_cast<char>('0' + ((b >> 6) & 7));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
        }
    }
    if (!bytes.empty()) out += '"';
    out += ";\n}  // namespace\n\n";
    out += "std::span<const std::uint8_t> embedded_description() { return {kDescription, " +
           std::to_string(bytes.size()) + "}; }\n";
    return out;
}

// A wrong command line: what is wrong, if anything in particular, and the usage.
int usage(const std::string& problem = {}) {
    if (!problem.empty()) std::fprintf(stderr, "velq-describe: %s\n", problem.c_str());
    std::fprintf(stderr, "usage: velq-describe SOURCE FRAMES_DIR [-o OUT.bin] [--cpp OUT.cpp]\n");
    return 2;
}

int run(int argc, char** argv) {
    std::vector<std::string> positional;
    std::optional<std::string> out_bin, out_cpp;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "-o" || a == "--cpp") && i + 1 < argc) {
            std::optional<std::string>& out = a == "-o" ? out_bin : out_cpp;
            if (out) return usage(std::string(a) + " given twice");
            out = argv[++i];
        } else if (a.starts_with("-")) {
            return usage();
        } else {
            positional.emplace_back(a);
        }
    }
    const auto wanted = [](const std::optional<std::string>& out) { return out && !out->empty(); };
    if (positional.size() != 2 || (!wanted(out_bin) && !wanted(out_cpp))) return usage();

    const fs::path source = positional[0];
    forms::WindowDescription description = SourceParser(source, positional[1]).parse();
    const std::vector<std::uint8_t> bytes = forms::write_description(description);

    // Self-check: the run time must read back exactly what was meant.
    auto back = forms::read_description(bytes);
    if (!back) throw Failure(source.string() + ": written description does not read back: " + back.error().describe());
    if (!(back.value() == description)) throw Failure(source.string() + ": description reads back different");

    // Both outputs are written in full before either replaces its file, so
    // that a failure leaves the pair as it was.
    std::vector<velq_tools::StagedFile> staged;
    if (wanted(out_bin)) {
        staged.push_back(
            stage_output(*out_bin, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    }
    if (wanted(out_cpp)) staged.push_back(stage_output(*out_cpp, cpp_source(bytes, source.filename().string())));
    for (auto& file : staged) file.commit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velq_tools::ignore_file_size_signal();
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velq-describe: %s\n", e.what());
    }
    return 1;
}

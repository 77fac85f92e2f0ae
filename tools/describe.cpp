// velq-describe: compiles the readable source of a window description and
// its frame files into the binary description, and into a C++ source that
// links those bytes into the program.
//
//   velq-describe SOURCE FRAMES_DIR [-o OUT.bin] [--cpp OUT.cpp]
//
// The source format is documented at the top of player/Ostrivel.form. Any
// fault (a malformed line, a missing or malformed frame file) stops the tool
// with a message naming the file, and a non-zero status; outputs are only
// replaced once everything has been checked.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "forms/bitmap.h"
#include "forms/description.h"
#include "forms/description_format.h"

namespace fs = std::filesystem;
using forms::ControlKind;
using forms::ValueEncoding;

namespace {

// Every fault ends the tool; main prints the message.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path.string() + ": cannot open");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure(path.string() + ": read error");
    return bytes;
}

// Writes next to the target, then renames, so that a failed run never leaves
// a half-written output that looks up to date.
void write_file(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw Failure(tmp.string() + ": cannot write");
    }
    fs::rename(tmp, path);
}

// ---------------------------------------------------------------------------
// The readable source

class SourceParser {
public:
    SourceParser(fs::path source, fs::path frames) : source_(std::move(source)), frames_(std::move(frames)) {}

    forms::WindowDescription parse() {
        std::ifstream in(source_);
        if (!in) throw Failure(source_.string() + ": cannot open");
        std::string line;
        while (std::getline(in, line)) {
            ++line_no_;
            parse_line(line);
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
            if (*kind == ControlKind::Window) {
                if (!open_.empty() || have_window_) fail("the window must be the one outermost control");
                have_window_ = true;
            } else if (open_.empty()) {
                fail(std::string(head) + " outside the window");
            }
            forms::ControlRecord r;
            r.kind = *kind;
            r.name = std::string(words[1]);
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
        return std::string(line.substr(open + 1, close - open - 1));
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
            file = read_file(path);
        } catch (const Failure& f) {
            fail(std::string("picture ") + f.what());
        }
        auto decoded = forms::decode_rle8_bitmap(file);
        if (!decoded) throw Failure(path.string() + ": " + decoded.error().describe());
        if (decoded.value().stream_end != file.size()) {
            throw Failure(path.string() + ": " + std::to_string(file.size() - decoded.value().stream_end) +
                          " bytes after the end of the bitmap at byte " +
                          std::to_string(decoded.value().stream_end));
        }
        if (file.size() > 0xFFFFFFFFu - 8) throw Failure(path.string() + ": too large for a picture record");
        forms::PictureRecord record;
        record.bytes = {0x6C, 0x74, 0x00, 0x00};
        const auto n = static_cast<std::uint32_t>(file.size());
        for (int i = 0; i < 4; ++i) record.bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        record.bytes.insert(record.bytes.end(), file.begin(), file.end());
        return record;
    }

    fs::path source_;
    fs::path frames_;
    int line_no_ = 0;
    forms::WindowDescription description_;
    bool have_id_[3] = {false, false, false};
    bool have_window_ = false;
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

int usage() {
    std::fprintf(stderr, "usage: velq-describe SOURCE FRAMES_DIR [-o OUT.bin] [--cpp OUT.cpp]\n");
    return 2;
}

int run(int argc, char** argv) {
    std::vector<std::string> positional;
    std::string out_bin, out_cpp;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if ((a == "-o" || a == "--cpp") && i + 1 < argc) {
            (a == "-o" ? out_bin : out_cpp) = argv[++i];
        } else if (a.starts_with("-")) {
            return usage();
        } else {
            positional.emplace_back(a);
        }
    }
    if (positional.size() != 2 || (out_bin.empty() && out_cpp.empty())) return usage();

    const fs::path source = positional[0];
    forms::WindowDescription description = SourceParser(source, positional[1]).parse();
    const std::vector<std::uint8_t> bytes = forms::write_description(description);

    // Self-check: the run time must read back exactly what was meant.
    auto back = forms::read_description(bytes);
    if (!back) throw Failure(source.string() + ": written description does not read back: " + back.error().describe());
    if (!(back.value() == description)) throw Failure(source.string() + ": description reads back different");

    if (!out_bin.empty()) {
        write_file(out_bin, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    if (!out_cpp.empty()) write_file(out_cpp, cpp_source(bytes, source.filename().string()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "velq-describe: %s\n", f.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velq-describe: %s\n", e.what());
    }
    return 1;
}

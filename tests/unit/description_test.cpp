// The binary window description: the bytes compiled from the committed
// frames against the stored layout, field by field; reading and writing as
// inverses; and malformed input, each fault named with its byte offset.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "forms/description.h"
#include "forms/description_format.h"
#include "tests/unit/description_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using velq_test::prop;

// Numbers are stored low byte first, so 0x1234 becomes the bytes 34 12.
Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
// Four bytes, low first: 0x10000 becomes 00 00 01 00, which is how the 64 KiB cases below shift a
// length without touching its low 16 bits.
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
// Joins the pieces in the order given, so an expected field can be built from its parts.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A stored text is its 16-bit length, its bytes, then a 0 byte: "Form1" becomes 05 00 'F' 'o' 'r'
// 'm' '1' 00, which is 8 bytes.
Bytes text(const std::string& s) { return cat({le16(static_cast<std::uint16_t>(s.size())), Bytes(s.begin(), s.end()), {0}}); }
// Each value is cut to 16 bits by the cast, so -1 is stored as FF FF; a place of this form takes 8
// bytes.
Bytes place16(int l, int t, int w, int h) {
    return cat({le16(static_cast<std::uint16_t>(l)), le16(static_cast<std::uint16_t>(t)),
                le16(static_cast<std::uint16_t>(w)), le16(static_cast<std::uint16_t>(h))});
}
// The 32-bit form of a place takes 16 bytes, four values of four bytes each.
Bytes place32(int l, int t, int w, int h) {
    return cat({le32(static_cast<std::uint32_t>(l)), le32(static_cast<std::uint32_t>(t)),
                le32(static_cast<std::uint32_t>(w)), le32(static_cast<std::uint32_t>(h))});
}
// The top byte is widened to 32 bits before the shift by 24, because a byte promoted to int and
// shifted that far could overflow the signed type. b.at throws std::out_of_range if fewer than
// four bytes remain.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// The window's title exactly as the committed source spells it; it becomes the window's 0x01 text
// below.
const std::string kTitle = "ZENTRAVO Velquoran   Use :  , . / + - *  mouse           ESC to Quit";

// Walks the bytes on its own, independent of the reader; every read is
// bounds-checked and an overrun fails the test.
class Walk {
public:
    // Only a reference is kept, so the bytes must outlive the Walk.
    explicit Walk(const Bytes& b) : b_(b) {}
    // The offset of the next byte to read; it is public so the test can note where a record or
    // property starts and compare that with the reader's layout.
    std::size_t pos = 0;
    Bytes take(std::size_t n) {
        // Comparing n with size - pos cannot wrap the way pos + n could for a huge n, and pos
        // never passes size, so the subtraction cannot underflow. The thrown exception ends the
        // test as a failure.
        if (n > b_.size() - pos) throw std::out_of_range("walk past the end at byte " + std::to_string(pos));
        Bytes out(b_.begin() + static_cast<std::ptrdiff_t>(pos), b_.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return out;
    }
    std::uint8_t u8() { return take(1)[0]; }
    // Two bytes, low first: 05 00 reads as 5.
    std::uint16_t u16() {
        auto t = take(2);
        return static_cast<std::uint16_t>(t[0] | t[1] << 8);
    }
    std::uint32_t u32() {
        auto t = take(4);
        return u32_at(t, 0);
    }
    // True only once every byte has been taken, which the test uses to prove that nothing follows
    // the last structure byte.
    bool at_end() const { return pos == b_.size(); }

private:
    const Bytes& b_;
};

// One record as the test expects to find it.
struct ExpectedRecord {
    std::string name;
    // The stored kind byte: 0x0D for the window, 0x00 for the picture box and 0x18 for the image
    // controls below.
    std::uint8_t kind;
    int frame = -1;  // the frame its picture property holds, for image controls
    // Properties in stored order; the picture's value is left empty because it is checked against
    // the frame file instead.
    std::vector<std::pair<std::uint8_t, Bytes>> properties;  // code, stored value (picture: empty)
};

// Builds 24 records in stored order: the window, Picture1, then 22 image controls.
std::vector<ExpectedRecord> expected_records() {
    std::vector<ExpectedRecord> records;
    records.push_back({"Ostrivel", 0x0D, -1,
                       {{0x01, text(kTitle)},
                        {0x19, {3, 0}},
                        {0x43, {0}},
                        {0x22, {1}},
                        {0x23, {0xFF, 0xFF, 0xFF, 0xFF}},
                        {0x24, text("Form1")},
                        {0x26, {0}},
                        {0x27, {0}},
                        {0x28, {0}},
                        {0x32, {0}},
                        {0x35, place32(45, 435, 6045, 7545)},
                        {0x3e, {0}},
                        {0x46, {2}}}});
    records.push_back({"Picture1", 0x00, -1,
                       {{0x05, place16(0, 0, 6045, 11520)},
                        {0x12, {0, 0}},
                        {0x1a, cat({{0, 0}, le32(0), le32(0), le32(0x416E1FF6), le32(0x41EEC000)})},
                        {0x43, {0}},
                        {0x32, {1}}}});
    // Stored order, not numeric order: 14 is followed by 12, 11, 13. Image i holds frame i - 1, so
    // Image22 holds frame 21, the file 21.bmp.
    for (int i : {22, 21, 20, 19, 18, 17, 16, 15, 14, 12, 11, 13, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}) {
        ExpectedRecord r{"Image" + std::to_string(i), 0x18, i - 1, {}};
        r.properties.push_back({0x02, {}});
        r.properties.push_back({0x03, place16(0, 0, 6000, 7500)});
        // The order of these pushes is the stored order: 02, 03, then 07 for Image1 to Image10,
        // 08, 0c for Image1 to Image10, and 18 for Image1 and Image2 only.
        if (i <= 10) r.properties.push_back({0x07, {0}});
        r.properties.push_back({0x08, {0}});
        if (i <= 10) r.properties.push_back({0x0c, {1}});
        if (i <= 2) r.properties.push_back({0x18, {1}});
        records.push_back(std::move(r));
    }
    return records;
}

class RealDescription : public ::testing::Test {
protected:
    void SetUp() override {
        auto bytes = velq_test::real_description();
        // GTEST_SKIP in SetUp skips the test body, so a checkout without frames or without the
        // built binary passes without checking anything.
        if (!bytes) GTEST_SKIP() << "frames not committed yet, or " << VELQ_DESCRIPTION_BIN << " not built";
        bytes_ = std::move(*bytes);
    }
    Bytes bytes_;
};

TEST_F(RealDescription, HasTheStoredLayoutFieldByField) {
    Walk w(bytes_);
    // The header: 4 magic bytes, the count of controls below the window (24 records less the
    // window gives 23), three 16-byte ids and 36 zero bytes, 4 + 1 + 48 + 36 = 89 bytes in all.
    EXPECT_EQ(w.take(4), (Bytes{0xFF, 0xCC, 0x31, 0x00}));
    EXPECT_EQ(w.u8(), 23);
    EXPECT_EQ(w.take(16), (Bytes{0x6B, 0x92, 0x34, 0x4D, 0x0E, 0x9F, 0xB5, 0x45, 0xAC, 0xDD, 0xD0, 0xD1, 0xDF, 0x35,
                                 0xBE, 0xFC}));
    EXPECT_EQ(w.take(16), (Bytes{0xD2, 0x44, 0x3F, 0x86, 0x5E, 0xE5, 0xB2, 0x42, 0xBC, 0x47, 0x09, 0x7A, 0x17, 0x93,
                                 0x8C, 0xD8}));
    EXPECT_EQ(w.take(16), (Bytes{0x3A, 0x4F, 0xAD, 0x33, 0x99, 0x66, 0xCF, 0x11, 0xB7, 0x0C, 0x00, 0xAA, 0x00, 0x60,
                                 0xD3, 0x93}));
    EXPECT_EQ(w.take(36), Bytes(36, 0));
    // A hard stop here, because every later offset assumes the length of the rest sits at byte 89.
    ASSERT_EQ(w.pos, 89u);
    // That length counts from the start of its own field, itself included: it equals the size less
    // 89, so the first record starts at 93.
    EXPECT_EQ(w.u32(), bytes_.size() - 89);

    // After each record: 01 into Picture1, 01 into the images, 03 between
    // them, and after the last image 02 02 04.
    const auto records = expected_records();
    ASSERT_EQ(records.size(), 24u);
    // Structure bytes default to 03 between siblings; the window and Picture1 are each followed by
    // 01 into their children, and the last image by 02 02 04.
    std::vector<Bytes> structure(records.size(), Bytes{0x03});
    structure[0] = {0x01};
    structure[1] = {0x01};
    structure.back() = {0x02, 0x02, 0x04};

    // The reader is used only for its layout, the offsets of each record and property, which are
    // compared with the independent walk.
    auto parsed = forms::read_description(bytes_);
    ASSERT_TRUE(parsed) << parsed.error().describe();
    const auto layout = forms::description_layout(parsed.value());
    ASSERT_EQ(layout.size(), records.size());

    for (std::size_t n = 0; n < records.size(); ++n) {
        const auto& want = records[n];
        SCOPED_TRACE(want.name);
        const std::size_t start = w.pos;
        EXPECT_EQ(layout[n].offset, start);
        // The record length runs from the record's first byte through its end byte FF, its own
        // four bytes included, as the check after the end byte shows.
        const std::uint32_t length = w.u32();
        // A control's number equals its index in stored order, the window being 0.
        EXPECT_EQ(w.u8(), n) << "control number";
        const std::uint16_t name_length = w.u16();
        const Bytes name = w.take(name_length);
        EXPECT_EQ(std::string(name.begin(), name.end()), want.name);
        // The 0 byte that follows every stored name.
        EXPECT_EQ(w.u8(), 0);
        EXPECT_EQ(w.u8(), want.kind);
        ASSERT_EQ(layout[n].properties.size(), want.properties.size());
        for (std::size_t p = 0; p < want.properties.size(); ++p) {
            const auto& [code, value] = want.properties[p];
            // The layout's property offset points at the code byte, not at the value.
            EXPECT_EQ(layout[n].properties[p], w.pos);
            ASSERT_EQ(w.u8(), code) << "property " << p;
            if (code != 0x02) {
                EXPECT_EQ(w.take(value.size()), value) << "property " << std::hex << int{code};
                continue;
            }
            // The picture: L, then tag, N = L - 8, and N bytes of the frame file.
            const std::uint32_t L = w.u32();
            EXPECT_EQ(w.take(4), (Bytes{0x6C, 0x74, 0x00, 0x00}));
            const std::uint32_t N = w.u32();
            EXPECT_EQ(L, N + 8);
            const Bytes file = w.take(N);
            // The bitmap's own file size field, at offset 2, must agree with the record's byte
            // count.
            EXPECT_EQ(u32_at(file, 2), N) << "file size field";
            EXPECT_EQ(u32_at(file, 34), N - 1078) << "image size field";
            // value_or gives an empty file, so a missing frame fails this comparison instead of
            // throwing.
            EXPECT_EQ(file, velq_test::read_whole_file(velq_test::frame_file(want.frame)).value_or(Bytes{}))
                << "frame " << want.frame;
        }
        EXPECT_EQ(w.u8(), 0xFF) << "end byte";
        // start was taken before the length field, so this checks that the length covers the whole
        // record.
        EXPECT_EQ(w.pos - start, length) << "record length";
        EXPECT_EQ(w.take(structure[n].size()), structure[n]) << "structure bytes";
    }
    // Nothing may follow the final 04.
    EXPECT_TRUE(w.at_end());
}

TEST_F(RealDescription, WritesBackByteForByte) {
    auto parsed = forms::read_description(bytes_);
    ASSERT_TRUE(parsed) << parsed.error().describe();
    // Writing what was read gives back the same bytes, byte for byte.
    EXPECT_EQ(forms::write_description(parsed.value()), bytes_);
    // Reading the rewritten bytes gives the same description, so the two directions agree both
    // ways.
    auto again = forms::read_description(forms::write_description(parsed.value()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), parsed.value());
}

// A chain of controls `levels` deep below the window (picture box, then
// image controls inside each other).
forms::WindowDescription nested(int levels) {
    forms::WindowDescription d;
    d.window.name = "Deep";
    // Points at the deepest record so far; each children vector gets exactly one push, and the
    // pointer moves to the new child right after, so it never refers to a moved element.
    forms::ControlRecord* at = &d.window;
    for (int i = 1; i <= levels; ++i) {
        forms::ControlRecord child;
        // Numbers 1 to levels follow stored order, depth first, as the reader requires.
        child.number = static_cast<std::uint8_t>(i);
        child.name = "C" + std::to_string(i);
        child.kind = i == 1 ? forms::ControlKind::PictureBox : forms::ControlKind::Image;
        at->children.push_back(std::move(child));
        at = &at->children.back();
    }
    return d;
}

TEST(DescriptionRoundTrip, ReadInvertsWrite) {
    std::vector<std::pair<std::string, forms::WindowDescription>> cases;
    cases.emplace_back("program shape", velq_test::small_description(3));
    cases.emplace_back("window alone", forms::WindowDescription{});
    // Eight levels is the deepest the reader accepts; the nested_too_deep case below shows nine
    // failing.
    cases.emplace_back("deepest nesting accepted", nested(8));
    {
        // Edge values: empty name and text, negative places, user scale with
        // negative and fractional floats, all-ones numbers.
        forms::WindowDescription d = velq_test::small_description(1);
        d.window.name = "";
        // The extremes of 32-bit places and a user scale with negative, tiny, huge and
        // negative-zero floats, each of which must come back bit for bit.
        d.window.properties = {prop(0x01, forms::Text{""}), prop(0x35, forms::ClientPlace{-1, INT32_MIN, INT32_MAX, 0}),
                               prop(0x19, forms::Scale{0, -1.5f, 0.1f, 3e30f, -0.0f}),
                               prop(0x23, std::uint32_t{0})};
        // The 16-bit place extremes, -32768 and 32767, and 0xFFFF for the 16-bit property.
        d.window.children[0].properties = {prop(0x05, forms::Place{-32768, 32767, -1, 0}),
                                           prop(0x12, std::uint16_t{0xFFFF}), prop(0x1a, forms::Scale{255})};
        cases.emplace_back("edge values", std::move(d));
    }
    {
        // A picture of over 64 KiB: its two lengths and the length of the
        // rest only fit in 32 bits.
        forms::WindowDescription d = velq_test::small_description(1);
        // Replaces Image1's picture, its first property, with a 300 x 250 one.
        d.window.children[0].children[0].properties[0] =
            prop(0x02, velq_test::picture_record_of(forms::encode_rle8_bitmap(velq_test::small_image(300, 250, 1))));
        // Guards the case itself: the record must really pass 64 KiB plus its 8-byte head, or the
        // 32-bit lengths would go untested.
        EXPECT_GT(std::get<forms::PictureRecord>(d.window.children[0].children[0].properties[0].value).bytes.size(),
                  0x10000u + 8);
        cases.emplace_back("picture over 64 KiB", std::move(d));
    }
    // Each case is written, read back equal to what was written, and written again to the same
    // bytes.
    for (const auto& [name, d] : cases) {
        SCOPED_TRACE(name);
        const Bytes bytes = forms::write_description(d);
        auto back = forms::read_description(bytes);
        ASSERT_TRUE(back) << back.error().describe();
        EXPECT_EQ(back.value(), d);
        EXPECT_EQ(forms::write_description(back.value()), bytes);
    }
}

// The writer's record matches the fixture's own copy of the format, and the
// reader takes it apart again.
TEST(PictureRecordBitmap, TakesApartWhatMakePictureRecordMakes) {
    // The bytes need not form a real bitmap; only the record's head and the bytes after it matter
    // here.
    const Bytes file = {'B', 'M', 1, 2, 3};
    const forms::PictureRecord record = forms::make_picture_record(file);
    EXPECT_EQ(record, velq_test::picture_record_of(file));
    auto bitmap = forms::picture_record_bitmap(record.bytes);
    ASSERT_TRUE(bitmap) << bitmap.error().describe();
    EXPECT_EQ(Bytes(bitmap.value().begin(), bitmap.value().end()), file);
}

TEST(PictureRecordBitmap, ReturnsTheFileAfterTheHead) {
    const Bytes file = {'B', 'M', 1, 2, 3};
    const auto record = velq_test::picture_record_of(file);
    // With 100 as the second argument the same five file bytes come back.
    auto bitmap = forms::picture_record_bitmap(record.bytes, 100);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(Bytes(bitmap.value().begin(), bitmap.value().end()), file);
}

// ---------------------------------------------------------------------------
// Malformed input

struct Base {
    // The small description with three images, its bytes and its layout; each case gets a fresh
    // Base and breaks a copy of its bytes.
    forms::WindowDescription description = velq_test::small_description(3);
    Bytes bytes = forms::write_description(description);
    std::vector<forms::RecordLayout> layout = forms::description_layout(description);

    // The offset of record n's first byte, that is of its length field.
    std::size_t record(std::size_t n) const { return layout[n].offset; }
    // The offset of the code byte of record n's property p.
    std::size_t property(std::size_t n, std::size_t p) const { return layout[n].properties[p]; }
    // One past record n's end byte, where the next structure byte sits: a record at 93 with length
    // 40 ends at 133.
    std::size_t record_end(std::size_t n) const { return record(n) + u32_at(bytes, record(n)); }
};

// Rewrites the length of the rest at byte 89 to agree with a changed size, so that a case fails on
// the fault it made and not on that length; the bytes must be at least 93 long.
void fix_rest(Bytes& b) {
    const Bytes rest = le32(static_cast<std::uint32_t>(b.size() - 89));
    std::copy(rest.begin(), rest.end(), b.begin() + 89);
}
// Overwrites four bytes in place, low first, without changing the size.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    const Bytes x = le32(v);
    std::copy(x.begin(), x.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
// The base with the 32-bit number at `at` moved by `delta`, and `at` as the
// expected error offset.
std::pair<Bytes, std::size_t> moved_u32(const Base& s, std::size_t at, std::int64_t delta) {
    Bytes b = s.bytes;
    // delta may be negative: the sum is taken in 64 bits and cut back to 32, so -1 on a byte count
    // of 74 gives 73.
    put32(b, at, static_cast<std::uint32_t>(u32_at(b, at) + delta));
    return {b, at};
}
// Inserting shifts every later byte up by one, so the length of the rest is rewritten to match.
void insert(Bytes& b, std::size_t at, std::uint8_t v) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), v);
    fix_rest(b);
}
// The bytes of a description changed as a whole, with their error offset.
std::pair<Bytes, std::size_t> from(const forms::WindowDescription& d, std::size_t offset) {
    // For faults the writer itself produces from a changed description, such as a wrong kind or
    // too deep a nesting.
    return {forms::write_description(d), offset};
}

struct MalformedCase {
    std::string name;
    // Breaks the base description; returns the bytes and the expected offset.
    std::function<std::pair<Bytes, std::size_t>(const Base&)> make;
    std::string message;  // a part of the expected message
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& os, const MalformedCase& c) { return os << c.name; }

// In the base: records 0 window, 1 Box, 2 Image3, 3 Image2, 4 Image1. The
// window's properties: 01 title, 19, 23, 35, 46; Box's: 05, 12, 1a, 32;
// each image's: 02 picture, 03, 08.
const std::vector<MalformedCase> kMalformed = {
    {"bad_magic", [](const Base& s) { Bytes b = s.bytes; b[2] = 0x32; return std::pair{b, std::size_t{0}}; },
     "FF CC 31 00"},
    {"cut_inside_magic", [](const Base& s) { return std::pair{Bytes(s.bytes.begin(), s.bytes.begin() + 2), std::size_t{2}}; },
     "header cut short"},
    {"cut_inside_header", [](const Base& s) { return std::pair{Bytes(s.bytes.begin(), s.bytes.begin() + 60), std::size_t{60}}; },
     "header cut short"},
    {"cut_inside_a_record", [](const Base& s) { Bytes b = s.bytes; b.resize(s.record(1) + 10); return std::pair{b, std::size_t{89}}; },
     "length of the rest"},
    {"cut_before_end_byte", [](const Base& s) { Bytes b = s.bytes; b.pop_back(); return std::pair{b, std::size_t{89}}; },
     "length of the rest"},
    {"reserved_byte_set", [](const Base& s) { Bytes b = s.bytes; b[70] = 1; return std::pair{b, std::size_t{70}}; },
     "reserved"},
    {"last_reserved_byte_set", [](const Base& s) { Bytes b = s.bytes; b[88] = 1; return std::pair{b, std::size_t{88}}; },
     "reserved"},
    {"byte_past_the_rest", [](const Base& s) { Bytes b = s.bytes; b.push_back(4); return std::pair{b, s.bytes.size()}; },
     "after the end that the length of the rest gives"},
    // Off by 64 KiB: the low 16 bits alone hold the right length.
    {"rest_length_64KiB_too_long",
     [](const Base& s) { return moved_u32(s, 89, 0x10000); },
     "runs past the end of the input"},
    {"control_count_wrong", [](const Base& s) { Bytes b = s.bytes; b[4] = 5; return std::pair{b, std::size_t{4}}; },
     "header says 5 controls below the window, the description holds 4"},
    {"record_cut_with_consistent_rest",
     [](const Base& s) { Bytes b = s.bytes; b.resize(s.record(3) + 30); fix_rest(b); return std::pair{b, s.record(3)}; },
     "record length"},
    {"record_length_past_end", [](const Base& s) { Bytes b = s.bytes; put32(b, 93, 0x7FFFFFFF); return std::pair{b, std::size_t{93}}; },
     "runs past the end of the description"},
    {"last_record_one_byte_past_the_end",
     [](const Base& s) {
         // Cut before the last record's end byte, the rest length agreeing.
         Bytes b(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(s.record_end(4) - 1));
         // The length of the rest now agrees with the cut, so the reader reaches record 4 and
         // finds its length running past the end.
         fix_rest(b);
         return std::pair{b, s.record(4)};
     },
     "runs past the end of the description"},
    {"record_length_too_short",
     [](const Base& s) { Bytes b = s.bytes; put32(b, s.record(1), 5); return std::pair{b, s.record(1)}; },
     "shorter than any record"},
    {"record_length_one_too_long",
     [](const Base& s) {
         Bytes b = s.bytes;
         // With the length one too long, the reader looks for the end byte one place later and
         // finds the real FF one byte short of where it expects it.
         put32(b, s.record(1), u32_at(b, s.record(1)) + 1);
         return std::pair{b, s.record_end(1) - 1};
     },
     "end byte FF 1 bytes before the end"},
    {"record_end_byte_missing",
     [](const Base& s) { Bytes b = s.bytes; b[s.record_end(1) - 1] = 0; return std::pair{b, s.record_end(1) - 1}; },
     "does not end in FF"},
    {"control_number_out_of_sequence",
     [](const Base& s) { Bytes b = s.bytes; b[s.record(3) + 4] = 2; return std::pair{b, s.record(3) + 4}; },
     "control number 2 out of sequence: expected 3"},
    {"name_length_past_record",
     [](const Base& s) { Bytes b = s.bytes; b[s.record(1) + 6] = 0x40; return std::pair{b, s.record(1) + 5}; },
     "name length"},
    {"name_not_followed_by_0",
     [](const Base& s) { Bytes b = s.bytes; b[s.record(1) + 10] = 'x'; return std::pair{b, s.record(1) + 10}; },
     "name is not followed by a 0 byte"},
    {"unknown_kind",
     [](const Base& s) { Bytes b = s.bytes; b[s.record(1) + 11] = 0x01; return std::pair{b, s.record(1) + 11}; },
     "unknown control kind 0x01"},
    {"unknown_property_code",
     [](const Base& s) { Bytes b = s.bytes; b[s.property(1, 1)] = 0x13; return std::pair{b, s.property(1, 1)}; },
     "unknown property code 0x13 for a picture box"},
    {"code_of_another_kind",
     [](const Base& s) { Bytes b = s.bytes; b[s.property(2, 2)] = 0x05; return std::pair{b, s.property(2, 2)}; },
     "unknown property code 0x05 for an image control"},
    {"property_stored_twice",
     [](const Base& s) { Bytes b = s.bytes; b[s.property(1, 3)] = 0x12; return std::pair{b, s.property(1, 3)}; },
     "property 0x12 stored twice"},
    {"value_past_record",
     [](const Base& s) {
         // The window's last property, 46 (a byte), becomes 24, a text.
         Bytes b = s.bytes;
         // 0x24 is a text code for the window, so the reader takes the next two bytes, the old
         // value 02 and the end byte FF, as a text length of 0xFF02.
         b[s.property(0, 4)] = 0x24;
         return std::pair{b, s.property(0, 4)};
     },
     "runs past the end of its record"},
    {"text_length_past_record",
     [](const Base& s) { Bytes b = s.bytes; b[s.property(0, 0) + 2] = 0x7F; return std::pair{b, s.property(0, 0) + 1}; },
     "text length"},
    {"text_not_followed_by_0",
     [](const Base& s) {
         Bytes b = s.bytes;
         // 3 skips the code byte and the two length bytes, and 14 is the length of the title, so
         // this is the 0 byte after it.
         const std::size_t after = s.property(0, 0) + 3 + 14;  // "A small window"
         b[after] = 'x';
         return std::pair{b, after};
     },
     "text is not followed by a 0 byte"},
    {"scale_mode_not_followed_by_0",
     [](const Base& s) { Bytes b = s.bytes; b[s.property(1, 2) + 2] = 1; return std::pair{b, s.property(1, 2) + 2}; },
     "scale mode is not followed by a 0 byte"},
    {"picture_length_past_record", [](const Base& s) { return moved_u32(s, s.property(3, 0) + 1, 1000); },
     "picture length"},
    {"picture_length_64KiB_too_long", [](const Base& s) { return moved_u32(s, s.property(3, 0) + 1, 0x10000); },
     "picture length"},
    {"picture_shorter_than_head",
     [](const Base& s) { Bytes b = s.bytes; put32(b, s.property(3, 0) + 1, 4); return std::pair{b, s.property(3, 0) + 5}; },
     "shorter than its 8-byte head"},
    {"picture_tag_wrong",
     [](const Base& s) { Bytes b = s.bytes; b[s.property(3, 0) + 6] = 0x75; return std::pair{b, s.property(3, 0) + 5}; },
     "tag 6C 74 00 00"},
    {"picture_byte_count_wrong", [](const Base& s) { return moved_u32(s, s.property(3, 0) + 9, -1); },
     "byte count"},
    {"picture_byte_count_64KiB_too_large",
     [](const Base& s) { return moved_u32(s, s.property(3, 0) + 9, 0x10000); },
     "byte count"},
    {"sibling_of_the_window",
     [](const Base& s) { Bytes b = s.bytes; b[s.record_end(0)] = 0x03; return std::pair{b, s.record_end(0)}; },
     "03 at the window's level"},
    {"unknown_structure_byte",
     [](const Base& s) { Bytes b = s.bytes; b[s.record_end(2)] = 0x07; return std::pair{b, s.record_end(2)}; },
     "unknown structure byte 0x07"},
    {"close_with_no_open_parent",
     [](const Base& s) { Bytes b = s.bytes; insert(b, b.size() - 1, 0x02); return std::pair{b, s.bytes.size() - 1}; },
     "02 with no open parent"},
    {"end_while_open",
     [](const Base& s) { Bytes b = s.bytes; b[b.size() - 2] = 0x04; return std::pair{b, s.bytes.size() - 2}; },
     "end byte 04 while 1 parent(s)"},
    {"first_child_after_close",
     [](const Base& s) { Bytes b = s.bytes; insert(b, b.size() - 2, 0x01); return std::pair{b, s.bytes.size() - 2}; },
     "01 after 02"},
    {"end_byte_missing",
     [](const Base& s) { Bytes b = s.bytes; b.pop_back(); fix_rest(b); return std::pair{b, b.size()}; },
     "without its end byte 04"},
    {"bytes_after_end_byte",
     [](const Base& s) { Bytes b = s.bytes; b.push_back(0); fix_rest(b); return std::pair{b, s.bytes.size()}; },
     "1 bytes after the end byte 04"},
    {"first_record_not_a_window",
     [](const Base&) {
         // A default description with its first record given another kind; that record starts at
         // 93.
         forms::WindowDescription d;
         d.window.kind = forms::ControlKind::PictureBox;
         return from(d, 93);
     },
     "the first record is a picture box, not the window"},
    {"window_inside_a_control",
     [](const Base& s) {
         forms::WindowDescription d = s.description;
         // A window-kind record added as Box's last child; number 5 keeps the sequence, after the
         // window 0, Box 1 and the images 2 to 4.
         d.window.children[0].children.push_back(forms::ControlRecord{5, "W", forms::ControlKind::Window, {}, {}});
         // The fault is reported at the start of the added record.
         return from(d, forms::description_layout(d)[5].offset);
     },
     "window record inside another control"},
    {"nested_too_deep",
     [](const Base&) {
         const auto d = nested(9);
         const auto layout = forms::description_layout(d);
         const Bytes b = forms::write_description(d);
         // layout[8] is C8, the eighth level; its start plus its length is the byte right after
         // it, where the record of the ninth level is opened.
         return std::pair{b, layout[8].offset + u32_at(b, layout[8].offset)};  // the ninth 01
     },
     "nested deeper than 8 levels"},
};

// Reads `bytes` as the front of a longer buffer whose next bytes would end a
// record and the description, so that a read past the end shows as a wrong
// answer in the plain build, not only under the sanitizers.
forms::Result<forms::WindowDescription> read_with_end_bytes_behind(Bytes bytes) {
    const std::size_t size = bytes.size();
    // FF then 04 would end a record and the whole description, so a reader that went past the span
    // would likely succeed or report another offset instead of failing where expected.
    bytes.insert(bytes.end(), {0xFF, 0x04});
    // first(size) hands the reader only the case's bytes; the two extra bytes stay in memory right
    // behind them.
    return forms::read_description(std::span<const std::uint8_t>(bytes).first(size));
}

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, FailsNamingTheOffset) {
    const Base base;
    const auto [bytes, offset] = GetParam().make(base);
    auto result = read_with_end_bytes_behind(bytes);
    ASSERT_FALSE(result) << "read a malformed description";
    // The offset must match exactly, not just lie somewhere near the fault.
    EXPECT_EQ(result.error().offset, offset) << result.error().describe();
    EXPECT_NE(result.error().message.find(GetParam().message), std::string::npos) << result.error().describe();
}

// Each test is named by its case, so a failure shows which breakage it was.
INSTANTIATE_TEST_SUITE_P(Description, Malformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return info.param.name; });

// Every prefix of a valid description fails cleanly (never reads past it),
// also when the length of the rest is made to agree with the cut.
TEST(DescriptionTruncated, EveryPrefixFails) {
    // Two images keep the loop short: the read runs once per prefix, twice from 93 bytes on.
    const Bytes full = forms::write_description(velq_test::small_description(2));
    for (std::size_t n = 0; n < full.size(); ++n) {
        Bytes b(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        // A plain prefix fails because the header is short or the length of the rest disagrees
        // with the cut.
        EXPECT_FALSE(forms::read_description(b)) << "prefix of " << n << " bytes";
        // From 93 bytes on the length field at 89 fits inside the prefix and can be rewritten,
        // which lets the cut reach the records themselves.
        if (n >= 93) {
            fix_rest(b);
            auto r = forms::read_description(b);
            ASSERT_FALSE(r) << "prefix of " << n << " bytes, rest fixed";
            // The reported offset never lies past the bytes the reader was given.
            EXPECT_LE(r.error().offset, n);
        }
    }
}

}  // namespace

/*
 * Reads and writes the binary window description: a fixed header, then a tree of control records
 * joined by one-byte structure codes and closed by 04. DescriptionReader walks the bytes through
 * bounded Cursor views. It checks every length, record number and property against kProperties,
 * numbering records in the order they appear. The writing functions emit the same layout from a
 * WindowDescription through one Writer, patching each length once what it covers has been written.
 * That Writer either builds the bytes for write_description or only counts them, so
 * description_layout can report where each record and property would start. Picture properties
 * wrap a bitmap file in an 8-byte head, which picture_record_bitmap checks and make_picture_record
 * builds.
 */
#include "forms/description.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "forms/description_format.h"

// The reader is strict on purpose: it accepts only bytes that
// write_description would produce for what it read (zero bytes where zeros
// belong, lengths that agree, properties the kind knows, structure bytes that
// close). So a description that reads always writes back byte for byte, and
// the offsets of description_layout hold for it.

namespace forms {
namespace {

// The header is laid out as follows: these four bytes; at 4 a one-byte count of controls below the
// window; 16-byte ids from 5; 36 reserved zero bytes from 53; and at 89 a 32-bit length that
// covers everything from that field to the end of the input, the field itself included.
constexpr std::array<std::uint8_t, 4> kMagic{0xFF, 0xCC, 0x31, 0x00};
constexpr std::size_t kControlCountOffset = 4;
constexpr std::size_t kIdsOffset = 5;
constexpr std::size_t kReservedOffset = 53;
constexpr std::size_t kReservedSize = 36;
constexpr std::size_t kRestLengthOffset = 89;

// The last byte of every record; the record's length counts it.
constexpr std::uint8_t kRecordEnd = 0xFF;
// length, number, name length, name's 0, kind, end byte: a record with an
// empty name and no properties.
constexpr std::size_t kMinRecordSize = 4 + 1 + 2 + 1 + 1 + 1;

// Structure bytes between records: 01 opens the children of the record just read, 03 starts that
// record's next sibling, 02 closes the innermost open level, and 04 ends the description.
constexpr std::uint8_t kFirstChild = 0x01;
constexpr std::uint8_t kCloseChildren = 0x02;
constexpr std::uint8_t kNextSibling = 0x03;
constexpr std::uint8_t kEndOfDescription = 0x04;

// Head of a picture value: this tag, then a 32-bit count of the bitmap bytes that follow, eight
// bytes in all.
constexpr std::array<std::uint8_t, 4> kPictureTag{0x6C, 0x74, 0x00, 0x00};
constexpr std::size_t kPictureHeadSize = 8;

// A property code is known only together with the kind it is listed for, so the same code may
// carry different values for different kinds.
struct KnownProperty {
    ControlKind kind;
    std::uint8_t code;
    ValueEncoding encoding;
};

using VE = ValueEncoding;
// Searched linearly by property_encoding, and the reader rejects any code not listed for the
// record's kind. Example: a picture box keeps its Place under 0x05, an image control under 0x03.
constexpr KnownProperty kProperties[] = {
    {ControlKind::Window, 0x01, VE::Text},  // title
    {ControlKind::Window, 0x19, VE::Scale},
    {ControlKind::Window, 0x43, VE::Byte},
    {ControlKind::Window, 0x22, VE::Byte},  // border
    {ControlKind::Window, 0x23, VE::Dword},
    {ControlKind::Window, 0x24, VE::Text},  // topic name for data exchange
    {ControlKind::Window, 0x26, VE::Byte},  // maximise button
    {ControlKind::Window, 0x27, VE::Byte},  // minimise button
    {ControlKind::Window, 0x28, VE::Byte},  // control box
    {ControlKind::Window, 0x32, VE::Byte},
    {ControlKind::Window, 0x35, VE::ClientPlace},
    {ControlKind::Window, 0x3e, VE::Byte},
    {ControlKind::Window, 0x46, VE::Byte},  // start position
    {ControlKind::PictureBox, 0x05, VE::Place},
    {ControlKind::PictureBox, 0x12, VE::Word},  // keyboard order
    {ControlKind::PictureBox, 0x1a, VE::Scale},
    {ControlKind::PictureBox, 0x43, VE::Byte},
    {ControlKind::PictureBox, 0x32, VE::Byte},  // alignment
    {ControlKind::Image, 0x02, VE::Picture},
    {ControlKind::Image, 0x03, VE::Place},
    {ControlKind::Image, 0x07, VE::Byte},  // enabled
    {ControlKind::Image, 0x08, VE::Byte},  // visible
    {ControlKind::Image, 0x0c, VE::Byte},  // drag mode
    {ControlKind::Image, 0x18, VE::Byte},
};

// Formats the low eight bits as "0x" and two upper-case digits: 0x0C gives "0x0C", and 0x1AB gives
// "0xAB".
std::string hex2(unsigned v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(v >> 4) & 0xF] + digits[v & 0xF];
}

Error error_at(std::size_t offset, std::string message) { return Error{std::move(message), offset}; }

// Article and name for messages: "an image control", "a window", "a picture box".
std::string a_kind(ControlKind kind) {
    return (kind == ControlKind::Image ? "an " : "a ") + std::string(kind_name(kind));
}

// ---------------------------------------------------------------------------
// Reading

// A bounded view of the input: every read first asks has(n). `end` may be
// short of the input's end, to keep a record's contents inside its length.
class Cursor {
public:
    // `end` must not exceed the input's size, and `pos` must not pass `end`, because left()
    // subtracts without a check.
    Cursor(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t end)
        : bytes_(bytes), pos_(pos), end_(end) {}

    std::size_t pos() const { return pos_; }
    std::size_t end() const { return end_; }
    std::size_t left() const { return end_ - pos_; }
    bool has(std::size_t n) const { return left() >= n; }

    // These readers check nothing. Each caller first asks has() for the bytes it takes, or relies
    // on a bound proved earlier, as read_record's minimum length does.
    std::uint8_t u8() { return bytes_[pos_++]; }
    std::uint16_t u16() {
        std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    std::uint32_t u32() {
        std::uint32_t v = static_cast<std::uint32_t>(bytes_[pos_]) |
                          static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8 |
                          static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16 |
                          static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24;
        pos_ += 4;
        return v;
    }
    // Returns a view into the input, so the bytes live only as long as the input does.
    std::span<const std::uint8_t> take(std::size_t n) {
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
    std::size_t end_;
};

// One reader per call of read_description. records_read_ both numbers the records as they come
// and, at the end, is compared with the header's count.
class DescriptionReader {
public:
    explicit DescriptionReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The header comes first, because it fixes where the records end and what count to expect. The
    // structure is then read from just past the header to the end of the input.
    Result<WindowDescription> read() {
        WindowDescription d;
        std::size_t end = 0;
        if (auto e = read_header(d, end)) return *e;
        Cursor c(bytes_, kDescriptionHeaderSize, end);
        if (auto e = read_structure(c, d.window)) return *e;
        // The header's count leaves out the window itself, hence the minus one. Example: a window
        // with two picture boxes, each holding one image, reads five records and must declare 4.
        if (records_read_ - 1 != declared_controls_) {
            return error_at(kControlCountOffset,
                            "header says " + std::to_string(declared_controls_) +
                                " controls below the window, the description holds " +
                                std::to_string(records_read_ - 1));
        }
        return d;
    }

private:
    // `end` is set only on success, and then always to the input's size, because the rest length
    // has to match the input exactly.
    std::optional<Error> read_header(WindowDescription& d, std::size_t& end) {
        // A short input is compared only as far as it goes. So an input that begins like the
        // magic, or an empty one, is reported as a cut-short header rather than as a different
        // kind of file.
        const std::size_t magic_bytes = std::min(bytes_.size(), kMagic.size());
        if (!std::equal(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(magic_bytes), kMagic.begin())) {
            return error_at(0, "not a window description: the first bytes are not FF CC 31 00");
        }
        if (bytes_.size() < kDescriptionHeaderSize) {
            return error_at(bytes_.size(), "header cut short: it takes " +
                                               std::to_string(kDescriptionHeaderSize) + " bytes, the input has " +
                                               std::to_string(bytes_.size()));
        }
        // This is a single byte, so at most 255 controls can be declared below the window.
        declared_controls_ = bytes_[kControlCountOffset];
        for (std::size_t i = 0; i < d.ids.size(); ++i) {
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(kIdsOffset + 16 * i), 16, d.ids[i].begin());
        }
        // Zeros are required because the writer always puts zeros here; any other byte could not
        // be written back.
        for (std::size_t i = kReservedOffset; i < kReservedOffset + kReservedSize; ++i) {
            if (bytes_[i] != 0) return error_at(i, "reserved header byte is " + hex2(bytes_[i]) + ", not 0");
        }
        Cursor c(bytes_, kRestLengthOffset, bytes_.size());
        const std::uint32_t rest = c.u32();
        const std::size_t available = bytes_.size() - kRestLengthOffset;
        // Example: a 1000-byte input leaves 911 bytes from offset 89, so the field must hold 911.
        // A value of 912 fails here, and 900 fails below with "11 bytes after the end".
        if (rest > available) {
            return error_at(kRestLengthOffset, "length of the rest, " + std::to_string(rest) +
                                                   ", runs past the end of the input (" +
                                                   std::to_string(available) + " bytes left)");
        }
        if (rest < available) {
            return error_at(kRestLengthOffset + rest,
                            std::to_string(available - rest) +
                                " bytes after the end that the length of the rest gives");
        }
        end = bytes_.size();
        return std::nullopt;
    }

    // The window's record, then records and structure bytes until 04. An
    // explicit stack of open parents keeps hostile nesting off the call stack.
    std::optional<Error> read_structure(Cursor& c, ControlRecord& window) {
        // The root is read before the loop because it is the only record not introduced by a
        // structure byte.
        if (auto e = read_record(c, window)) return *e;
        if (window.kind != ControlKind::Window) {
            return error_at(kDescriptionHeaderSize, "the first record is " + a_kind(window.kind) + ", not the window");
        }
        // These are raw pointers into the tree. Pushing a child grows only the children of
        // open.back(), and no entry here points into that vector, so the entries stay valid;
        // `last` is reassigned after every push.
        std::vector<ControlRecord*> open;  // parents whose children are being read
        ControlRecord* last = &window;     // the record just ended
        bool after_close = false;          // the last structure byte was 02

        for (;;) {
            if (!c.has(1)) return error_at(c.pos(), "description ends without its end byte 04");
            const std::size_t at = c.pos();
            const std::uint8_t s = c.u8();
            switch (s) {
            case kFirstChild: {
                // After 02, `last` is the parent just closed, which already has its children. The
                // writer never follows 02 with 01; it writes 03, another 02 or 04 there.
                if (after_close) {
                    return error_at(at, "01 after 02: the controls of that level are already closed");
                }
                // Keeps `open` at no more than kMaxControlDepth parents, which also bounds the
                // memory hostile nesting can use.
                if (open.size() >= kMaxControlDepth) {
                    return error_at(at, "controls nested deeper than " + std::to_string(kMaxControlDepth) + " levels");
                }
                // `last` is the record just read, so whatever follows 01 are its children, and it
                // becomes the innermost open parent.
                open.push_back(last);
                if (auto e = read_child(c, *open.back(), last)) return *e;
                after_close = false;
                break;
            }
            case kNextSibling:
                if (open.empty()) return error_at(at, "03 at the window's level: the window has no siblings");
                if (auto e = read_child(c, *open.back(), last)) return *e;
                after_close = false;
                break;
            case kCloseChildren:
                if (open.empty()) return error_at(at, "02 with no open parent");
                // Closing makes the closed parent the last record, so a following 03 gives it a
                // sibling at its own level.
                last = open.back();
                open.pop_back();
                after_close = true;
                break;
            case kEndOfDescription:
                if (!open.empty()) {
                    return error_at(at, "end byte 04 while " + std::to_string(open.size()) +
                                            " parent(s) still have open controls (02 missing)");
                }
                // Nothing may follow 04. Together with the rest-length check, this ties the
                // description's end to the input's end.
                if (c.has(1)) return error_at(c.pos(), std::to_string(c.left()) + " bytes after the end byte 04");
                return std::nullopt;
            default:
                return error_at(at, "unknown structure byte " + hex2(s));
            }
        }
    }

    // Reads one record into a local, moves it into the parent's children, and points `last` at its
    // new place in that vector.
    std::optional<Error> read_child(Cursor& c, ControlRecord& parent, ControlRecord*& last) {
        const std::size_t at = c.pos();
        ControlRecord child;
        if (auto e = read_record(c, child)) return *e;
        // Only the first record may be a window; `at` is the offset of this record's length field.
        if (child.kind == ControlKind::Window) return error_at(at, "a window record inside another control");
        parent.children.push_back(std::move(child));
        last = &parent.children.back();
        return std::nullopt;
    }

    // On success, `outer` is replaced by a cursor just past the FF, whatever the properties
    // consumed, so the caller continues at the next structure byte. On failure, `outer` is left
    // partly advanced.
    std::optional<Error> read_record(Cursor& outer, ControlRecord& r) {
        const std::size_t start = outer.pos();
        if (!outer.has(4)) return error_at(start, "record length cut short");
        const std::uint32_t length = outer.u32();
        if (length < kMinRecordSize) {
            return error_at(start, "record length " + std::to_string(length) + " is shorter than any record");
        }
        // The four length bytes have already been consumed but are counted in `length`, hence the
        // +4.
        if (length > outer.left() + 4) {
            return error_at(start, "record length " + std::to_string(length) +
                                       " runs past the end of the description");
        }
        const std::size_t record_end = start + length;
        // Everything but the end byte must fit before the last byte.
        Cursor c(bytes_, start + 4, record_end - 1);

        // These reads are unchecked because a length of at least kMinRecordSize leaves the inner
        // cursor at least five bytes, enough for the number and the name length.
        const std::size_t number_at = c.pos();
        r.number = c.u8();
        // Numbers follow reading order from 0: the window is 0, and each later record is one more,
        // depth-first, as the writer emits them.
        if (r.number != records_read_) {
            return error_at(number_at, "control number " + std::to_string(r.number) + " out of sequence: expected " +
                                           std::to_string(records_read_));
        }
        ++records_read_;

        const std::size_t name_at = c.pos();
        const std::uint16_t name_length = c.u16();
        // The two extra bytes are the 0 after the name and the kind byte, so both are read below
        // without further checks.
        if (!c.has(std::size_t{name_length} + 2)) {
            return error_at(name_at, "name length " + std::to_string(name_length) + " runs past the end of its record");
        }
        auto name = c.take(name_length);
        r.name.assign(name.begin(), name.end());
        if (const std::size_t at = c.pos(); c.u8() != 0) return error_at(at, "the name is not followed by a 0 byte");

        const std::size_t kind_at = c.pos();
        const std::uint8_t kind = c.u8();
        if (kind != static_cast<std::uint8_t>(ControlKind::Window) && kind != static_cast<std::uint8_t>(ControlKind::PictureBox) &&
            kind != static_cast<std::uint8_t>(ControlKind::Image)) {
            return error_at(kind_at, "unknown control kind " + hex2(kind));
        }
        r.kind = static_cast<ControlKind>(kind);

        // Indexed by property code, so that a property stored twice within this record can be
        // rejected.
        std::array<bool, 256> seen{};
        for (;;) {
            const std::size_t at = c.pos();
            // The inner cursor ends before the FF byte, so the end byte is read from the input
            // directly. Landing exactly on record_end - 1 is the only way out of this loop without
            // an error, since value reads never pass the cursor's end.
            if (at == record_end - 1) {
                if (bytes_[at] != kRecordEnd) {
                    return error_at(at, "record does not end in FF where its length says");
                }
                break;
            }
            const std::uint8_t code = c.u8();
            // No kind lists FF as a property code, so an FF here can only be an end byte in the
            // wrong place.
            if (code == kRecordEnd) {
                return error_at(at, "end byte FF " + std::to_string(record_end - 1 - at) +
                                        " bytes before the end its record length gives");
            }
            const auto encoding = property_encoding(r.kind, code);
            if (!encoding) {
                return error_at(at, "unknown property code " + hex2(code) + " for " + a_kind(r.kind));
            }
            // Properties keep their stored order in r.properties, and the writer writes them back
            // in that order.
            if (seen[code]) return error_at(at, "property " + hex2(code) + " stored twice");
            seen[code] = true;
            Property p{code, {}};
            if (auto e = read_value(c, *encoding, p.value, at)) return *e;
            r.properties.push_back(std::move(p));
        }
        outer = Cursor(bytes_, record_end, outer.end());
        return std::nullopt;
    }

    static std::optional<Error> past_record(std::size_t code_at) {
        return error_at(code_at, "value of the property runs past the end of its record");
    }

    // Each case checks has() for its fixed part before reading. `code_at` is the property's code
    // byte and is used as the error offset when the value is cut short.
    std::optional<Error> read_value(Cursor& c, ValueEncoding encoding, PropertyValue& value,
                                    std::size_t code_at) {
        switch (encoding) {
        case VE::Byte:
            if (!c.has(1)) return past_record(code_at);
            value = c.u8();
            return std::nullopt;
        case VE::Word:
            if (!c.has(2)) return past_record(code_at);
            value = c.u16();
            return std::nullopt;
        case VE::Dword:
            if (!c.has(4)) return past_record(code_at);
            value = c.u32();
            return std::nullopt;
        case VE::Text: {
            if (!c.has(2)) return past_record(code_at);
            const std::size_t length_at = c.pos();
            const std::uint16_t n = c.u16();
            // The +1 is for the 0 byte after the text, which is not part of the value.
            if (!c.has(std::size_t{n} + 1)) {
                return error_at(length_at, "text length " + std::to_string(n) + " runs past the end of its record");
            }
            auto text = c.take(n);
            if (const std::size_t at = c.pos(); c.u8() != 0) {
                return error_at(at, "the text is not followed by a 0 byte");
            }
            value = forms::Text{std::string(text.begin(), text.end())};
            return std::nullopt;
        }
        case VE::Place: {
            if (!c.has(8)) return past_record(code_at);
            forms::Place p;
            p.left = static_cast<std::int16_t>(c.u16());
            p.top = static_cast<std::int16_t>(c.u16());
            p.width = static_cast<std::int16_t>(c.u16());
            p.height = static_cast<std::int16_t>(c.u16());
            value = p;
            return std::nullopt;
        }
        case VE::ClientPlace: {
            if (!c.has(16)) return past_record(code_at);
            forms::ClientPlace p;
            p.left = static_cast<std::int32_t>(c.u32());
            p.top = static_cast<std::int32_t>(c.u32());
            p.width = static_cast<std::int32_t>(c.u32());
            p.height = static_cast<std::int32_t>(c.u32());
            value = p;
            return std::nullopt;
        }
        case VE::Scale: {
            if (!c.has(2)) return past_record(code_at);
            forms::Scale s;
            // Only mode 0 carries the four floats. Any other mode is just the mode byte and its 0,
            // which is also all the writer emits for it.
            s.mode = c.u8();
            if (const std::size_t at = c.pos(); c.u8() != 0) {
                return error_at(at, "the scale mode is not followed by a 0 byte");
            }
            if (s.mode == 0) {
                if (!c.has(16)) return past_record(code_at);
                // bit_cast keeps the exact bits, NaN payloads included, so the value writes back
                // unchanged.
                s.left = std::bit_cast<float>(c.u32());
                s.top = std::bit_cast<float>(c.u32());
                s.width = std::bit_cast<float>(c.u32());
                s.height = std::bit_cast<float>(c.u32());
            }
            value = s;
            return std::nullopt;
        }
        case VE::Picture: {
            if (!c.has(4)) return past_record(code_at);
            const std::size_t length_at = c.pos();
            const std::uint32_t length = c.u32();
            // The length is bounded by the record's own cursor, so an oversized picture length
            // cannot reach into the next record.
            if (!c.has(length)) {
                return error_at(length_at, "picture length " + std::to_string(length) +
                                               " runs past the end of its record");
            }
            const std::size_t record_at = c.pos();
            auto record = c.take(length);
            // The head is checked here, so a malformed picture fails at read time; the value then
            // stores the whole record, head included.
            auto bitmap = picture_record_bitmap(record, record_at);
            if (!bitmap) return bitmap.error();
            value = PictureRecord{std::vector<std::uint8_t>(record.begin(), record.end())};
            return std::nullopt;
        }
        }
        return error_at(code_at, "property with no known encoding");  // not reached
    }

    std::span<const std::uint8_t> bytes_;
    unsigned declared_controls_ = 0;
    unsigned records_read_ = 0;
};

// ---------------------------------------------------------------------------
// Writing

// Appends little-endian numbers; with `store` false it only counts, which
// is how description_layout finds offsets without building the bytes.
class Writer {
public:
    // With store false, bytes_ stays empty and patch_u32 does nothing, but size() advances by the
    // same amounts, so offsets match those of a storing run.
    explicit Writer(bool store) : store_(store) {}

    std::size_t size() const { return size_; }
    // Moves the bytes out; afterwards the Writer's bytes are left empty.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

    void u8(std::uint8_t v) { put(&v, 1); }
    void u16(std::uint16_t v) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        put(b, 2);
    }
    void u32(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        put(b, 4);
    }
    void put(const std::uint8_t* p, std::size_t n) {
        if (store_) bytes_.insert(bytes_.end(), p, p + n);
        size_ += n;
    }
    void zeros(std::size_t n) {
        if (store_) bytes_.insert(bytes_.end(), n, 0);
        size_ += n;
    }
    // `at` must lie within the bytes already written. Used for lengths that are first written as 0
    // and then filled in once their extent is known.
    void patch_u32(std::size_t at, std::uint32_t v) {
        if (!store_) return;
        for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }

private:
    bool store_;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// Writes each alternative in the form read_value reads for the matching encoding; the property's
// code is written by the caller.
void write_value(Writer& w, const PropertyValue& value) {
    struct Visit {
        Writer& w;
        void operator()(std::uint8_t v) { w.u8(v); }
        void operator()(std::uint16_t v) { w.u16(v); }
        void operator()(std::uint32_t v) { w.u32(v); }
        void operator()(const forms::Text& t) {
            w.u16(static_cast<std::uint16_t>(t.value.size()));
            w.put(reinterpret_cast<const std::uint8_t*>(t.value.data()), t.value.size());
            w.u8(0);
        }
        void operator()(const forms::Place& p) {
            for (std::int16_t v : {p.left, p.top, p.width, p.height}) w.u16(static_cast<std::uint16_t>(v));
        }
        void operator()(const forms::ClientPlace& p) {
            for (std::int32_t v : {p.left, p.top, p.width, p.height}) w.u32(static_cast<std::uint32_t>(v));
        }
        void operator()(const forms::Scale& s) {
            w.u8(s.mode);
            w.u8(0);
            if (s.mode == 0) {
                for (float v : {s.left, s.top, s.width, s.height}) w.u32(std::bit_cast<std::uint32_t>(v));
            }
        }
        void operator()(const PictureRecord& p) {
            w.u32(static_cast<std::uint32_t>(p.bytes.size()));
            w.put(p.bytes.data(), p.bytes.size());
        }
    };
    std::visit(Visit{w}, value);
}

// Counts every record below r at any depth, r itself excluded; for the window, this is the
// header's count.
std::size_t count_descendants(const ControlRecord& r) {
    std::size_t n = r.children.size();
    for (const auto& child : r.children) n += count_descendants(child);
    return n;
}

// Layout entries hold the offset of the record's length field and of each property's code byte.
// `here` is taken before any child is written, because write_subtree writes children only after
// this returns, so later pushes to `layout` cannot move it while it is in use.
void write_record(Writer& w, const ControlRecord& r, std::vector<RecordLayout>* layout) {
    const std::size_t start = w.size();
    RecordLayout* here = nullptr;
    if (layout) {
        layout->push_back(RecordLayout{&r, start, {}});
        here = &layout->back();
    }
    w.u32(0);  // length, patched below
    w.u8(r.number);
    w.u16(static_cast<std::uint16_t>(r.name.size()));
    w.put(reinterpret_cast<const std::uint8_t*>(r.name.data()), r.name.size());
    w.u8(0);
    w.u8(static_cast<std::uint8_t>(r.kind));
    for (const auto& p : r.properties) {
        if (here) here->properties.push_back(w.size());
        w.u8(p.code);
        write_value(w, p.value);
    }
    w.u8(kRecordEnd);
    // The length covers its own four bytes through the FF, as read_record expects.
    w.patch_u32(start, static_cast<std::uint32_t>(w.size() - start));
}

// A record, then its children between 01 and 02, siblings separated by 03.
// The caller writes the structure byte that follows the whole subtree.
void write_subtree(Writer& w, const ControlRecord& r, std::vector<RecordLayout>* layout) {
    write_record(w, r, layout);
    if (r.children.empty()) return;
    w.u8(kFirstChild);
    for (std::size_t i = 0; i < r.children.size(); ++i) {
        if (i > 0) w.u8(kNextSibling);
        write_subtree(w, r.children[i], layout);
    }
    w.u8(kCloseChildren);
}

// Writes in the same order the reader checks: magic, count, ids, reserved zeros, rest length, the
// tree, then 04.
void write_all(Writer& w, const WindowDescription& d, std::vector<RecordLayout>* layout) {
    w.put(kMagic.data(), kMagic.size());
    w.u8(static_cast<std::uint8_t>(count_descendants(d.window)));
    for (const auto& id : d.ids) w.put(id.data(), id.size());
    w.zeros(kReservedSize);
    w.u32(0);  // length of the rest, patched below
    write_subtree(w, d.window, layout);
    w.u8(kEndOfDescription);
    // Measured from the length field itself to the end, matching read_header's comparison with the
    // input size less 89.
    w.patch_u32(kRestLengthOffset, static_cast<std::uint32_t>(w.size() - kRestLengthOffset));
}

}  // namespace

// Returns the encoding the reader uses for this property, or nothing when the code is not listed
// for that kind.
std::optional<ValueEncoding> property_encoding(ControlKind kind, std::uint8_t code) {
    for (const auto& p : kProperties) {
        if (p.kind == kind && p.code == code) return p.encoding;
    }
    return std::nullopt;
}

// True when the variant holds the alternative that read_value would produce for this encoding.
bool value_has_encoding(const PropertyValue& value, ValueEncoding encoding) {
    switch (encoding) {
    case VE::Byte: return std::holds_alternative<std::uint8_t>(value);
    case VE::Word: return std::holds_alternative<std::uint16_t>(value);
    case VE::Dword: return std::holds_alternative<std::uint32_t>(value);
    case VE::Text: return std::holds_alternative<forms::Text>(value);
    case VE::Place: return std::holds_alternative<forms::Place>(value);
    case VE::ClientPlace: return std::holds_alternative<forms::ClientPlace>(value);
    case VE::Scale: return std::holds_alternative<forms::Scale>(value);
    case VE::Picture: return std::holds_alternative<PictureRecord>(value);
    }
    return false;
}

// The fallback covers values cast into ControlKind that are none of the three kinds.
std::string_view kind_name(ControlKind kind) {
    switch (kind) {
    case ControlKind::Window: return "window";
    case ControlKind::PictureBox: return "picture box";
    case ControlKind::Image: return "image control";
    }
    return "control";
}

Result<WindowDescription> read_description(std::span<const std::uint8_t> bytes) {
    return DescriptionReader(bytes).read();
}

std::vector<std::uint8_t> write_description(const WindowDescription& description) {
    Writer w(true);
    write_all(w, description, nullptr);
    return w.take();
}

// Returns offsets into the bytes write_description would produce, in writing order: the window
// first, then its subtree depth-first.
std::vector<RecordLayout> description_layout(const WindowDescription& description) {
    Writer w(false);
    std::vector<RecordLayout> layout;
    write_all(w, description, &layout);
    return layout;
}

// `base` is where the record sits in the larger input, so error offsets point into that input.
// Example: a 100-byte bitmap file is stored as a 108-byte record whose count field holds 100.
Result<std::span<const std::uint8_t>> picture_record_bitmap(std::span<const std::uint8_t> record,
                                                            std::size_t base) {
    if (record.size() < kPictureHeadSize) {
        return error_at(base, "picture record of " + std::to_string(record.size()) +
                                  " bytes is shorter than its 8-byte head");
    }
    if (!std::equal(kPictureTag.begin(), kPictureTag.end(), record.begin())) {
        return error_at(base, "picture record does not start with the tag 6C 74 00 00");
    }
    Cursor c(record, 4, record.size());
    const std::uint32_t count = c.u32();
    if (count != record.size() - kPictureHeadSize) {
        return error_at(base + 4, "picture record's byte count " + std::to_string(count) +
                                      " does not match its length less 8 (" +
                                      std::to_string(record.size() - kPictureHeadSize) + ")");
    }
    return record.subspan(kPictureHeadSize);
}

// The inverse of picture_record_bitmap: the tag, the file's size, then the file unchanged.
PictureRecord make_picture_record(std::span<const std::uint8_t> bitmap_file) {
    Writer w(true);
    w.put(kPictureTag.data(), kPictureTag.size());
    w.u32(static_cast<std::uint32_t>(bitmap_file.size()));
    w.put(bitmap_file.data(), bitmap_file.size());
    return PictureRecord{w.take()};
}

}  // namespace forms

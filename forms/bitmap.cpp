#include "forms/bitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace forms {

// ---------------------------------------------------------------------------
// Palette

namespace {

constexpr Palette make_frame_palette() {
    Palette p{};  // entry 0 stays black
    constexpr std::uint8_t levels[6] = {26, 77, 128, 179, 230, 243};
    // Each ramp: which components take the level, and how many levels it has.
    struct Ramp {
        bool r, g, b;
        int count;
    };
    constexpr Ramp ramps[7] = {
        {true, false, false, 6},  // red      1-6
        {false, true, false, 6},  // green    7-12
        {false, false, true, 6},  // blue     13-18
        {true, true, false, 5},   // yellow   19-23
        {false, true, true, 5},   // cyan     24-28
        {true, false, true, 5},   // magenta  29-33
        {true, true, true, 6},    // grey     34-39
    };
    int i = 1;
    for (const Ramp& ramp : ramps) {
        for (int l = 0; l < ramp.count; ++l, ++i) {
            const std::uint8_t v = levels[l];
            p[i] = Rgb{ramp.r ? v : std::uint8_t{0}, ramp.g ? v : std::uint8_t{0}, ramp.b ? v : std::uint8_t{0}};
        }
    }
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p[40 + 36 * r + 6 * g + b] = Rgb{static_cast<std::uint8_t>(51 * r), static_cast<std::uint8_t>(51 * g),
                                                 static_cast<std::uint8_t>(51 * b)};
    return p;
}

constexpr Palette kFramePalette = make_frame_palette();
static_assert(kFramePalette[39] == Rgb{243, 243, 243});
static_assert(kFramePalette[255] == Rgb{255, 255, 255});

}  // namespace

const Palette& frame_palette() { return kFramePalette; }

// ---------------------------------------------------------------------------
// Layout of the file header and information header

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kPaletteOffset = kFileHeaderSize + kInfoHeaderSize;  // 54

// Limits that keep a hostile header from asking for unbounded memory. The
// frames are 400 x 500; these leave room for much larger pictures.
constexpr std::int32_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 24;

// RLE8 escape codes (the byte after a zero count).
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfBitmap = 1;
constexpr std::uint8_t kDelta = 2;

}  // namespace

// ---------------------------------------------------------------------------
// Encoder

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

void patch_u32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Length of the run of equal pixels starting at x, at most `cap`.
int run_at(const std::uint8_t* row, int x, int width, int cap) {
    const int limit = std::min(width, x + cap);
    int e = x + 1;
    while (e < limit && row[e] == row[x]) ++e;
    return e - x;
}

// One row: runs where pixels repeat, even-length absolute runs (4..254, so
// no pad byte is ever needed) across stretches of differing pixels. A run of
// three or more ends a stretch: cutting there costs nothing and usually
// saves bytes. Pairs stay inside a stretch, where they cost what a run would.
void encode_row(std::vector<std::uint8_t>& out, const std::uint8_t* row, int width) {
    int x = 0;
    while (x < width) {
        const int run = run_at(row, x, width, 255);
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        int e = x;
        while (e < width && e - x < 254 && run_at(row, e, width, 3) < 3) ++e;
        const int literal = (e - x) & ~1;
        if (literal >= 4) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(literal));
            out.insert(out.end(), row + x, row + x + literal);
            x += literal;
        } else {
            // Too short for an absolute run: a run of 1 or 2 is as small.
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
            x += run;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> encode_rle8_bitmap(const IndexedImage& image) {
    const int w = image.width;
    const int h = image.height;
    std::vector<std::uint8_t> out;
    out.reserve(kPixelDataOffset + static_cast<std::size_t>(w) * h / 4 + 64);

    // File header; the two sizes are patched in once the stream is written.
    out.push_back('B');
    out.push_back('M');
    put_u32(out, 0);  // file size
    put_u16(out, 0);
    put_u16(out, 0);
    put_u32(out, static_cast<std::uint32_t>(kPixelDataOffset));
    // Information header.
    put_u32(out, kInfoHeaderSize);
    put_u32(out, static_cast<std::uint32_t>(w));
    put_u32(out, static_cast<std::uint32_t>(h));  // positive: rows stored bottom-up
    put_u16(out, 1);                              // planes
    put_u16(out, 8);                              // bits per pixel
    put_u32(out, 1);                              // compression: RLE8
    put_u32(out, 0);                              // image size
    put_u32(out, 0);                              // pixels per metre, x
    put_u32(out, 0);                              // pixels per metre, y
    put_u32(out, 256);                            // colours used
    put_u32(out, 0);                              // important colours: all
    for (const Rgb& c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }

    for (int y = h - 1; y >= 0; --y) {
        encode_row(out, image.pixels.data() + static_cast<std::size_t>(y) * w, w);
        out.push_back(0);
        out.push_back(y == 0 ? kEndOfBitmap : kEndOfLine);
    }

    patch_u32(out, 2, static_cast<std::uint32_t>(out.size()));
    patch_u32(out, 34, static_cast<std::uint32_t>(out.size() - kPixelDataOffset));
    return out;
}

// ---------------------------------------------------------------------------
// Decoder

namespace {

// Reads little-endian numbers at fixed offsets, asking first whether the
// bytes are there.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool has(std::size_t at, std::size_t n) const { return at <= data_.size() && n <= data_.size() - at; }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8);
    }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }

private:
    std::span<const std::uint8_t> data_;
};

Error fail(const char* message, std::size_t offset) { return Error{message, offset}; }

// Runs are short in shaded pictures (a few pixels each), where a general
// memset or memcpy spends more on starting up than on the bytes. These use
// word stores that overlap at the tail and never leave [d, d + n).
inline void fill(std::uint8_t* d, std::uint8_t c, std::size_t n) {
    if (n >= 8) {
        const std::uint64_t v = 0x0101010101010101ull * c;
        std::uint8_t* const last = d + n - 8;
        for (; d < last; d += 8) std::memcpy(d, &v, 8);
        std::memcpy(last, &v, 8);
    } else if (n >= 4) {
        const std::uint32_t v = 0x01010101u * c;
        std::memcpy(d, &v, 4);
        std::memcpy(d + n - 4, &v, 4);
    } else {  // 1 to 3
        d[0] = c;
        d[n / 2] = c;
        d[n - 1] = c;
    }
}

inline void copy(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) std::memcpy(d + i, s + i, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else {  // 3: absolute runs are never shorter
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

}  // namespace

// Bytes after the end-of-bitmap code are ignored; `stream_end` tells the
// caller where the stream stopped, so it can insist on nothing following.
Result<DecodedBitmap> decode_rle8_bitmap(std::span<const std::uint8_t> file) {
    const Reader in(file);
    const std::size_t size = file.size();
    if (!in.has(0, kFileHeaderSize)) return fail("truncated file header", size);
    if (file[0] != 'B' || file[1] != 'M') return fail("not a bitmap file (no \"BM\" type)", 0);
    const std::uint32_t data_offset = in.u32(10);

    if (!in.has(kFileHeaderSize, 4)) return fail("truncated information header", size);
    if (in.u32(14) != kInfoHeaderSize) return fail("information header size is not 40", 14);
    if (!in.has(kFileHeaderSize, kInfoHeaderSize)) return fail("truncated information header", size);

    const std::int32_t width = in.i32(18);
    const std::int32_t height = in.i32(22);
    if (width < 1 || width > kMaxSide) return fail("width out of range", 18);
    if (height < 1 || height > kMaxSide) return fail("height out of range", 22);
    if (std::int64_t{width} * height > kMaxPixels) return fail("picture too large", 18);
    if (in.u16(26) != 1) return fail("planes is not 1", 26);
    if (in.u16(28) != 8) return fail("bits per pixel is not 8", 28);
    if (in.u32(30) != 1) return fail("compression is not RLE8", 30);
    std::uint32_t colours = in.u32(46);
    if (colours > 256) return fail("colours used out of range", 46);
    if (colours == 0) colours = 256;

    const std::size_t palette_end = kPaletteOffset + std::size_t{colours} * 4;
    if (!in.has(kPaletteOffset, std::size_t{colours} * 4)) return fail("truncated palette", size);
    // Checked after the headers, so that a cut-off file is reported as such.
    if (in.u32(2) > size) return fail("file size field past the end of the data", 2);
    if (data_offset > size) return fail("pixel data offset past the end of the file", 10);
    if (data_offset < palette_end) return fail("pixel data offset inside the headers or palette", 10);

    DecodedBitmap result;
    IndexedImage& image = result.image;
    image.width = width;
    image.height = height;
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint8_t* e = file.data() + kPaletteOffset + 4 * i;
        image.palette[i] = Rgb{e[2], e[1], e[0]};
    }
    image.pixels.assign(static_cast<std::size_t>(width) * height, 0);

    // Stored row `row` (0 = bottom) is image row height - 1 - row.
    const std::uint8_t* const begin = file.data();
    const std::uint8_t* const end = begin + size;
    const std::uint8_t* p = begin + data_offset;
    std::uint8_t* const pixels = image.pixels.data();
    const std::size_t stride = static_cast<std::size_t>(width);
    int row = 0;
    int x = 0;
    auto row_start = [&] { return pixels + static_cast<std::size_t>(height - 1 - row) * stride; };

    for (;;) {
        const std::size_t at = static_cast<std::size_t>(p - begin);
        if (end - p < 2) return fail("pixel data ends before the end-of-bitmap code", at);
        const std::uint8_t count = p[0];
        const std::uint8_t code = p[1];
        p += 2;
        if (count != 0) {
            if (row >= height) return fail("pixels beyond the top row", at);
            if (count > width - x) return fail("run past the end of its row", at);
            fill(row_start() + x, code, count);
            x += count;
        } else if (code == kEndOfLine) {
            if (row >= height) return fail("end of line beyond the top row", at);
            ++row;
            x = 0;
        } else if (code == kEndOfBitmap) {
            result.stream_end = static_cast<std::size_t>(p - begin);
            return result;
        } else if (code == kDelta) {
            if (end - p < 2) return fail("pixel data ends inside a delta", at);
            const int dx = p[0];
            const int dy = p[1];
            p += 2;
            if (dx > width - x) return fail("delta past the end of its row", at);
            if (row >= height || dy >= height - row) return fail("delta beyond the top row", at);
            x += dx;
            row += dy;
        } else {
            // Absolute run: `code` indices follow, padded to an even count.
            const std::size_t padded = code + (code & 1u);
            if (row >= height) return fail("pixels beyond the top row", at);
            if (code > width - x) return fail("absolute run past the end of its row", at);
            if (static_cast<std::size_t>(end - p) < padded)
                return fail("pixel data ends inside an absolute run", at);
            copy(row_start() + x, p, code);
            x += code;
            p += padded;
        }
    }
}

}  // namespace forms

// The frame palette and the RLE8 codec: palette rule, round trips, the exact
// file form the encoder writes, hand-made streams, and malformed input.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <ostream>
#include <string>
#include <tuple>

#include "forms/bitmap.h"
#include "tests/support/bitmap_samples.h"

namespace {

using forms::IndexedImage;
using forms::Rgb;
using velq_test::bitmap_file;
using velq_test::Bytes;
using velq_test::check_frame_stream;

// Reads a little-endian 32-bit header field. The top byte is widened to uint32_t first, so a byte
// of 0x80 or more is not shifted into the sign bit of an int.
std::uint32_t u32_at(const Bytes& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}
// Little-endian 16-bit field, used for the planes and bits-per-pixel fields.
std::uint16_t u16_at(const Bytes& f, std::size_t at) { return static_cast<std::uint16_t>(f[at] | f[at + 1] << 8); }

// A w x h image of index 0 with the frame palette; the generated images below start from it.
IndexedImage blank(int w, int h) {
    IndexedImage img;
    img.width = w;
    img.height = h;
    img.palette = forms::frame_palette();
    img.pixels.assign(static_cast<std::size_t>(w) * h, 0);
    return img;
}

// On a refused file, records a non-fatal failure and returns an empty image, so the caller's
// comparison fails instead of reading a missing value.
IndexedImage decode_ok(const Bytes& file) {
    auto r = forms::decode_rle8_bitmap(file);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().describe());
    return r.ok() ? r.value().image : IndexedImage{};
}

// ---------------------------------------------------------------------------
// Palette

TEST(FramePalette, FollowsTheRule) {
    // Spot checks at the ends of each ramp, then at cube entries 40 + 36 r + 6 g + b, each step
    // worth 51. For example, r = 5, g = 2, b = 3 gives (255, 102, 153).
    const forms::Palette& p = forms::frame_palette();
    EXPECT_EQ(p[0], (Rgb{0, 0, 0}));
    // Entry 40 is the cube's first corner, (0, 0, 0), so it repeats the black of entry 0.
    EXPECT_EQ(p[40], (Rgb{0, 0, 0}));
    EXPECT_EQ(p[1], (Rgb{26, 0, 0}));
    EXPECT_EQ(p[6], (Rgb{243, 0, 0}));
    EXPECT_EQ(p[7], (Rgb{0, 26, 0}));
    EXPECT_EQ(p[12], (Rgb{0, 243, 0}));
    EXPECT_EQ(p[13], (Rgb{0, 0, 26}));
    EXPECT_EQ(p[18], (Rgb{0, 0, 243}));
    EXPECT_EQ(p[19], (Rgb{26, 26, 0}));
    EXPECT_EQ(p[23], (Rgb{230, 230, 0}));
    EXPECT_EQ(p[24], (Rgb{0, 26, 26}));
    EXPECT_EQ(p[28], (Rgb{0, 230, 230}));
    EXPECT_EQ(p[29], (Rgb{26, 0, 26}));
    EXPECT_EQ(p[33], (Rgb{230, 0, 230}));
    EXPECT_EQ(p[34], (Rgb{26, 26, 26}));
    EXPECT_EQ(p[36], (Rgb{128, 128, 128}));
    EXPECT_EQ(p[39], (Rgb{243, 243, 243}));
    EXPECT_EQ(p[41], (Rgb{0, 0, 51}));
    EXPECT_EQ(p[40 + 36 * 5 + 6 * 2 + 3], (Rgb{255, 102, 153}));
    // r = 1, g = 4, b = 0 gives (51, 204, 0).
    EXPECT_EQ(p[40 + 36 * 1 + 6 * 4], (Rgb{51, 204, 0}));
    EXPECT_EQ(p[255], (Rgb{255, 255, 255}));
}

// Every entry, written out from the rule: black; ramps of red, green and
// blue at the levels 26, 77, 128, 179, 230 and 243; yellow, cyan and magenta
// at the first five; grey at all six; then the 6 x 6 x 6 cube in steps of
// 51, one line for each red and green with blue rising along it.
constexpr Rgb kFramePaletteByHand[256] = {
    {0, 0, 0},  // 0
    {26, 0, 0}, {77, 0, 0}, {128, 0, 0}, {179, 0, 0}, {230, 0, 0}, {243, 0, 0},  // 1-6 red
    {0, 26, 0}, {0, 77, 0}, {0, 128, 0}, {0, 179, 0}, {0, 230, 0}, {0, 243, 0},  // 7-12 green
    {0, 0, 26}, {0, 0, 77}, {0, 0, 128}, {0, 0, 179}, {0, 0, 230}, {0, 0, 243},  // 13-18 blue
    {26, 26, 0}, {77, 77, 0}, {128, 128, 0}, {179, 179, 0}, {230, 230, 0},  // 19-23 yellow
    {0, 26, 26}, {0, 77, 77}, {0, 128, 128}, {0, 179, 179}, {0, 230, 230},  // 24-28 cyan
    {26, 0, 26}, {77, 0, 77}, {128, 0, 128}, {179, 0, 179}, {230, 0, 230},  // 29-33 magenta
    {26, 26, 26}, {77, 77, 77}, {128, 128, 128}, {179, 179, 179}, {230, 230, 230}, {243, 243, 243},  // 34-39 grey
    {0, 0, 0}, {0, 0, 51}, {0, 0, 102}, {0, 0, 153}, {0, 0, 204}, {0, 0, 255},  // 40-45
    {0, 51, 0}, {0, 51, 51}, {0, 51, 102}, {0, 51, 153}, {0, 51, 204}, {0, 51, 255},  // 46-51
    {0, 102, 0}, {0, 102, 51}, {0, 102, 102}, {0, 102, 153}, {0, 102, 204}, {0, 102, 255},  // 52-57
    {0, 153, 0}, {0, 153, 51}, {0, 153, 102}, {0, 153, 153}, {0, 153, 204}, {0, 153, 255},  // 58-63
    {0, 204, 0}, {0, 204, 51}, {0, 204, 102}, {0, 204, 153}, {0, 204, 204}, {0, 204, 255},  // 64-69
    {0, 255, 0}, {0, 255, 51}, {0, 255, 102}, {0, 255, 153}, {0, 255, 204}, {0, 255, 255},  // 70-75
    {51, 0, 0}, {51, 0, 51}, {51, 0, 102}, {51, 0, 153}, {51, 0, 204}, {51, 0, 255},  // 76-81
    {51, 51, 0}, {51, 51, 51}, {51, 51, 102}, {51, 51, 153}, {51, 51, 204}, {51, 51, 255},  // 82-87
    {51, 102, 0}, {51, 102, 51}, {51, 102, 102}, {51, 102, 153}, {51, 102, 204}, {51, 102, 255},  // 88-93
    {51, 153, 0}, {51, 153, 51}, {51, 153, 102}, {51, 153, 153}, {51, 153, 204}, {51, 153, 255},  // 94-99
    {51, 204, 0}, {51, 204, 51}, {51, 204, 102}, {51, 204, 153}, {51, 204, 204}, {51, 204, 255},  // 100-105
    {51, 255, 0}, {51, 255, 51}, {51, 255, 102}, {51, 255, 153}, {51, 255, 204}, {51, 255, 255},  // 106-111
    {102, 0, 0}, {102, 0, 51}, {102, 0, 102}, {102, 0, 153}, {102, 0, 204}, {102, 0, 255},  // 112-117
    {102, 51, 0}, {102, 51, 51}, {102, 51, 102}, {102, 51, 153}, {102, 51, 204}, {102, 51, 255},  // 118-123
    {102, 102, 0}, {102, 102, 51}, {102, 102, 102}, {102, 102, 153}, {102, 102, 204}, {102, 102, 255},  // 124-129
    {102, 153, 0}, {102, 153, 51}, {102, 153, 102}, {102, 153, 153}, {102, 153, 204}, {102, 153, 255},  // 130-135
    {102, 204, 0}, {102, 204, 51}, {102, 204, 102}, {102, 204, 153}, {102, 204, 204}, {102, 204, 255},  // 136-141
    {102, 255, 0}, {102, 255, 51}, {102, 255, 102}, {102, 255, 153}, {102, 255, 204}, {102, 255, 255},  // 142-147
    {153, 0, 0}, {153, 0, 51}, {153, 0, 102}, {153, 0, 153}, {153, 0, 204}, {153, 0, 255},  // 148-153
    {153, 51, 0}, {153, 51, 51}, {153, 51, 102}, {153, 51, 153}, {153, 51, 204}, {153, 51, 255},  // 154-159
    {153, 102, 0}, {153, 102, 51}, {153, 102, 102}, {153, 102, 153}, {153, 102, 204}, {153, 102, 255},  // 160-165
    {153, 153, 0}, {153, 153, 51}, {153, 153, 102}, {153, 153, 153}, {153, 153, 204}, {153, 153, 255},  // 166-171
    {153, 204, 0}, {153, 204, 51}, {153, 204, 102}, {153, 204, 153}, {153, 204, 204}, {153, 204, 255},  // 172-177
    {153, 255, 0}, {153, 255, 51}, {153, 255, 102}, {153, 255, 153}, {153, 255, 204}, {153, 255, 255},  // 178-183
    {204, 0, 0}, {204, 0, 51}, {204, 0, 102}, {204, 0, 153}, {204, 0, 204}, {204, 0, 255},  // 184-189
    {204, 51, 0}, {204, 51, 51}, {204, 51, 102}, {204, 51, 153}, {204, 51, 204}, {204, 51, 255},  // 190-195
    {204, 102, 0}, {204, 102, 51}, {204, 102, 102}, {204, 102, 153}, {204, 102, 204}, {204, 102, 255},  // 196-201
    {204, 153, 0}, {204, 153, 51}, {204, 153, 102}, {204, 153, 153}, {204, 153, 204}, {204, 153, 255},  // 202-207
    {204, 204, 0}, {204, 204, 51}, {204, 204, 102}, {204, 204, 153}, {204, 204, 204}, {204, 204, 255},  // 208-213
    {204, 255, 0}, {204, 255, 51}, {204, 255, 102}, {204, 255, 153}, {204, 255, 204}, {204, 255, 255},  // 214-219
    {255, 0, 0}, {255, 0, 51}, {255, 0, 102}, {255, 0, 153}, {255, 0, 204}, {255, 0, 255},  // 220-225
    {255, 51, 0}, {255, 51, 51}, {255, 51, 102}, {255, 51, 153}, {255, 51, 204}, {255, 51, 255},  // 226-231
    {255, 102, 0}, {255, 102, 51}, {255, 102, 102}, {255, 102, 153}, {255, 102, 204}, {255, 102, 255},  // 232-237
    {255, 153, 0}, {255, 153, 51}, {255, 153, 102}, {255, 153, 153}, {255, 153, 204}, {255, 153, 255},  // 238-243
    {255, 204, 0}, {255, 204, 51}, {255, 204, 102}, {255, 204, 153}, {255, 204, 204}, {255, 204, 255},  // 244-249
    {255, 255, 0}, {255, 255, 51}, {255, 255, 102}, {255, 255, 153}, {255, 255, 204}, {255, 255, 255},  // 250-255
};

// Compares all 256 entries with the hand-written table and prints both colours as numbers, since
// the Rgb fields are bytes.
TEST(FramePalette, EveryEntryFollowsTheRule) {
    const forms::Palette& p = forms::frame_palette();
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Rgb& want = kFramePaletteByHand[i];
        EXPECT_EQ(p[i], want) << "entry " << i << " is (" << int{p[i].r} << ", " << int{p[i].g} << ", "
                              << int{p[i].b} << "), not (" << int{want.r} << ", " << int{want.g} << ", "
                              << int{want.b} << ")";
    }
}

TEST(FramePalette, OnlyTheTwoBlacksAreEqualAndThirteenAreGrey) {
    // The 13 greys are entry 0, the six at 34-39, and the cube diagonal r = g = b at 40, 83, 126,
    // 169, 212 and 255. No ramp level is a multiple of 51, so apart from entry 40 no ramp entry
    // repeats a cube colour.
    const forms::Palette& p = forms::frame_palette();
    std::set<std::tuple<int, int, int>> distinct;
    int greys = 0;
    for (const Rgb& c : p) {
        distinct.insert({c.r, c.g, c.b});
        if (c.r == c.g && c.g == c.b) ++greys;
    }
    EXPECT_EQ(distinct.size(), 255u);  // 256 entries, 0 and 40 the one pair
    EXPECT_EQ(greys, 13);
}

// ---------------------------------------------------------------------------
// Round trips

struct RoundTripCase {
    const char* name;
    // Called inside the test body, so each image is built when its case runs, not when the suite
    // is instantiated.
    std::function<IndexedImage()> make;
};
// Names the case in gtest output instead of trying to print the std::function.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

IndexedImage random_image(int w, int h, int alphabet, unsigned seed) {
    IndexedImage img = blank(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, alphabet - 1);
    // Each pixel is a random level times 255 / (alphabet - 1). Alphabet 3 gives 0, 127 and 254;
    // alphabet 2 gives 0 and 255; alphabet 256 gives every value. The max(1, ...) keeps an
    // alphabet of 1 from dividing by zero.
    for (auto& px : img.pixels) px = static_cast<std::uint8_t>(d(rng) * (255 / std::max(1, alphabet - 1)));
    return img;
}

// Rows built from runs of chosen lengths, to hit every boundary of the
// encoder's choices: stretches of odd length, stretches of 254 and more,
// runs of 255 and 256, pairs inside stretches.
IndexedImage pattern_image() {
    // 13 lengths with three rows each makes 39 rows. A width of 1300 holds at least two stretches
    // even of the longest length, 511.
    const int lengths[] = {1, 2, 3, 4, 5, 253, 254, 255, 256, 257, 509, 510, 511};
    IndexedImage img = blank(1300, static_cast<int>(std::size(lengths)) * 3);
    std::uint8_t v = 1;
    for (int y = 0; y < img.height; ++y) {
        const int len = lengths[y / 3];
        const int kind = y % 3;  // 0: runs of `len`, 1: stretches of `len` differing, 2: pairs
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t& px = img.pixels[static_cast<std::size_t>(y) * img.width + x];
            if (kind == 0) {
                // Kind 0: runs of `len` equal pixels that cycle through values 1 to 7, so
                // neighbouring runs differ.
                px = static_cast<std::uint8_t>((x / len) % 7 + 1);
            } else if (kind == 1) {
                // Kind 1: a stretch of `len` pixels that each take the next counter value, then a
                // stretch of `len` zeros. `v` carries on from row to row.
                px = (x / len) % 2 ? std::uint8_t{0} : v++;
            } else {
                // Kind 2: pairs of equal pixels from (x / 2) % 5, raised by 10 on every other
                // stretch of `len`.
                px = static_cast<std::uint8_t>((x / 2) % 5 + ((x / len) % 2) * 10);
            }
        }
    }
    return img;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodeOfEncodeIsTheImage) {
    const IndexedImage img = GetParam().make();
    const Bytes file = forms::encode_rle8_bitmap(img);
    auto r = forms::decode_rle8_bitmap(file);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    // A stream_end equal to the file size means the encoder writes nothing after the end-of-bitmap
    // code.
    EXPECT_EQ(r.value().stream_end, file.size());
    EXPECT_TRUE(r.value().image == img);
}

INSTANTIATE_TEST_SUITE_P(
    Images, RoundTrip,
    testing::Values(
        RoundTripCase{"OnePixel", [] { auto i = blank(1, 1); i.pixels[0] = 200; return i; }},
        RoundTripCase{"Frame", [] { return velq_test::shaded_image(400, 500, 1); }},
        RoundTripCase{"FrameOddWidth", [] { return velq_test::shaded_image(401, 37, 2); }},
        RoundTripCase{"Black", [] { return blank(400, 500); }},
        RoundTripCase{"Patterns", pattern_image},
        RoundTripCase{"Noise", [] { return random_image(97, 61, 256, 3); }},
        RoundTripCase{"NoiseFewColours", [] { return random_image(203, 41, 3, 4); }},
        RoundTripCase{"NoiseTwoColours", [] { return random_image(5, 300, 2, 5); }},
        RoundTripCase{"Wide", [] { return random_image(5000, 3, 4, 6); }},
        RoundTripCase{"Tall", [] { return random_image(1, 3000, 4, 7); }},
        RoundTripCase{"TwoWide", [] { return random_image(2, 9, 256, 8); }},
        RoundTripCase{"ThreeWide", [] { return random_image(3, 9, 256, 9); }},
        RoundTripCase{"OwnPalette",
                      [] {
                          // A palette unlike the frame palette, so the round trip shows that the
                          // image's own palette is written and read back.
                          auto i = random_image(17, 5, 256, 10);
                          for (int k = 0; k < 256; ++k)
                              i.palette[k] = Rgb{std::uint8_t(k), std::uint8_t(255 - k), std::uint8_t(k * 7)};
                          return i;
                      }}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(RoundTrip, WidthsOneToSixty) {
    for (int w = 1; w <= 60; ++w) {
        // Every third width uses all 256 values, where equal neighbours are rare. The other widths
        // use three levels, where they are common.
        const IndexedImage img = random_image(w, 4, w % 3 == 0 ? 256 : 3, static_cast<unsigned>(w));
        EXPECT_TRUE(decode_ok(forms::encode_rle8_bitmap(img)) == img) << "width " << w;
    }
}

// ---------------------------------------------------------------------------
// The file form the encoder writes

TEST(EncodedForm, HeaderFields) {
    // The fields follow a 14-byte file header and a 40-byte information header. 1078 is 14 + 40 +
    // 256 * 4, the start of the pixel data after a full palette.
    const IndexedImage img = velq_test::shaded_image(400, 500, 11);
    const Bytes f = forms::encode_rle8_bitmap(img);
    const std::uint32_t n = static_cast<std::uint32_t>(f.size());
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32_at(f, 2), n);
    EXPECT_EQ(u32_at(f, 6), 0u);
    EXPECT_EQ(u32_at(f, 10), 1078u);
    EXPECT_EQ(u32_at(f, 14), 40u);
    EXPECT_EQ(u32_at(f, 18), 400u);
    // A positive height means the rows are stored bottom row first.
    EXPECT_EQ(u32_at(f, 22), 500u);
    EXPECT_EQ(u16_at(f, 26), 1);
    EXPECT_EQ(u16_at(f, 28), 8);
    // Compression 1 is RLE8.
    EXPECT_EQ(u32_at(f, 30), 1u);
    // The image size covers the stream alone: everything after the 1078 bytes of headers and
    // palette.
    EXPECT_EQ(u32_at(f, 34), n - 1078);
    EXPECT_EQ(u32_at(f, 38), 0u);
    EXPECT_EQ(u32_at(f, 42), 0u);
    EXPECT_EQ(u32_at(f, 46), 256u);
    EXPECT_EQ(u32_at(f, 50), 0u);
    for (int i = 0; i < 256; ++i) {
        const Rgb& c = img.palette[i];
        const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
        // Each palette entry takes 4 bytes, in the order blue, green, red, zero.
        ASSERT_EQ(Bytes(f.begin() + at, f.begin() + at + 4), (Bytes{c.b, c.g, c.r, 0})) << "entry " << i;
    }
    // Small enough to be worth storing: a frame-like picture compresses well.
    EXPECT_LT(f.size(), 400u * 500u / 2);
}

TEST(EncodedForm, BlackTopRowEndsInTheFrameTail) {
    const Bytes f = forms::encode_rle8_bitmap(velq_test::shaded_image(400, 500, 12));
    // Checked first so that f.end() - 6 stays inside the buffer.
    ASSERT_GE(f.size(), 6u);
    // 0xFF and 0x91 are runs of 255 and 145 of index 0, one 400-pixel black row. The 0 1 then ends
    // the bitmap with no end of line before it.
    EXPECT_EQ(Bytes(f.end() - 6, f.end()), (Bytes{0xFF, 0x00, 0x91, 0x00, 0x00, 0x01}));
}

TEST(EncodedForm, StreamHasTheFrameShape) {
    // The frame size, the run patterns, noise at 256 and 3 levels, a single pixel and a one-wide
    // column.
    const IndexedImage images[] = {velq_test::shaded_image(400, 500, 13), pattern_image(),
                                   random_image(131, 20, 256, 14), random_image(77, 20, 3, 15), blank(1, 1),
                                   random_image(1, 40, 2, 16)};
    for (const IndexedImage& img : images) {
        const Bytes f = forms::encode_rle8_bitmap(img);
        // Only an empty result from check_frame_stream passes; any text it returns is shown with
        // the image size.
        EXPECT_EQ(check_frame_stream(f, img.width, img.height), "") << img.width << "x" << img.height;
    }
}

// ---------------------------------------------------------------------------
// Hand-made streams: codes the encoder never writes

struct StreamCase {
    const char* name;
    int width, height;
    Bytes stream;
    Bytes expected;  // pixels, top row first
    std::size_t trailing = 0;  // bytes after the end-of-bitmap code
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class HandMadeStream : public testing::TestWithParam<StreamCase> {};

TEST_P(HandMadeStream, DecodesToTheExpectedPixels) {
    const StreamCase& c = GetParam();
    const Bytes f = bitmap_file(c.width, c.height, c.stream);
    auto r = forms::decode_rle8_bitmap(f);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    EXPECT_EQ(r.value().image.width, c.width);
    EXPECT_EQ(r.value().image.height, c.height);
    EXPECT_EQ(r.value().image.pixels, c.expected);
    EXPECT_EQ(r.value().image.palette, forms::frame_palette());
    // The decoder must stop right after the end-of-bitmap code. TrailingBytes has three bytes
    // after it, so stream_end falls three short of the file size.
    EXPECT_EQ(r.value().stream_end, f.size() - c.trailing);
}

// Rows of 400 pixels of index 5, then a black top row in the frames' tail.
Bytes black_rows_with_frame_tail(int rows) {
    // 0xC8 is 200, so two runs of 200 fill a 400-pixel row with index 5, followed by an end of
    // line.
    const std::uint8_t row[] = {0xC8, 5, 0xC8, 5, 0, 0};
    const std::uint8_t tail[] = {0xFF, 0x00, 0x91, 0x00, 0x00, 0x01};
    Bytes s;
    // Writes rows - 1 full rows, then the tail supplies the top row, so a single row needs only
    // the tail.
    for (int i = 0; i < rows - 1; ++i)
        for (std::uint8_t b : row) s.push_back(b);
    for (std::uint8_t b : tail) s.push_back(b);
    return s;
}

Bytes frame_tail_expected(int rows) {
    // The pixels are top row first, so the black top row comes first and every row below it is
    // index 5.
    Bytes e(400u * rows, 5);
    std::fill_n(e.begin(), 400, 0);
    return e;
}

// In BottomRowFirst, the stream writes 2 of index 1, then 2 of 2, then 2 of 3, so the pixels read
// 3 3 2 2 1 1. In Delta (4 x 3), a 9, a move right 1 and up 1, two 8s, an end of line, a move
// right 1 and a 7 give 0 7 0 0, 0 0 8 8, 9 0 0 0.
INSTANTIATE_TEST_SUITE_P(
    Streams, HandMadeStream,
    testing::Values(
        // Bottom row first: the first row stored lands at the bottom.
        StreamCase{"BottomRowFirst", 2, 3, {2, 1, 0, 0, 2, 2, 0, 0, 2, 3, 0, 1}, {3, 3, 2, 2, 1, 1}},
        // Top row closed by end of bitmap alone: every row is there.
        StreamCase{"FrameTail", 400, 3, black_rows_with_frame_tail(3), frame_tail_expected(3)},
        StreamCase{"FrameTailOneRow", 400, 1, black_rows_with_frame_tail(1), frame_tail_expected(1)},
        // Odd absolute runs carry a pad byte (0xEE here), which is skipped.
        StreamCase{"OddAbsoluteWithPad",
                   5,
                   2,
                   {0, 3, 7, 8, 9, 0xEE, 2, 4, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0xEE, 0, 1},
                   {1, 2, 3, 4, 5, 7, 8, 9, 4, 4}},
        StreamCase{"AbsoluteFillsRowExactly", 3, 1, {0, 3, 10, 11, 12, 0xEE, 0, 1}, {10, 11, 12}},
        // Delta: move right and up; skipped pixels stay 0.
        StreamCase{"Delta",
                   4,
                   3,
                   {1, 9, 0, 2, 1, 1, 2, 8, 0, 0, 0, 2, 1, 0, 1, 7, 0, 1},
                   {0, 7, 0, 0, 0, 0, 8, 8, 9, 0, 0, 0}},
        StreamCase{"DeltaToRowEnd", 3, 2, {0, 2, 3, 0, 0, 0, 3, 6, 0, 1}, {6, 6, 6, 0, 0, 0}},
        StreamCase{"DeltaStraightUp", 2, 3, {1, 4, 0, 2, 0, 2, 1, 5, 0, 1}, {0, 5, 0, 0, 4, 0}},
        // Early end of line and early end of bitmap leave zeros.
        StreamCase{"ShortRows", 3, 3, {1, 4, 0, 0, 0, 0, 2, 6, 0, 1}, {6, 6, 0, 0, 0, 0, 4, 0, 0}},
        StreamCase{"EndOfBitmapAtOnce", 2, 2, {0, 1}, {0, 0, 0, 0}},
        // End of line after the top row, then end of bitmap, is accepted.
        StreamCase{"EndOfLineAfterTopRow", 1, 2, {1, 3, 0, 0, 1, 4, 0, 0, 0, 1}, {4, 3}},
        // Bytes after the end of bitmap are left alone; stream_end says where it stopped.
        StreamCase{"TrailingBytes", 1, 1, {1, 3, 0, 1, 0xAA, 0xBB, 0xCC}, {3}, 3}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Runs and absolute runs of every length fill exactly their pixels: not one
// short, and nothing beside them (the decoder writes short runs word-wise).
TEST(Decode, EveryRunAndAbsoluteLengthFillsExactlyItsPixels) {
    // Each row is n + 10 wide: one 7 at x = 0, the run at 1..n, then nine zeros that must stay
    // zero.
    for (int n = 1; n <= 255; ++n) {
        for (bool absolute : {false, true}) {
            // Absolute lengths 1 and 2 cannot be written, because 0 1 and 0 2 are the
            // end-of-bitmap and delta codes.
            if (absolute && n < 3) continue;
            Bytes s = {1, 7};  // one pixel before
            if (absolute) {
                s.insert(s.end(), {0, static_cast<std::uint8_t>(n)});
                // Values 100..199 differ from the leading 7 and from the zeros around them, so any
                // misplaced write shows.
                for (int i = 0; i < n; ++i) s.push_back(static_cast<std::uint8_t>(100 + i % 100));
                // An odd absolute run is padded to an even byte count.
                if (n % 2) s.push_back(0xEE);
            } else {
                s.insert(s.end(), {static_cast<std::uint8_t>(n), 9});
            }
            // End of bitmap leaves the rest of the row at 0.
            s.insert(s.end(), {0, 1});
            const IndexedImage img = decode_ok(bitmap_file(n + 10, 1, s));
            Bytes expected(static_cast<std::size_t>(n) + 10, 0);
            expected[0] = 7;
            for (int i = 0; i < n; ++i) expected[1 + i] = absolute ? static_cast<std::uint8_t>(100 + i % 100) : 9;
            ASSERT_EQ(img.pixels, expected) << (absolute ? "absolute run of " : "run of ") << n;
        }
    }
}

TEST(Decode, ReadsThePaletteAsBlueGreenRed) {
    // One pixel of index 0, then end of bitmap. Only palette entry 9 is changed, at 54 + 4 * 9.
    Bytes f = bitmap_file(1, 1, {1, 0, 0, 1});
    f[54 + 4 * 9 + 0] = 0x11;  // blue
    f[54 + 4 * 9 + 1] = 0x22;  // green
    f[54 + 4 * 9 + 2] = 0x33;  // red
    f[54 + 4 * 9 + 3] = 0x44;  // unused
    EXPECT_EQ(decode_ok(f).palette[9], (Rgb{0x33, 0x22, 0x11}));
}

TEST(Decode, FewerColoursUsedLeavesTheRestBlack) {
    // With colours used set to 3, only entries 0-2 come from the file; the test expects default
    // Rgb{} for the rest.
    Bytes f = bitmap_file(1, 1, {1, 2, 0, 1});
    f[46] = 3;  // colours used: 3
    // Clears the next byte too, so the low 16 bits of the field read 3.
    f[47] = 0;
    const IndexedImage img = decode_ok(f);
    EXPECT_EQ(img.palette[2], forms::frame_palette()[2]);
    EXPECT_EQ(img.palette[3], (Rgb{}));
    EXPECT_EQ(img.palette[255], (Rgb{}));
}

// ---------------------------------------------------------------------------
// Malformed input: each is refused with its own message and where it is.

struct BadCase {
    const char* name;
    std::function<Bytes()> make;
    const char* message;  // a part of the expected message
    // The offset that the error must report: a field's own offset for a bad header value, the
    // length of the data for a truncation, or the start of the failing code in the stream.
    std::size_t offset;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// 4 x 3, with rows of 4 of indices 1, 2 and 3, bottom row first. The 12 stream bytes make a
// 1090-byte file.
Bytes good_file() { return bitmap_file(4, 3, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1}); }

// Changes a little-endian field in a copy, so every case starts from an unchanged good_file.
Bytes with_u32(Bytes f, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return f;
}
Bytes with_u16(Bytes f, std::size_t at, std::uint16_t v) {
    f[at] = static_cast<std::uint8_t>(v);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return f;
}
// Keeps the first `size` bytes, for the truncation cases.
Bytes cut(Bytes f, std::size_t size) {
    f.resize(size);
    return f;
}
// A 4 x 3 file around `stream`; the stream starts at byte 1078.
Bytes stream(Bytes s) { return bitmap_file(4, 3, s); }

class Malformed : public testing::TestWithParam<BadCase> {};

TEST_P(Malformed, IsRefusedWithMessageAndOffset) {
    const BadCase& c = GetParam();
    const Bytes f = c.make();
    auto r = forms::decode_rle8_bitmap(f);
    ASSERT_FALSE(r.ok());
    // Only part of the message is matched, but the offset must match exactly.
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().describe();
    EXPECT_EQ(r.error().offset, c.offset) << r.error().describe();
}

// Truncations report the cut length, so a palette cut after 25 entries reports 54 + 100 = 154. Bad
// fields report their own offset; 0xFFFFFFFC and 0xFFFFFFFD read as -4 and -3. 16384 passes alone
// as a width, but 16384 x 16384 is refused. With colours used 2, the headers end at 54 + 8 = 62,
// so 61 lies inside them. RunPastRowEnd fails at 1080, a run of 2 after 3 pixels in a row of 4.
// After three end-of-line codes reach row 3 of 3, anything but end of bitmap at 1084 is refused.
INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    testing::Values(
        BadCase{"Empty", [] { return Bytes{}; }, "truncated file header", 0},
        BadCase{"HalfFileHeader", [] { return cut(good_file(), 10); }, "truncated file header", 10},
        BadCase{"NotBM", [] { auto f = good_file(); f[1] = 'A'; return f; }, "BM", 0},
        BadCase{"FileSizePastEnd", [] { auto f = good_file(); return with_u32(f, 2, f.size() + 1); }, "file size", 2},
        BadCase{"NoInfoHeader", [] { return cut(good_file(), 14); }, "truncated information header", 14},
        BadCase{"HalfInfoHeader", [] { return cut(good_file(), 30); }, "truncated information header", 30},
        BadCase{"InfoHeaderSize12", [] { return with_u32(good_file(), 14, 12); }, "header size", 14},
        BadCase{"InfoHeaderSize124", [] { return with_u32(good_file(), 14, 124); }, "header size", 14},
        BadCase{"WidthZero", [] { return with_u32(good_file(), 18, 0); }, "width", 18},
        BadCase{"WidthNegative", [] { return with_u32(good_file(), 18, 0xFFFFFFFC); }, "width", 18},
        BadCase{"WidthHuge", [] { return with_u32(good_file(), 18, 16385); }, "width", 18},
        BadCase{"HeightZero", [] { return with_u32(good_file(), 22, 0); }, "height", 22},
        BadCase{"HeightNegative", [] { return with_u32(good_file(), 22, 0xFFFFFFFD); }, "height", 22},
        BadCase{"TooManyPixels",
                [] { return with_u32(with_u32(good_file(), 18, 16384), 22, 16384); }, "too large", 18},
        BadCase{"TwoPlanes", [] { return with_u16(good_file(), 26, 2); }, "planes", 26},
        BadCase{"FourBits", [] { return with_u16(good_file(), 28, 4); }, "bits per pixel", 28},
        BadCase{"Uncompressed", [] { return with_u32(good_file(), 30, 0); }, "compression", 30},
        BadCase{"Rle4", [] { return with_u32(good_file(), 30, 2); }, "compression", 30},
        BadCase{"ColoursUsed257", [] { return with_u32(good_file(), 46, 257); }, "colours used", 46},
        BadCase{"TruncatedPalette", [] { return cut(good_file(), 54 + 100); }, "truncated palette", 154},
        BadCase{"DataOffsetPastEnd", [] { auto f = good_file(); return with_u32(f, 10, f.size() + 1); },
                "offset past the end", 10},
        // The low 16 bits alone would be 1078, a plausible offset.
        BadCase{"DataOffsetPast64KiB", [] { return with_u32(good_file(), 10, 1078 + 0x10000); },
                "offset past the end", 10},
        BadCase{"DataOffsetInsidePalette", [] { return with_u32(good_file(), 10, 1000); }, "inside the headers", 10},
        BadCase{"DataOffsetInsideShortPalette",
                [] { return with_u32(with_u32(good_file(), 46, 2), 10, 61); }, "inside the headers", 10},
        BadCase{"DataOffsetAtEnd", [] { auto f = good_file(); return with_u32(f, 10, f.size()); },
                "ends before the end-of-bitmap", 1090},
        BadCase{"NoEndOfBitmap", [] { return stream({4, 1, 0, 0, 4, 2}); }, "ends before the end-of-bitmap", 1084},
        BadCase{"HalfACode", [] { return stream({4, 1, 0}); }, "ends before the end-of-bitmap", 1080},
        BadCase{"RunPastRowEnd", [] { return stream({3, 1, 2, 1, 0, 1}); }, "run past the end", 1080},
        BadCase{"AbsolutePastRowEnd", [] { return stream({1, 1, 0, 4, 1, 2, 3, 4, 0, 1}); },
                "absolute run past the end", 1080},
        BadCase{"AbsoluteTruncated", [] { return stream({0, 4, 1, 2, 3}); }, "inside an absolute run", 1078},
        BadCase{"AbsoluteMissingPad", [] { return stream({0, 3, 1, 2, 3}); }, "inside an absolute run", 1078},
        BadCase{"PixelsAboveTopRow", [] { return stream({0, 0, 0, 0, 0, 0, 1, 1, 0, 1}); },
                "beyond the top row", 1084},
        BadCase{"AbsoluteAboveTopRow", [] { return stream({0, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1}); },
                "beyond the top row", 1084},
        BadCase{"EndOfLineAboveTopRow", [] { return stream({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}); },
                "beyond the top row", 1084},
        BadCase{"DeltaPastRowEnd", [] { return stream({2, 1, 0, 2, 3, 0, 0, 1}); }, "delta past the end", 1080},
        BadCase{"DeltaAboveTopRow", [] { return stream({0, 2, 0, 3, 0, 1}); }, "delta beyond the top row", 1078},
        BadCase{"DeltaAfterTopRow", [] { return stream({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1}); },
                "delta beyond the top row", 1084},
        BadCase{"DeltaTruncated", [] { return stream({0, 2, 1}); }, "inside a delta", 1078}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Pixel data 64 KiB after the palette: the offset must be read whole. The
// gap holds a stream of its own (all black at once) where the low 16 bits of
// the offset would point.
TEST(Decode, PixelDataBeyond64KiB) {
    const Bytes stream = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1};
    Bytes f = bitmap_file(4, 3, stream);
    Bytes gap(0x10000, 0xEE);
    gap[0] = 0;
    gap[1] = 1;
    f.insert(f.begin() + forms::kPixelDataOffset, gap.begin(), gap.end());
    // The file size at 2 is set to the grown length, and the data offset at 10 to 1078 + 0x10000,
    // just past the gap.
    f = with_u32(with_u32(f, 2, static_cast<std::uint32_t>(f.size())), 10, 1078 + 0x10000);
    auto r = forms::decode_rle8_bitmap(f);
    ASSERT_TRUE(r.ok()) << r.error().describe();
    // The bottom-first rows of 1, 2 and 3 come out top row first.
    EXPECT_EQ(r.value().image.pixels, (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
    EXPECT_EQ(r.value().stream_end, f.size());
}

// Every prefix of a valid file is refused, never read past.
TEST(Decode, EveryTruncationIsRefused) {
    const Bytes f = forms::encode_rle8_bitmap(velq_test::shaded_image(37, 23, 17));
    // Tries every length from 0 up to one byte short of the whole file.
    for (std::size_t n = 0; n < f.size(); ++n) {
        const Bytes prefix(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
        auto r = forms::decode_rle8_bitmap(prefix);
        // The file size field (the whole file) is past the end of any prefix.
        EXPECT_FALSE(r.ok()) << "prefix of " << n;
    }
}

// Arbitrary streams after a valid header either decode or are refused; under
// the sanitizers this shows no byte outside the input or the image is touched.
TEST(Decode, RandomStreamsStayInBounds) {
    std::mt19937 rng(99);
    // 3000 random sizes from 1 x 1 to 20 x 20, with streams of 0..80 bytes. The fixed seed keeps
    // any failure repeatable.
    for (int i = 0; i < 3000; ++i) {
        const int w = std::uniform_int_distribution<int>(1, 20)(rng);
        const int h = std::uniform_int_distribution<int>(1, 20)(rng);
        Bytes s(std::uniform_int_distribution<std::size_t>(0, 80)(rng));
        for (auto& b : s) {
            // Mostly small values, so that escape codes come up often.
            b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 6);
        }
        auto r = forms::decode_rle8_bitmap(bitmap_file(w, h, s));
        // Only accepted streams are checked: the image must have exactly w * h pixels, and
        // stream_end must lie within the data passed in.
        if (r.ok()) {
            EXPECT_EQ(r.value().image.pixels.size(), static_cast<std::size_t>(w) * h);
            EXPECT_LE(r.value().stream_end, forms::kPixelDataOffset + s.size());
        }
    }
}

}  // namespace

// The committed frame files under assets/frames: each in the exact file form
// the program's description compiler and decoder expect, decodable to a full
// 400 x 500 picture on a black background; frame 4 repeats frame 0 and no
// other two frames are alike.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forms/bitmap.h"
#include "tests/support/bitmap_samples.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the committed frames 0 to 21 from the raw file bytes: header fields and palette are
// compared byte for byte, the RLE8 stream is walked strictly by the support checker, and the
// decoder's result is checked for size, full stream use and a black top row. The set tests then
// check the file count and that only frames 0 and 4 share a picture. kFrames bounds both the
// parameter range and the set tests.
constexpr int kFrames = 22;

std::string frame_path(int n) {
    // The name is two digits from n / 10 and n % 10, so 5 gives "05.bmp"; it only holds for 0 to
    // 99, and frame 22 is built just to show it is absent.
    const char name[] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), '\0'};
    return std::string(VELQ_SOURCE_DIR) + "/assets/frames/" + name + ".bmp";
}

Bytes read_file(const std::string& path) {
    // A missing or unreadable file gives an empty vector, which the size assertion in
    // HasTheFrameFileForm then rejects.
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const Bytes& f, std::size_t at) {
    // Fields are little-endian; the top byte is cast to uint32_t before the shift so a byte of
    // 0x80 or more is not shifted into an int's sign bit.
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<std::uint32_t>(f[at + 3]) << 24;
}
std::uint16_t u16_at(const Bytes& f, std::size_t at) { return static_cast<std::uint16_t>(f[at] | f[at + 1] << 8); }

// The 1024 palette bytes every frame file carries: blue, green, red, 0.
Bytes palette_bytes() {
    Bytes out;
    // 256 entries of 4 bytes give the 1024 bytes that sit between offsets 54 and 1078.
    for (const forms::Rgb& c : forms::frame_palette()) out.insert(out.end(), {c.b, c.g, c.r, 0});
    return out;
}

class FrameFile : public testing::TestWithParam<int> {};

TEST_P(FrameFile, HasTheFrameFileForm) {
    const std::string path = frame_path(GetParam());
    const Bytes f = read_file(path);
    // The extra 6 bytes keep the header reads and the six-byte tail slice inside the file.
    ASSERT_GT(f.size(), forms::kPixelDataOffset + 6) << path;
    const std::uint32_t n = static_cast<std::uint32_t>(f.size());

    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32_at(f, 2), n) << "file size";
    EXPECT_EQ(u16_at(f, 6), 0);
    EXPECT_EQ(u16_at(f, 8), 0);
    // 1078 is the 14-byte file header, plus the 40-byte information header, plus the 1024-byte
    // palette.
    EXPECT_EQ(u32_at(f, 10), 1078u) << "pixel data offset";
    EXPECT_EQ(u32_at(f, 14), 40u) << "information header size";
    EXPECT_EQ(u32_at(f, 18), 400u) << "width";
    EXPECT_EQ(u32_at(f, 22), 500u) << "height (positive: bottom-up)";
    EXPECT_EQ(u16_at(f, 26), 1) << "planes";
    EXPECT_EQ(u16_at(f, 28), 8) << "bits per pixel";
    EXPECT_EQ(u32_at(f, 30), 1u) << "compression RLE8";
    // The image size counts only the RLE stream after the palette, so header, palette and stream
    // must add up to the file size.
    EXPECT_EQ(u32_at(f, 34), n - 1078) << "image size";
    EXPECT_EQ(u32_at(f, 38), 0u);
    EXPECT_EQ(u32_at(f, 42), 0u);
    EXPECT_EQ(u32_at(f, 46), 256u) << "colours used";
    EXPECT_EQ(u32_at(f, 50), 0u) << "important colours";
    EXPECT_EQ(Bytes(f.begin() + 54, f.begin() + 1078), palette_bytes()) << "palette";

    // The top row is black and the stream ends straight after it.
    const Bytes tail(f.end() - 6, f.end());
    // In RLE8, 0xFF copies of index 0 and 0x91 (145) more make 255 + 145 = 400 pixels, one full
    // row, and 0x00 0x01 marks the end of the bitmap.
    EXPECT_EQ(tail, (Bytes{0xFF, 0x00, 0x91, 0x00, 0x00, 0x01}));
}

// The decoder leaves pixels the stream never sets at 0, which in a frame
// looks like the black background; only a strict walk shows a row that ends
// early.
TEST_P(FrameFile, StreamSetsEveryPixelOfEveryRow) {
    const Bytes f = read_file(frame_path(GetParam()));
    EXPECT_EQ(velq_test::check_frame_stream(f, 400, 500), "") << frame_path(GetParam());
}

TEST_P(FrameFile, DecodesWholeWithBlackBackground) {
    const std::string path = frame_path(GetParam());
    const Bytes f = read_file(path);
    const auto decoded = forms::decode_rle8_bitmap(f);
    ASSERT_TRUE(decoded.ok()) << path << ": " << decoded.error().describe();
    const forms::IndexedImage& img = decoded.value().image;
    EXPECT_EQ(img.width, 400);
    EXPECT_EQ(img.height, 500);
    ASSERT_EQ(img.pixels.size(), 400u * 500u);
    EXPECT_EQ(decoded.value().stream_end, f.size()) << "stream consumed to its last byte";

    std::array<long, 256> counts{};
    for (std::uint8_t px : img.pixels) ++counts[px];
    for (int i = 1; i < 256; ++i) EXPECT_LT(counts[static_cast<std::size_t>(i)], counts[0]) << "index " << i << " outnumbers black";
    for (int x = 0; x < 400; ++x) ASSERT_EQ(img.at(x, 0), 0) << "top row at x " << x;
}

INSTANTIATE_TEST_SUITE_P(All, FrameFile, testing::Range(0, kFrames),
                         [](const testing::TestParamInfo<int>& info) { return "Frame" + std::to_string(info.param); });

TEST(FrameSet, HasExactlyTheTwentyTwoFiles) {
    for (int n = 0; n < kFrames; ++n) EXPECT_TRUE(std::ifstream(frame_path(n)).good()) << frame_path(n);
    EXPECT_FALSE(std::ifstream(frame_path(kFrames)).good()) << "no frame after 21";
}

TEST(FrameSet, FrameFourRepeatsFrameZeroAndNoOtherTwoAreAlike) {
    std::vector<Bytes> files;
    std::vector<forms::IndexedImage> images;
    for (int n = 0; n < kFrames; ++n) {
        files.push_back(read_file(frame_path(n)));
        const auto decoded = forms::decode_rle8_bitmap(files.back());
        ASSERT_TRUE(decoded.ok()) << frame_path(n);
        images.push_back(decoded.value().image);
    }
    EXPECT_EQ(files[4], files[0]) << "frame 4 must be frame 0's file, byte for byte";
    for (int a = 0; a < kFrames; ++a) {
        for (int b = a + 1; b < kFrames; ++b) {
            // Pixels are compared rather than files, so two files that encode the same picture
            // differently still count as alike.
            if (a == 0 && b == 4) continue;
            EXPECT_NE(images[static_cast<std::size_t>(a)].pixels, images[static_cast<std::size_t>(b)].pixels)
                << "frames " << a << " and " << b << " show the same picture";
        }
    }
}

}  // namespace

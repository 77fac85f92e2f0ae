// Our decoder against SDL's own bitmap loader, on the committed frames and on
// hand-made streams that use the codes the frames do not: both must see the
// same size, palette and palette indices.

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "forms/bitmap.h"
#include "tests/support/bitmap_samples.h"

namespace {

using velq_test::Bytes;

// Deleter so that Surface frees its SDL_Surface with SDL_FreeSurface, including on the early
// returns that ASSERT_* makes in the helper below.
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// Wraps the bytes in a read-only SDL_RWops and passes it to SDL's BMP loader. The 1 tells SDL to
// close the RWops itself, so nothing here frees it. A failed load gives an empty Surface, which
// the caller checks before using it.
Surface sdl_load(const Bytes& file) {
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
    return Surface(SDL_LoadBMP_RW(rw, 1));
}

// Compares everything the two decoders produce; `what` names the input.
void expect_same_as_sdl(const Bytes& file, const std::string& what) {
    auto ours = forms::decode_rle8_bitmap(file);
    // ASSERT_* in a void helper returns only from the helper, so a refused file ends this
    // comparison while the calling test goes on to its next input.
    ASSERT_TRUE(ours.ok()) << what << ": " << ours.error().describe();
    const forms::IndexedImage& img = ours.value().image;

    Surface s = sdl_load(file);
    ASSERT_TRUE(s) << what << ": " << SDL_GetError();
    ASSERT_EQ(s->format->BitsPerPixel, 8) << what;
    ASSERT_NE(s->format->palette, nullptr) << what;
    EXPECT_EQ(s->w, img.width) << what;
    EXPECT_EQ(s->h, img.height) << what;
    // With different sizes, the pixel loop below would index SDL's rows by our width and height,
    // so the comparison stops once the size failures are recorded.
    if (s->w != img.width || s->h != img.height) return;

    const SDL_Palette* pal = s->format->palette;
    ASSERT_LE(pal->ncolors, 256) << what;
    // Only the entries that SDL reports are compared; if it reports fewer than 256, the rest of
    // our palette goes unchecked.
    for (int i = 0; i < pal->ncolors; ++i) {
        const forms::Rgb sdl{pal->colors[i].r, pal->colors[i].g, pal->colors[i].b};
        EXPECT_EQ(sdl, img.palette[i]) << what << ": palette entry " << i;
    }

    // SDL's rows are top row first too, but `pitch` apart.
    int differing = 0;
    for (int y = 0; y < img.height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
        for (int x = 0; x < img.width; ++x) {
            // The post-increment counts every differing pixel but reports only the first five, so
            // one bad stream does not flood the log; the total is checked after the loop.
            if (row[x] != img.at(x, y) && differing++ < 5)
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << int(img.at(x, y))
                              << ", SDL has " << int(row[x]);
        }
    }
    EXPECT_EQ(differing, 0) << what;
}

// Runs on whatever frames committed_frame_paths returns, and is skipped rather than failed when it
// returns none.
TEST(BitmapAgainstSdl, CommittedFrames) {
    const auto paths = velq_test::committed_frame_paths();
    if (paths.empty()) GTEST_SKIP() << "no frames in assets/frames yet";
    for (const auto& path : paths) expect_same_as_sdl(velq_test::read_file(path), path.filename().string());
}

TEST(BitmapAgainstSdl, EncodedFrameLikePictures) {
    // Four seeds at 400 x 500, then a 33 x 7 picture whose rows hold an odd number of pixels.
    for (unsigned seed = 1; seed <= 4; ++seed)
        expect_same_as_sdl(forms::encode_rle8_bitmap(velq_test::shaded_image(400, 500, seed)),
                           "shaded picture " + std::to_string(seed));
    expect_same_as_sdl(forms::encode_rle8_bitmap(velq_test::shaded_image(33, 7, 5)), "odd width");
}

struct SdlStreamCase {
    const char* name;
    int width, height;
    Bytes stream;
};
// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const SdlStreamCase& c, std::ostream* os) { *os << c.name; }

class BitmapAgainstSdlStreams : public testing::TestWithParam<SdlStreamCase> {};

TEST_P(BitmapAgainstSdlStreams, SamePixels) {
    const SdlStreamCase& c = GetParam();
    expect_same_as_sdl(velq_test::bitmap_file(c.width, c.height, c.stream), c.name);
}

// Every row of OddAbsoluteRuns is 7 wide: the bottom row is absolute 3, absolute 3 and a run of 1,
// and each odd absolute run is followed by its 0xEE pad. In Delta, a 9, a move right 2 and up 1,
// three 8s, an end of line and a move right 4 and up 1 place two 7s in the top row. In
// FrameTailWithoutEndOfLine, runs of 255 and 0x91 (145) make each 400-pixel row, and the top row
// is closed directly by 0 1.
INSTANTIATE_TEST_SUITE_P(
    Streams, BitmapAgainstSdlStreams,
    testing::Values(
        SdlStreamCase{"OddAbsoluteRuns",
                      7,
                      3,
                      {0, 3, 7, 8, 9, 0xEE, 0, 3, 1, 2, 3, 0xEE, 1, 4, 0, 0,    //
                       0, 5, 10, 20, 30, 40, 50, 0xEE, 2, 6, 0, 0,               //
                       0, 7, 60, 61, 62, 63, 64, 65, 66, 0xEE, 0, 1}},
        SdlStreamCase{"Delta", 6, 4, {1, 9, 0, 2, 2, 1, 3, 8, 0, 0, 0, 2, 4, 1, 2, 7, 0, 1}},
        SdlStreamCase{"DeltaAndAbsolute",
                      9,
                      5,
                      {0, 2, 3, 0, 0, 5, 1, 2, 3, 4, 5, 0xEE, 0, 2, 0, 2, 1, 9, 0, 0, 0, 4, 9, 9, 9, 9, 5, 200, 0, 1}},
        SdlStreamCase{"ShortRows", 5, 4, {2, 4, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0xEE, 0, 1}},
        SdlStreamCase{"FrameTailWithoutEndOfLine",
                      400,
                      2,
                      {0xFF, 7, 0x91, 8, 0, 0, 0xFF, 0x00, 0x91, 0x00, 0x00, 0x01}}),
    [](const testing::TestParamInfo<SdlStreamCase>& info) { return std::string(info.param.name); });

}  // namespace

#pragma once
// The shared 256-colour palette and the 8-bit run-length (RLE8) bitmap codec.
// The decoder serves the run time (it turns stored frames into pictures); the
// encoder serves the build-time tools that write the frame files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "forms/result.h"

namespace forms {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 256>;

// The one palette every frame uses: black, seven ramps, then the 6x6x6 cube.
const Palette& frame_palette();

inline constexpr int kFrameWidth = 400;
inline constexpr int kFrameHeight = 500;
inline constexpr std::size_t kPixelDataOffset = 1078;  // 14 + 40 + 256 * 4

// A palette image. Rows are stored top row first, whatever order the file had.
struct IndexedImage {
    int width = 0;
    int height = 0;
    Palette palette{};
    std::vector<std::uint8_t> pixels;  // width * height palette indices

    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    friend bool operator==(const IndexedImage&, const IndexedImage&) = default;
};

struct DecodedBitmap {
    IndexedImage image;
    std::size_t stream_end = 0;  // offset just past the end-of-bitmap code
};

// Decodes a whole bitmap file (8 bits per pixel, RLE8, bottom-up rows).
// Pixels the stream never sets (delta moves, early end of line or bitmap)
// are index 0. Never reads outside `file`.
Result<DecodedBitmap> decode_rle8_bitmap(std::span<const std::uint8_t> file);

// Writes a complete bitmap file in the frame file form: 40-byte information
// header, 256 colours used, pixel data at byte 1078, RLE8 with runs of 1 to
// 255, absolute runs of even length only, end of line after every row but
// the top, end of bitmap straight after the top row's last pixel.
std::vector<std::uint8_t> encode_rle8_bitmap(const IndexedImage& image);

}  // namespace forms

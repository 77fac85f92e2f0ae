#pragma once
// Bitmap inputs shared by the codec's tests and benchmark: hand-made files
// around a given RLE8 stream, frame-like pictures, and the committed frames.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "forms/bitmap.h"

namespace velq_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_le(Bytes& out, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A bitmap file around a hand-written RLE8 stream, with the first `colours`
// frame colours as its palette (256: the frame form, pixel data at 1078).
// Written independently of the encoder, so tests of the decoder do not lean
// on it, and able to hold what the encoder never writes (delta, odd
// absolute runs, early ends, short palettes).
inline Bytes bitmap_file(int width, int height, const Bytes& stream, std::uint32_t colours = 256) {
    const std::uint32_t data_offset = 54 + 4 * colours;
    Bytes f{'B', 'M'};
    put_le(f, data_offset + static_cast<std::uint32_t>(stream.size()), 4);
    put_le(f, 0, 4);
    put_le(f, data_offset, 4);
    put_le(f, 40, 4);
    put_le(f, static_cast<std::uint32_t>(width), 4);
    put_le(f, static_cast<std::uint32_t>(height), 4);
    put_le(f, 1, 2);
    put_le(f, 8, 2);
    put_le(f, 1, 4);
    put_le(f, static_cast<std::uint32_t>(stream.size()), 4);
    put_le(f, 0, 4);
    put_le(f, 0, 4);
    put_le(f, colours, 4);
    put_le(f, 0, 4);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const forms::Rgb c = forms::frame_palette()[i];
        f.insert(f.end(), {c.b, c.g, c.r, 0});
    }
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}

// Walks a stream as the frames must have it, stricter than the decoder:
// runs of 1..255, absolute runs of even length 4..254, no delta, end of line
// after each row but the top, every row exactly `width` pixels (each one set
// by the stream), end of bitmap right after the top row's last pixel, at the
// end of the file. The stream starts at the frame files' byte 1078. Returns
// an empty string or what is wrong.
inline std::string check_frame_stream(const Bytes& f, int width, int height) {
    std::size_t p = forms::kPixelDataOffset;
    int row = 0, x = 0;
    while (p + 1 < f.size()) {
        const int n = f[p], c = f[p + 1];
        p += 2;
        if (n != 0) {
            x += n;
        } else if (c == 0) {
            if (x != width) return "end of line after " + std::to_string(x) + " pixels in row " + std::to_string(row);
            ++row;
            x = 0;
        } else if (c == 1) {
            if (row != height - 1 || x != width) return "end of bitmap in the wrong place";
            if (p != f.size()) return "bytes after end of bitmap";
            return "";
        } else if (c == 2) {
            return "delta used";
        } else {
            if (c % 2 != 0 || c < 4) return "absolute run of " + std::to_string(c);
            x += c;
            p += static_cast<std::size_t>(c);
        }
        if (x > width) return "row " + std::to_string(row) + " too long";
    }
    return "no end of bitmap";
}

// Index of a shade: one of the cube's colours scaled by `light` in 0..5.
inline std::uint8_t cube_shade(int r, int g, int b, int light) {
    auto s = [light](int c) { return c * light / 5; };
    return static_cast<std::uint8_t>(40 + 36 * s(r) + 6 * s(g) + s(b));
}

// Something like a rendered frame: black background, shaded discs and
// boxes whose colour steps with position, with a little noise at the edges.
inline forms::IndexedImage shaded_image(int width, int height, unsigned seed) {
    forms::IndexedImage img;
    img.width = width;
    img.height = height;
    img.palette = forms::frame_palette();
    img.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    std::mt19937 rng(seed);
    auto uni = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int shape = 0; shape < 8; ++shape) {
        const int cx = uni(0, width - 1), cy = uni(0, height - 1);
        const int rad = uni(1, std::max(1, std::min(width, height) / 4));
        const int r = uni(0, 5), g = uni(0, 5), b = uni(0, 5);
        const bool disc = shape % 2 == 0;
        for (int y = std::max(0, cy - rad); y < std::min(height, cy + rad); ++y) {
            for (int x = std::max(0, cx - rad); x < std::min(width, cx + rad); ++x) {
                const int dx = x - cx, dy = y - cy;
                if (disc && dx * dx + dy * dy > rad * rad) continue;
                int light = 5 - 5 * (dx + rad) / (2 * rad + 1);
                if (uni(0, 15) == 0) light = uni(0, 5);  // dithering noise
                img.pixels[static_cast<std::size_t>(y) * width + x] = cube_shade(r, g, b, light);
            }
        }
    }
    // Keep the top row black, as in every frame.
    std::fill_n(img.pixels.begin(), width, std::uint8_t{0});
    return img;
}

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// assets/frames/*.bmp in name order; empty while none are committed.
inline std::vector<std::filesystem::path> committed_frame_paths() {
    std::vector<std::filesystem::path> paths;
    const std::filesystem::path dir = std::filesystem::path(VELQ_SOURCE_DIR) / "assets" / "frames";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.path().extension() == ".bmp") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace velq_test

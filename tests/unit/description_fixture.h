#pragma once
// Window descriptions made in the tests: a small one of the program's shape
// (window, picture box, image controls with tiny pictures), and the real one
// compiled from the committed frames.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "forms/bitmap.h"
#include "forms/description.h"

namespace velq_test {

// A picture record around an RLE8 bitmap file: tag, byte count, file.
inline forms::PictureRecord picture_record_of(const std::vector<std::uint8_t>& file) {
    forms::PictureRecord r;
    r.bytes = {0x6C, 0x74, 0x00, 0x00};
    const auto n = static_cast<std::uint32_t>(file.size());
    for (int i = 0; i < 4; ++i) r.bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    r.bytes.insert(r.bytes.end(), file.begin(), file.end());
    return r;
}

// A w x h picture whose pixels depend on `seed`, so that pictures differ.
inline forms::IndexedImage small_image(int w, int h, int seed) {
    forms::IndexedImage image;
    image.width = w;
    image.height = h;
    image.palette = forms::frame_palette();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image.pixels.push_back(static_cast<std::uint8_t>((x / 2 + y * 3 + seed * 7) % 256));
    }
    return image;
}

inline forms::Property prop(std::uint8_t code, forms::PropertyValue value) { return {code, std::move(value)}; }

// The program's shape in small: window "Small", box "Box", then `images`
// image controls stored last to first (ImageN ... Image1), each holding a
// 6 x 4 picture. Control numbers follow stored order.
inline forms::WindowDescription small_description(int images = 3) {
    forms::WindowDescription d;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t b = 0; b < 16; ++b) d.ids[i][b] = static_cast<std::uint8_t>(i * 16 + b + 1);
    }
    d.window.number = 0;
    d.window.name = "Small";
    d.window.kind = forms::ControlKind::Window;
    d.window.properties = {
        prop(0x01, forms::Text{"A small window"}),
        prop(0x19, forms::Scale{3}),
        prop(0x23, std::uint32_t{0xFFFFFFFF}),
        prop(0x35, forms::ClientPlace{45, 435, 1500, 3000}),
        prop(0x46, std::uint8_t{2}),
    };
    forms::ControlRecord box;
    box.number = 1;
    box.name = "Box";
    box.kind = forms::ControlKind::PictureBox;
    box.properties = {
        prop(0x05, forms::Place{0, 0, 1500, 4500}),
        prop(0x12, std::uint16_t{0}),
        prop(0x1a, forms::Scale{0, 0.0f, 0.0f, 10.5f, 20.25f}),
        prop(0x32, std::uint8_t{1}),
    };
    for (int i = images; i >= 1; --i) {
        forms::ControlRecord image;
        image.number = static_cast<std::uint8_t>(2 + images - i);
        image.name = "Image" + std::to_string(i);
        image.kind = forms::ControlKind::Image;
        image.properties = {
            prop(0x02, picture_record_of(forms::encode_rle8_bitmap(small_image(6, 4, i)))),
            prop(0x03, forms::Place{0, 0, 90, 60}),
            prop(0x08, std::uint8_t{0}),
        };
        box.children.push_back(std::move(image));
    }
    d.window.children.push_back(std::move(box));
    return d;
}

// Numbers the controls in stored order (the window 0, then depth first), as
// the reader requires after a test has added or removed controls.
inline void renumber(forms::ControlRecord& r, std::uint8_t& next) {
    r.number = next++;
    for (auto& child : r.children) renumber(child, next);
}
inline void renumber(forms::WindowDescription& d) {
    std::uint8_t next = 0;
    renumber(d.window, next);
}

inline std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The description compiled from the committed frames, if they are there.
inline std::optional<std::vector<std::uint8_t>> real_description() {
    if (!std::filesystem::exists(std::filesystem::path(VELQ_SOURCE_DIR) / "assets/frames/21.bmp")) return std::nullopt;
    return read_whole_file(VELQ_DESCRIPTION_BIN);
}

inline std::filesystem::path frame_file(int frame) {
    std::string name = (frame < 10 ? "0" : "") + std::to_string(frame) + ".bmp";
    return std::filesystem::path(VELQ_SOURCE_DIR) / "assets/frames" / name;
}

}  // namespace velq_test

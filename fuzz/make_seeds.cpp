// Writes the small seed inputs of the fuzz targets (fuzz/seeds/) and the
// hand-made regression inputs (fuzz/regressions/). Small seeds fuzz better
// than the real 400 KB description, so the description seeds keep the real
// window's records but carry one or two tiny pictures.
//
//   velq-fuzz-seeds REAL_DESCRIPTION FRAMES_DIR FUZZ_DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/bitmap.h"
#include "forms/description.h"
#include "tests/support/bitmap_samples.h"

namespace {

namespace fs = std::filesystem;
using velq_test::Bytes;

// The first `colours` frame colours around a hand-written stream.
Bytes bitmap_file(std::int32_t width, std::int32_t height, std::uint32_t colours, const Bytes& stream) {
    return velq_test::bitmap_file(width, height, stream, colours);
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    std::printf("%6zu  %s\n", bytes.size(), path.string().c_str());
}

// A w x h piece of a decoded frame, from (x0, y0).
forms::IndexedImage crop(const forms::IndexedImage& from, int x0, int y0, int w, int h) {
    forms::IndexedImage out;
    out.width = w;
    out.height = h;
    out.palette = from.palette;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) out.pixels.push_back(from.at(x, y));
    return out;
}

forms::IndexedImage decode_frame(const fs::path& frames, const char* name) {
    const Bytes file = read_file(frames / name);
    auto decoded = forms::decode_rle8_bitmap(file);
    if (!decoded) throw std::runtime_error(std::string(name) + ": " + decoded.error().describe());
    return decoded.value().image;
}

void set_picture(forms::ControlRecord& image, const Bytes& file) {
    for (auto& p : image.properties)
        if (p.code == 0x02) p.value = forms::make_picture_record(file);
}

void renumber(forms::ControlRecord& r, std::uint8_t& next) {
    r.number = next++;
    for (auto& child : r.children) renumber(child, next);
}

// The real window and box, with `images` image controls made from the first
// one, image i holding the picture `picture_of(i)`.
template <class PictureOf>
forms::WindowDescription real_shape(const forms::WindowDescription& real, std::size_t images, PictureOf picture_of) {
    forms::WindowDescription d = real;
    auto& box_images = d.window.children.at(0).children;
    if (box_images.empty()) throw std::runtime_error("the real description has no image controls");
    const forms::ControlRecord model = box_images.front();
    box_images.clear();
    for (std::size_t i = 0; i < images; ++i) {
        forms::ControlRecord image = model;
        image.name = "Image" + std::to_string(i + 1);
        set_picture(image, picture_of(i));
        box_images.push_back(std::move(image));
    }
    std::uint8_t next = 0;
    renumber(d.window, next);
    return d;
}

int run(const fs::path& real_path, const fs::path& frames, const fs::path& fuzz) {
    const fs::path rle8 = fuzz / "seeds/rle8";
    const fs::path desc = fuzz / "seeds/description";

    // --- RLE8 bitmaps
    const Bytes one_pixel = bitmap_file(1, 1, 2, {0x01, 0x01, 0x00, 0x01});
    write_file(rle8 / "one_pixel.bmp", one_pixel);
    // 4 x 3: two pixels, a delta one right and one up, a pixel, end of line,
    // two pixels, end of bitmap. Unset pixels stay index 0.
    write_file(rle8 / "delta.bmp", bitmap_file(4, 3, 16,
                                               {0x02, 0x07, 0x00, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00, 0x00,
                                                0x02, 0x03, 0x00, 0x01}));
    // 5 x 2: an absolute run of 3 (with its pad byte) and a run of 2, end of
    // line, then an absolute run of 5 and end of bitmap.
    write_file(rle8 / "odd_absolute.bmp", bitmap_file(5, 2, 16,
                                                      {0x00, 0x03, 0x04, 0x05, 0x06, 0x00, 0x02, 0x0A, 0x00, 0x00,
                                                       0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x01}));
    // 6 x 4: a short row, an empty row, then end of bitmap before the top.
    write_file(rle8 / "early_end.bmp", bitmap_file(6, 4, 8, {0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
    // Real shading, in the encoder's own form.
    const forms::IndexedImage frame9 = decode_frame(frames, "09.bmp");
    write_file(rle8 / "frame_crop.bmp", forms::encode_rle8_bitmap(crop(frame9, 150, 200, 40, 30)));

    // --- Window descriptions
    const Bytes real_bytes = read_file(real_path);
    auto real = forms::read_description(real_bytes);
    if (!real) throw std::runtime_error(real_path.string() + ": " + real.error().describe());

    const forms::IndexedImage frame0 = decode_frame(frames, "00.bmp");
    write_file(desc / "one_tiny_picture.bin",
               forms::write_description(real_shape(real.value(), 1, [&](std::size_t) { return one_pixel; })));
    write_file(desc / "two_small_pictures.bin",
               forms::write_description(real_shape(real.value(), 2, [&](std::size_t i) {
                   return forms::encode_rle8_bitmap(crop(i == 0 ? frame0 : frame9, 180, 220, 8, 6));
               })));
    // Deeper structure than the program's (a box in the box, siblings on
    // two levels), which build_window refuses but the reader must take.
    {
        forms::WindowDescription d = real_shape(real.value(), 2, [&](std::size_t) { return one_pixel; });
        forms::ControlRecord inner = d.window.children.at(0);
        inner.children.resize(1);
        inner.name = "Inner";
        d.window.children.at(0).children.push_back(inner);
        d.window.children.push_back(inner);
        std::uint8_t next = 0;
        renumber(d.window, next);
        write_file(desc / "nested.bin", forms::write_description(d));
    }

    // --- Regressions made by hand
    // Many image controls whose tiny bitmaps each claim the largest picture
    // the decoder takes: building the window must not decode them all.
    {
        const Bytes huge = bitmap_file(4096, 4096, 1, {0x00, 0x01});
        forms::WindowDescription d = real_shape(real.value(), 200, [&](std::size_t) { return huge; });
        write_file(fuzz / "regressions/description/many_huge_pictures.bin", forms::write_description(d));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velq-fuzz-seeds REAL_DESCRIPTION FRAMES_DIR FUZZ_DIR\n");
        return 2;
    }
    try {
        return run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velq-fuzz-seeds: %s\n", e.what());
        return 1;
    }
}
